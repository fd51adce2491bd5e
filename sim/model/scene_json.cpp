// Scene files: strict JSON. An unknown key, a wrong type or an out-of-range value refuses the
// whole file with the key's path and the reason; nothing is half-loaded.
#include <cmath>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "sim/model/scene.h"

namespace qvsim {

namespace {

using Json = nlohmann::json;

// Thrown anywhere in the reading code to abandon the whole scene. The key path travels apart from
// the reason, which is what() itself, so that ParseScene can join source, key and reason into one
// message.
struct SceneFault : std::runtime_error {
    SceneFault(const std::string& where, const std::string& reason) : std::runtime_error(reason), key(where) {}
    std::string key;
};

// A JSON object read key by key; keys it does not know are refused.
class Object {
public:
    // Keeps a reference to the JSON value, not a copy, so an Object must not outlive the parsed
    // document; here all of them live on the stack inside ReadScene, while ParseScene holds the
    // document. The path is stored before the type check because Where() reads it.
    Object(const Json& j, std::string path) : j_(j), path_(std::move(path))
    {
        if (!j_.is_object())
            throw SceneFault(Where(), "expected an object");
    }

    // Called before any value is read, so that a misspelt optional key is refused instead of
    // silently giving way to its default.
    void Allow(std::initializer_list<const char*> keys) const
    {
        for (auto it = j_.begin(); it != j_.end(); ++it) {
            bool known = false;
            for (const char* k : keys)
                known = known || it.key() == k;
            if (!known)
                throw SceneFault(Key(it.key()), "unknown key");
        }
    }

    bool Has(const char* key) const { return j_.contains(key); }
    const Json& At(const char* key) const { return j_.at(key); }
    // Builds the dotted path used in errors: within "script[2]" the key "lux" becomes
    // "script[2].lux", while at the top level the key stands alone.
    std::string Key(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }
    std::string Where() const { return path_.empty() ? "(top)" : path_; }

    // Without a fallback the key is required: At throws the JSON library's own exception when it
    // is absent, and ParseScene's last handler turns that into an error.
    double Number(const char* key, double lo, double hi) const { return CheckNumber(At(key), Key(key), lo, hi); }
    // The fallback covers only an absent key; a present value that is wrong or out of range is
    // still refused. The fallback itself is not checked against the range.
    double Number(const char* key, double lo, double hi, double fallback) const
    {
        return Has(key) ? Number(key, lo, hi) : fallback;
    }
    std::string Text(const char* key) const
    {
        if (!At(key).is_string())
            throw SceneFault(Key(key), "expected a string");
        return At(key).get<std::string>();
    }
    // The count must match exactly. Each element is checked under its own index, so a bad third
    // value of "rect" is reported as "rect[2]".
    std::vector<double> Numbers(const char* key, size_t count, double lo, double hi) const
    {
        const Json& a = At(key);
        if (!a.is_array() || a.size() != count)
            throw SceneFault(Key(key), "expected an array of " + std::to_string(count) + " numbers");
        std::vector<double> v;
        for (size_t i = 0; i < count; ++i)
            v.push_back(CheckNumber(a[i], Key(key) + "[" + std::to_string(i) + "]", lo, hi));
        return v;
    }

