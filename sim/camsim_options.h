// camsim's command line: one table of options, the usage text made from it, and the figures
// and names its lines print (process memory and handles, HRESULT names).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/model/scene.h"

namespace CamSim {

struct Options {
    double seconds = 0;    // session length; 0: the frame count decides
    uint64_t frames = 0;   // frames per pin; 0: seconds x 30, or 90 when neither is given
    uint32_t width = 1920;  // preview and video pins
    uint32_t height = 1080;
    std::wstring out;      // folder of the still's files; empty: beside camsim
    bool hasScene = false;  // the pins show the camera model of this scene, else the test scene
    qvsim::Scene scene;
    std::wstring sceneFile;
    std::wstring plot;     // --plot: the 3A figures as an SVG file; empty: none
    // --still: the stills taken after the session, in order: false an ordinary one, true one
    // with the flash on. One ordinary still unless given.
    std::vector<bool> stills = {false};
    // --still-size: the sizes the stills are taken at, each still at each size in order.
    struct StillSize {
        uint32_t width, height;
    };
    std::vector<StillSize> stillSizes = {{1920, 1080}};
    // --still hdr or ull: that still alone, merged by the still enhancements; empty: none.
    std::string enhanced;
    // --stabilise: the motion mode of video stabilisation (2, 4 or 6); 0 off.
    uint32_t stabilise = 0;
    // --device-kind: the kind of camera module the simulated driver reports (0, 1, 2 or 9).
    int32_t deviceKind = 0;
    // --control: after the session, the application controls used on the running camera.
    bool control = false;
    // --rotate: the device turned this far clockwise (0, 90, 180 or 270), as its accelerometer
    // reports; -1: no accelerometer.
    int32_t rotate = -1;
    bool help = false;

    // Frames per pin of the preview and video session.
    uint64_t SessionFrames() const;
};

// One command-line option. A new option is one more row of the table in camsim_options.cpp.
struct Option {
    const wchar_t* name;   // "--seconds"
    const char* value;     // the value's name in the usage ("S"); nullptr for a switch
    const char* help;      // its line in the usage
    // Takes the value (nullptr for a switch); false with *error when the value does not fit.
    bool (*apply)(const wchar_t* value, Options* options, std::string* error);
};
const Option* OptionTable(size_t* count);

// false with a message in *error for an unknown option, a missing value or one that does not fit.
bool ParseOptions(int argc, const wchar_t* const* argv, Options* options, std::string* error);
// The usage text, every option of the table with its line.
std::string UsageText();

// Resident memory (working set) and open handles of this process.
struct ProcessFigures {
    uint64_t residentBytes = 0;
    uint32_t handles = 0;
};
ProcessFigures SampleProcess();

// "0x80004003 E_POINTER", or the hex alone for a code without a known name.
std::string HresultText(HRESULT hr);

// The wide text as the ANSI code page has it, for paths handed to narrow file functions.
std::string Narrow(const std::wstring& text);

}  // namespace CamSim
