// What the simulated camera looks at: regions with reflectance, depth and texture, the light
// with its colour temperature, level and mains flicker, faces, camera motion, and a script of
// changes at given frames. Coordinates are fractions of the sensor's field of view, 0 to 1
// across and down.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvsim {

struct Rgb {
    double r = 0, g = 0, b = 0;
};

struct Texture {
    double frequency = 0;  // cycles across the field of view
    double contrast = 0;   // 0 flat to 1
};

enum class Shape { kRect, kEllipse };

struct Region {
    std::string name;
    Shape shape = Shape::kRect;
    double x0 = 0, y0 = 0, x1 = 1, y1 = 1;  // bounding box
    Rgb reflectance{0.18, 0.18, 0.18};      // linear, 0 to 1
    double depth_m = 2.0;
    Texture texture;
    bool face = false;  // drawn as a skin-toned ellipse with eyes and mouth
};

struct Illuminant {
    std::string name;   // "A", "D50", "D65", "F2", "LED", or empty when given by temperature
    double cct = 5000;  // kelvin
    double lux = 300;
};

struct Flicker {
    double mains_hz = 0;  // 0, 50 or 60: the light varies at twice this
    double depth = 0;     // 0 steady to 1 fully modulated
};

struct Motion {
    double pan_x = 0, pan_y = 0;    // field-of-view fractions per frame
    double shake_amplitude = 0;     // field-of-view fraction
    double shake_hz = 0;
};

// One change at a frame; only the fields marked present apply.
struct SceneChange {
    uint32_t frame = 0;
    bool has_lux = false;
    double lux = 0;
    bool has_illuminant = false;
    Illuminant illuminant;  // its lux is not used; a light step is separate
    std::string region;     // with has_depth: the region that moves
    bool has_depth = false;
    double depth_m = 0;
    bool has_pan = false;
    double pan_x = 0, pan_y = 0;
};

struct Scene {
    std::string name;
    Region background;  // fills the field of view behind the regions
    std::vector<Region> regions;  // later ones in front
    Illuminant illuminant;
    Flicker flicker;
    Motion motion;
    bool has_focus_window = false;  // else the window is the middle of the field
    double focus_x0 = 0.4, focus_y0 = 0.4, focus_x1 = 0.6, focus_y1 = 0.6;
    std::vector<SceneChange> script;  // ascending by frame
};

// The light's colour temperature by name; false for an unknown name.
bool IlluminantTemperature(const std::string& name, double* cct);

// Parses a scene from JSON text. On failure returns false and sets error to
// "<source>: <key path>: <reason>"; the scene is then left as it was.
bool ParseScene(const std::string& text, const std::string& source, Scene* scene, std::string* error);
// Reads and parses a scene file; the error names the file.
bool LoadSceneFile(const std::string& path, Scene* scene, std::string* error);

// The scene as it stands at a frame: the script applied up to and including that frame, and
// the camera's motion offset of that frame.
struct SceneState {
    Illuminant illuminant;
    std::vector<double> depths;  // per region
    double offset_x = 0, offset_y = 0;
};
SceneState SceneAt(const Scene& scene, uint32_t frame, double frame_time_s);

}  // namespace qvsim
