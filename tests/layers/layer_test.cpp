// The include layers: every #include "..." of the tree checked against the order the folders are
// built in. Lowest first, portable: the public C headers, common/, oxa/maths/ and the pixel
// kernels, tuning/, the 3A core (oxa/), the 3A modules (oxa/<module>/), the video stabiliser
// (dvs/) beside the driver statistics converter (engine/converter/), the simulated camera's model
// and the closed-loop runner. Windows: base/, encode/, engine/, features/, plugin/, and the
// simulated camera (sim/) on top. A file may include its own layer and lower layers; folders of
// one rank do not include each other. Besides:
// - the platform stand-ins (platform/<name>/) are reached from outside platform/ only through
//   their public headers, as the platform itself would be;
// - sim/ reaches the product only through COM, the driver protocol and the camera definitions;
// - the 3A core names the modules' operations tables in one place, oxa/oxa_modules.c;
// - a folder's public header is the only thing others include from the pixel kernels.
// Tests, benchmarks and generated headers stand outside the order.
//
// A new folder joins by getting a line in kLayers (or, for a 3A module, nothing: every folder
// under oxa/ but maths/ is a module).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    std::string name;  // empty: outside the order
    int rank = -1;
};

struct LayerRule {
    const char* prefix;
    const char* name;
    int rank;
};

// Longest prefix first where prefixes nest.
const LayerRule kLayers[] = {
    {"include/qv/", "include", 0},
    {"common/", "common", 1},
    {"oxa/maths/", "oxa/maths", 2},
    {"plugin/pixel/", "plugin/pixel", 2},
    {"tuning/", "tuning", 3},
    {"dvs/", "dvs", 6},
    {"engine/converter/", "engine/converter", 6},
    {"sim/model/", "sim/model", 7},
    {"sim/scenes/", "sim/model", 7},
    {"sim/qvsim/", "qvsim", 8},
    {"qvsim/", "qvsim", 8},
    {"platform/", "platform", 10},
    {"base/", "base", 11},
    {"encode/", "encode", 12},
    {"engine/", "engine", 13},
    {"features/", "features", 14},
    {"plugin/", "plugin", 15},
    {"sim/", "sim", 16},
};

// What others may include of a stand-in or of the pixel kernels.
const char* const kPublicHeaders[] = {
    "platform/com/module.h",    "platform/com/object.h",       "platform/com/registrar.h",
    "platform/vmq/vmq_sdk.h",   "platform/vmq/vmq_sdk_jpeg.h", "platform/vmq/jpeg/jpeg_encoder.h",
    "platform/kx/kx_runtime.h", "platform/d3d11/soft_d3d11.h", "platform/d3d11/video_device.h",
    "platform/wex/trn_wex.h",   "platform/wex/wex_blocks.h",   "plugin/pixel/pixel.h",
    "platform/cp/cp_library.h",
    "platform/vision/obr_vision.h",
    "platform/sensors/qv_sensors.h",
};

// What sim/ may include of the product: the driver protocol with the parameter buffer's layout,
// and the camera definitions.
const char* const kSimReaches[] = {"engine/driver_protocol.h", "engine/isp/parameter_buffer.h", "base/"};

bool StartsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}

Layer LayerOf(const std::string& path)
{
    // Every folder under oxa/ but maths/ is a 3A module; files directly in oxa/ are the core.
    if (StartsWith(path, "oxa/") && !StartsWith(path, "oxa/maths/"))
        return path.find('/', 4) != std::string::npos ? Layer{"oxa/modules", 5} : Layer{"oxa", 4};
    for (const LayerRule& rule : kLayers)
        if (StartsWith(path, rule.prefix))
            return {rule.name, rule.rank};
    return {};
}

bool IsPublicHeader(const std::string& path)
{
    return std::find(std::begin(kPublicHeaders), std::end(kPublicHeaders), path) != std::end(kPublicHeaders);
}