    // Both bounds are inclusive, and integers are accepted as well as fractions.
    static double CheckNumber(const Json& v, const std::string& key, double lo, double hi)
    {
        if (!v.is_number())
            throw SceneFault(key, "expected a number");
        const double d = v.get<double>();
        // NaN compares false with both bounds and would pass them, hence the separate finiteness
        // test.
        if (!std::isfinite(d) || d < lo || d > hi) {
            std::ostringstream s;
            s << "out of range (" << lo << " to " << hi << ")";
            throw SceneFault(key, s.str());
        }
        return d;
    }

private:
    const Json& j_;
    std::string path_;
};

constexpr double kMaxDepth = 1000.0;  // metres: beyond this everything is at infinity focus
// Must stay above zero, because the focus model divides by the depth.
constexpr double kMinDepth = 0.05;

Texture ReadTexture(const Object& parent, const char* key)
{
    Object o(parent.At(key), parent.Key(key));
    o.Allow({"frequency", "contrast"});
    Texture t;
    t.frequency = o.Number("frequency", 0, 2000, 0);
    t.contrast = o.Number("contrast", 0, 1, 0);
    return t;
}

// Order in the file is left, top, right, bottom. Values from -1 to 2 let a rectangle hang over the
// edge of the field or wait outside it until the camera moves. Width and height must be positive
// since the ellipse and face tests divide by them.
void ReadRect(const Object& o, const char* key, double* x0, double* y0, double* x1, double* y1)
{
    const std::vector<double> r = o.Numbers(key, 4, -1, 2);
    if (r[2] <= r[0] || r[3] <= r[1])
        throw SceneFault(o.Key(key), "right and bottom must exceed left and top");
    *x0 = r[0];
    *y0 = r[1];
    *x1 = r[2];
    *y1 = r[3];
}

Rgb ReadRgb(const Object& o, const char* key)
{
    const std::vector<double> v = o.Numbers(key, 3, 0, 1);
    return Rgb{v[0], v[1], v[2]};
}

// Reads an entry of either list. A face accepts fewer keys because its shape, colour and texture
// are fixed below.
Region ReadRegion(const Json& j, const std::string& path, bool face)
{
    Object o(j, path);
    if (face)
        o.Allow({"name", "rect", "depth"});
    else
        o.Allow({"name", "shape", "rect", "rgb", "depth", "texture"});
    Region r;
    r.face = face;
    if (o.Has("name"))
        r.name = o.Text("name");
    // Required although Region has a default rectangle: that default spans the whole field, so a
    // forgotten "rect" would hide everything behind the region.
    if (!o.Has("rect"))
        throw SceneFault(o.Key("rect"), "missing");
    ReadRect(o, "rect", &r.x0, &r.y0, &r.x1, &r.y1);
    r.depth_m = o.Number("depth", kMinDepth, kMaxDepth, 2.0);
    if (face) {
        r.shape = Shape::kEllipse;
        r.reflectance = Rgb{0.50, 0.34, 0.26};  // skin under neutral light
        // Frequency counts cycles across the whole field, so dividing by the face's width gives
        // six cycles across any face: a width of 0.2 yields 30. ReadRect has already ruled out a
        // zero width.
        r.texture = Texture{6.0 / (r.x1 - r.x0), 0.15};
        return r;
    }
    if (o.Has("shape")) {
        const std::string s = o.Text("shape");
        if (s == "rect")
            r.shape = Shape::kRect;
        else if (s == "ellipse")
            r.shape = Shape::kEllipse;
        else
            throw SceneFault(o.Key("shape"), "expected \"rect\" or \"ellipse\"");
    }
    if (o.Has("rgb"))
        r.reflectance = ReadRgb(o, "rgb");
    if (o.Has("texture"))
        r.texture = ReadTexture(o, "texture");
    return r;
}

// A script change passes with_lux as false, which makes "lux" an unknown key here; there the level
// is a key of the change itself.
Illuminant ReadIlluminant(const Object& parent, const char* key, bool with_lux)
{
    Object o(parent.At(key), parent.Key(key));
    if (with_lux)
        o.Allow({"name", "cct", "lux"});
    else
        o.Allow({"name", "cct"});
    Illuminant l;
    // Equal answers mean both keys or neither, and both cases are refused. A light given by "cct"
    // keeps an empty name.
    if (o.Has("name") == o.Has("cct"))
        throw SceneFault(o.Where(), "give either \"name\" or \"cct\"");
    if (o.Has("name")) {
        l.name = o.Text("name");
        if (!IlluminantTemperature(l.name, &l.cct))
            throw SceneFault(o.Key("name"), "unknown illuminant (A, D50, D65, F2, LED)");
    } else {
        l.cct = o.Number("cct", 2000, 12000);
    }
    if (with_lux)
        l.lux = o.Number("lux", 0.01, 200000, 300);
    return l;
}

Scene ReadScene(const Json& j)
{
    Object top(j, "");
    top.Allow({"name", "illuminant", "flicker", "background", "regions", "faces", "motion", "focus_window", "script"});
    Scene s;
    if (top.Has("name"))
        s.name = top.Text("name");
    if (!top.Has("illuminant"))
        throw SceneFault("illuminant", "missing");
    s.illuminant = ReadIlluminant(top, "illuminant", true);

    // These defaults hold when "background" is absent altogether. The depth of 5.0 is repeated as
    // the fallback below, for a background given without one; change both together.
    s.background.name = "background";
    s.background.depth_m = 5.0;
    if (top.Has("background")) {
        Object b(top.At("background"), "background");
        b.Allow({"rgb", "depth", "texture"});
        if (b.Has("rgb"))
            s.background.reflectance = ReadRgb(b, "rgb");
        s.background.depth_m = b.Number("depth", kMinDepth, kMaxDepth, 5.0);
        if (b.Has("texture"))
            s.background.texture = ReadTexture(b, "texture");
    }
    if (top.Has("flicker")) {
        Object f(top.At("flicker"), "flicker");
        f.Allow({"mains_hz", "depth"});
        s.flicker.mains_hz = f.Number("mains_hz", 0, 60);
        // The range check alone would let through values such as 55.
        if (s.flicker.mains_hz != 0 && s.flicker.mains_hz != 50 && s.flicker.mains_hz != 60)
            throw SceneFault("flicker.mains_hz", "expected 0, 50 or 60");
        s.flicker.depth = f.Number("depth", 0, 1, 0.5);
    }
    // The order matters: faces are appended after regions and later entries lie in front, so a
    // face covers any region it overlaps. Both lists must also be complete before the script is
    // read, since it looks regions up by name.
    for (const char* key : {"regions", "faces"}) {
        if (!top.Has(key))
            continue;
        const Json& a = top.At(key);
        if (!a.is_array())
            throw SceneFault(key, "expected an array");
        for (size_t i = 0; i < a.size(); ++i)
            s.regions.push_back(ReadRegion(a[i], std::string(key) + "[" + std::to_string(i) + "]",
                                           std::string(key) == "faces"));
    }
    if (top.Has("motion")) {
        Object m(top.At("motion"), "motion");
        m.Allow({"pan", "shake"});
        if (m.Has("pan")) {
            const std::vector<double> p = m.Numbers("pan", 2, -0.1, 0.1);
            s.motion.pan_x = p[0];
            s.motion.pan_y = p[1];
        }
        if (m.Has("shake")) {
            Object sh(m.At("shake"), "motion.shake");
            sh.Allow({"amplitude", "hz"});
            s.motion.shake_amplitude = sh.Number("amplitude", 0, 0.2);
            s.motion.shake_hz = sh.Number("hz", 0, 60);
        }
    }
    if (top.Has("focus_window")) {
        s.has_focus_window = true;
        ReadRect(top, "focus_window", &s.focus_x0, &s.focus_y0, &s.focus_x1, &s.focus_y1);
    }
    if (top.Has("script")) {
        const Json& a = top.At("script");
        if (!a.is_array())
            throw SceneFault("script", "expected an array");
        for (size_t i = 0; i < a.size(); ++i) {
            Object c(a[i], "script[" + std::to_string(i) + "]");
            c.Allow({"frame", "lux", "illuminant", "region", "depth", "pan"});
            SceneChange ch;
            if (!c.Has("frame"))
                throw SceneFault(c.Key("frame"), "missing");
            const double frame = c.Number("frame", 0, 1e6);
            // Tested while still a double, as the cast would silently turn 12.5 into 12. The upper
            // limit of 1e6 fits the 32-bit frame number.
            if (frame != std::floor(frame))
                throw SceneFault(c.Key("frame"), "expected a whole number");
            ch.frame = static_cast<uint32_t>(frame);
            // SceneAt stops at the first later change and relies on this order. Equal frames are
            // allowed and apply in file order, so the last one wins.
            if (!s.script.empty() && ch.frame < s.script.back().frame)
                throw SceneFault(c.Key("frame"), "changes must ascend by frame");
            if (c.Has("lux")) {
                ch.has_lux = true;
                ch.lux = c.Number("lux", 0.01, 200000);
            }
            if (c.Has("illuminant")) {
                ch.has_illuminant = true;
                ch.illuminant = ReadIlluminant(c, "illuminant", false);
            }
            if (c.Has("region") != c.Has("depth"))
                throw SceneFault(c.Where(), "\"region\" and \"depth\" go together");
            if (c.Has("region")) {
                ch.region = c.Text("region");
                ch.has_depth = true;
                ch.depth_m = c.Number("depth", kMinDepth, kMaxDepth);
                bool found = false;
                // Faces are found here too, but the background is not in this list and its depth
                // cannot be scripted.
                for (const Region& r : s.regions)
                    found = found || r.name == ch.region;
                if (!found)
                    throw SceneFault(c.Key("region"), "no region of that name");
            }
            if (c.Has("pan")) {
                const std::vector<double> p = c.Numbers("pan", 2, -0.1, 0.1);
                ch.has_pan = true;
                ch.pan_x = p[0];
                ch.pan_y = p[1];
            }
            // A frame number alone would change nothing, so it is refused as a mistake.
            if (!ch.has_lux && !ch.has_illuminant && !ch.has_depth && !ch.has_pan)
                throw SceneFault(c.Where(), "a change needs \"lux\", \"illuminant\", \"region\" or \"pan\"");
            s.script.push_back(ch);
        }
    }
    return s;
}

}  // namespace

// Names match exactly, including case, and cct is left untouched when the name is unknown.
bool IlluminantTemperature(const std::string& name, double* cct)
{
    static const struct {
        const char* name;
        double cct;
    } kNamed[] = {{"A", 2856}, {"D50", 5003}, {"D65", 6504}, {"F2", 4230}, {"LED", 4000}};
    for (const auto& n : kNamed)
        if (name == n.name) {
            *cct = n.cct;
            return true;
        }
    return false;
}

bool ParseScene(const std::string& text, const std::string& source, Scene* scene, std::string* error)
{
    // The scene is built in a local and moved out only once complete, which leaves the caller's
    // scene unchanged on failure. The handlers run from specific to general: SceneFault is itself
    // a std::exception, so the last handler placed first would lose the key path.
    try {
        const Json j = Json::parse(text);
        Scene parsed = ReadScene(j);
        *scene = std::move(parsed);
        return true;
    } catch (const SceneFault& f) {
        *error = source + ": " + f.key + ": " + f.what();
    } catch (const Json::parse_error& e) {
        *error = source + ": (syntax): " + e.what();
    } catch (const std::exception& e) {
        *error = source + ": " + e.what();
    }
    return false;
}

bool LoadSceneFile(const std::string& path, Scene* scene, std::string* error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return false;
    }
    std::ostringstream text;
    // An empty file gives empty text, which the parser then refuses as a syntax error.
    text << in.rdbuf();
    return ParseScene(text.str(), path, scene, error);
}