// The stand-in a platform path belongs to: platform/<name>/.
std::string StandIn(const std::string& path)
{
    const size_t slash = path.find('/', 9);
    return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

// Why `from` may not include `to`, or empty when it may.
std::string Violation(const std::string& from, const std::string& to)
{
    const Layer a = LayerOf(from), b = LayerOf(to);
    if (a.name.empty() || b.name.empty())
        return {};
    if (a.name == "sim" && b.name != "sim" && b.rank >= 10 && b.name != "platform") {
        for (const char* reach : kSimReaches)
            if (StartsWith(to, reach))
                return {};
        return "the simulated camera reaches the product only through COM and the driver protocol";
    }
    if (b.name == "platform" && !(a.name == "platform" && StandIn(from) == StandIn(to)) && a.name != "platform" &&
        !IsPublicHeader(to))
        return "a stand-in is reached only through its public headers";
    if (b.name == "plugin/pixel" && a.name != b.name && !IsPublicHeader(to))
        return "the pixel kernels are reached only through plugin/pixel/pixel.h";
    if (a.name == b.name)
        return {};
    if (from == "oxa/oxa_modules.c" && b.name == "oxa/modules")
        return {};
    // The stand-ins are the platform: below every Windows folder, above the portable ones.
    if (a.name == "platform")
        return b.rank < 10 ? std::string() : "a stand-in includes the product";
    if (b.name == "platform")
        return a.rank > 10 ? std::string() : "a portable folder includes a stand-in";
    if (b.rank < a.rank)
        return {};
    return b.rank == a.rank ? "folders of one layer do not include each other" : "a lower layer includes a higher one";
}

TEST(LayerTest, RulesCatchWhatTheyShould)
{
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"tuning/cmc_records.c", "common/byte_reader.h", true},
        {"tuning/lsc_nvm.c", "oxa/maths/bicubic.h", true},
        {"oxa/maths/bicubic.c", "tuning/container.h", false},
        {"oxa/maths/bicubic.c", "oxa/tuning_context.h", false},
        {"oxa/tuning_context.h", "oxa/af/af_module.h", false},
        {"oxa/oxa_modules.c", "oxa/af/af_module.h", true},
        {"oxa/ae/ae.c", "oxa/statistics_store.h", true},
        {"oxa/ae/ae.c", "oxa/awb/awb.h", true},
        {"common/log.c", "include/qv/qv_log.h", true},
        {"encode/jpeg_encoder.cpp", "base/trace.h", true},
        {"base/trace.cpp", "plugin/plugin.h", false},
        {"engine/ext_control.cpp", "plugin/trace.h", false},
        {"engine/ext_control.cpp", "features/hdr/hdr.h", false},
        {"features/hdr/hdr.cpp", "engine/engine_services.h", true},
        {"encode/frame_allocator.h", "platform/vmq/vmq_sdk.h", true},
        {"plugin/module.cpp", "platform/d3d11/soft_device.h", false},
        {"platform/vmq/vpp_kernels.cpp", "plugin/pixel/pixel.h", true},
        {"platform/vmq/vpp_kernels.cpp", "plugin/pixel/pixel_kernels.h", false},
        {"platform/d3d11/video_processor.cpp", "platform/vmq/vpp_kernels.h", true},
        {"platform/vmq/vmq_runtime.cpp", "encode/vmq_adapter.h", false},
        {"tuning/container.c", "platform/vmq/vmq_sdk.h", false},
        {"sim/sim_device.cpp", "engine/driver_protocol.h", true},
        {"sim/sim_device.cpp", "base/camera_defs.h", true},
        {"sim/sim_device.cpp", "plugin/plugin.h", false},
        {"sim/sim_device.cpp", "sim/model/sensor.h", true},
        {"sim/model/sensor.c", "sim/sim_driver.h", false},
        {"plugin/plugin.cpp", "sim/sim_device.h", false},
        {"sim/model/camera_model.cpp", "engine/converter/statistics_converter.h", true},
        {"engine/converter/statistics_converter.cpp", "sim/model/scene.h", false},
        {"dvs/dvs_config.c", "oxa/lens_table.h", true},
        {"oxa/lens_table.c", "dvs/dvs_internal.h", false},
        {"tests/plugin/transform_test.cpp", "plugin/pixel/pixel_kernels.h", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Violation(c.from, c.to).empty(), c.allowed) << c.from << " -> " << c.to;
}

// The quoted includes of a file, in order.
std::vector<std::string> Includes(const fs::path& file)
{
    std::vector<std::string> out;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        size_t p = line.find_first_not_of(" \t");
        if (p == std::string::npos || line[p] != '#')
            continue;
        p = line.find_first_not_of(" \t", p + 1);
        if (p == std::string::npos || line.compare(p, 7, "include") != 0)
            continue;
        const size_t open = line.find('"', p + 7);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos)
            out.push_back(line.substr(open + 1, close - open - 1));
    }
    return out;
}

TEST(LayerTest, EveryIncludeOfTheTreeFollowsTheLayers)
{
    const fs::path root = QV_SOURCE_DIR;
    const char* const kFolders[] = {"include", "common", "tuning",   "oxa",      "dvs", "plugin", "encode",
                                    "engine",  "base",   "features", "platform", "sim", "qvsim"};
    const char* const kExtensions[] = {".c", ".cpp", ".h", ".inc"};
    size_t files = 0;
    std::vector<std::string> faults;
    for (const char* folder : kFolders) {
        if (!fs::is_directory(root / folder))
            continue;
        for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = e.path().extension().string();
            if (!e.is_regular_file() ||
                std::find(std::begin(kExtensions), std::end(kExtensions), ext) == std::end(kExtensions))
                continue;
            ++files;
            const std::string from = fs::relative(e.path(), root).generic_string();
            for (const std::string& inc : Includes(e.path())) {
                // "qv/..." is the public C interface, found through include/.
                const std::string to = StartsWith(inc, "qv/") ? "include/" + inc : inc;
                const std::string why = Violation(from, to);
                if (!why.empty())
                    faults.push_back(from + " -> " + inc + ": " + why);
            }
        }
    }
    EXPECT_GT(files, 0u) << "no sources under " << root;
    for (const std::string& f : faults)
        ADD_FAILURE() << f;
}

}  // namespace