// Works from frame 0 on every call and keeps nothing between calls, so frames may be asked for in
// any order.
SceneState SceneAt(const Scene& scene, uint32_t frame, double frame_time_s)
{
    SceneState st;
    st.illuminant = scene.illuminant;
    // One depth per region in the same order; the sampler indexes both lists with the same number.
    for (const Region& r : scene.regions)
        st.depths.push_back(r.depth_m);
    double pan_x = scene.motion.pan_x, pan_y = scene.motion.pan_y;
    uint32_t pan_from = 0;
    for (const SceneChange& c : scene.script) {
        if (c.frame > frame)
            break;
        if (c.has_lux)
            st.illuminant.lux = c.lux;
        if (c.has_illuminant) {
            st.illuminant.name = c.illuminant.name;
            st.illuminant.cct = c.illuminant.cct;
        }
        // Every region bearing the name moves, so regions sharing a name move together.
        if (c.has_depth)
            for (size_t i = 0; i < scene.regions.size(); ++i)
                if (scene.regions[i].name == c.region)
                    st.depths[i] = c.depth_m;
        if (c.has_pan) {
            // Closes the stretch panned at the old speed before taking the new one. With 0.01 per
            // frame, changed to 0.02 at frame 10, frame 15 has 0.01 * 10 + 0.02 * 5 = 0.2.
            // Ascending frames keep the unsigned difference from wrapping.
            st.offset_x += pan_x * (c.frame - pan_from);
            st.offset_y += pan_y * (c.frame - pan_from);
            pan_x = c.pan_x;
            pan_y = c.pan_y;
            pan_from = c.frame;
        }
    }
    st.offset_x += pan_x * (frame - pan_from);
    st.offset_y += pan_y * (frame - pan_from);
    if (scene.motion.shake_amplitude > 0 && scene.motion.shake_hz > 0) {
        const double t = frame * frame_time_s;
        const double w = 2 * 3.14159265358979323846 * scene.motion.shake_hz;
        // Two axes out of phase, as a hand moves.
        st.offset_x += scene.motion.shake_amplitude * std::sin(w * t);
        // The phase of 1.0 means the vertical shake is not zero at frame 0: it starts at about 0.5
        // of the amplitude.
        st.offset_y += 0.6 * scene.motion.shake_amplitude * std::sin(1.3 * w * t + 1.0);
    }
    return st;
}

}  // namespace qvsim
