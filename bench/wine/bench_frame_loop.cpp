// Time of one 3A iteration of the engine's frame loop under Wine, the 3A modules left out:
// module doubles answer at once, so the figure is the loop's own work (statistics fetch and
// conversion, result rings, ISP configuration through the stand-in library, parameter-buffer
// send, makernote copy, slot publication) on the simulated driver. Beside it the copy floor:
// the bytes the loop must move per frame (statistics in, parameter buffer twice, makernote).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/converter/statistics_converter.h"
#include "engine/frame_metadata_ring.h"
#include "engine/isp/parameter_buffer.h"
#include "engine/isp/wex_instances.h"
#include "engine/loop/frame_loop.h"
#include "engine/setup/engine_state.h"
#include "qv/qv_mkn.h"
#include "sim/model/camera_model.h"
#include "sim/sim_driver.h"
#include "tests/engine/loop/loop_doubles.h"

namespace {

constexpr int kFrames = 3000;
constexpr int kWarmUp = 30;

double Microseconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER frequency)
{
    return static_cast<double>(b.QuadPart - a.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    const size_t i = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[i];
}

}  // namespace

int main()
{
    LoopTest::ModuleScript script;
    LoopTest::Script() = &script;
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    driver->SetCallLog(false);
    {
        qvsim::ModelConfig config;
        config.noise = false;
        qvsim::CameraModel model(qvsim::Scene{}, config);
        driver->SetStatistics(model.NextFrame().statistics);
    }
    qv::Hemvo2500_StatisticsConverter converter;
    FrameMetadataRing metadata;
    Engine::AeResultRing results;
    Engine::EngineConfig config;
    Engine::EngineControls controls;
    std::strcpy(config.descriptor.sensorName, "VSIM1080");
    Engine::WexInstances wex;
    NPX3WEXRuntimeParams mainParams = {}, secondParams = {};
    qv_mkn* makernote = qv_mkn_init(1, 56000, 0x1B000);
    if (converter.Init() != 0 || FAILED(metadata.Init(driver)) || makernote == nullptr ||
        FAILED(wex.Create(driver, nullptr, nullptr, mainParams, secondParams, 0))) {
        std::printf("bench_frame_loop: set-up failed\n");
        return 1;
    }
    // A makernote of the size the modules write each frame (about 20 kB of records).
    std::vector<uint32_t> record(1024, 7);
    for (uint32_t id = 0; id < 5; ++id)
        qv_mkn_add_record(makernote, 6, 1000 + id, record.data(), static_cast<uint32_t>(record.size()), 0);
    Engine::WexIspStage stage(&wex);
    Engine::LoopContext context;
    context.driver = driver;
    context.oxa = reinterpret_cast<qv_oxa_handle*>(&script);
    context.api = &LoopTest::DoubleApi();
    context.isp = &stage;
    context.converter = &converter;
    context.makernote = makernote;
    context.metadata = &metadata;
    context.results = &results;
    context.ringDepth = 3;
    context.config = &config;
    context.controls = &controls;
    Engine::FrameLoop loop;
    if (FAILED(loop.Bind(context))) {
        std::printf("bench_frame_loop: bind failed\n");
        return 1;
    }
    loop.SetCaptureMode(0);

    LARGE_INTEGER frequency, a, b;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> times;
    times.reserve(kFrames);
    for (int frame = 0; frame < kWarmUp + kFrames; ++frame) {
        driver->NextStatisticsFrame();
        QueryPerformanceCounter(&a);
        loop.OnStatisticsEvent();
        QueryPerformanceCounter(&b);
        if (frame >= kWarmUp)
            times.push_back(Microseconds(a, b, frequency));
    }

    // The copy floor: statistics in, the pipe buffer into the engine's and out to the driver,
    // and the makernote into the slot.
    std::vector<uint8_t> from(qv::IspBuffer::kBytes, 1), to(qv::IspBuffer::kBytes);
    const qv_binary_data blob = qv_mkn_prepare(makernote, static_cast<int32_t>(QV_MKN_SECTION2));
    std::vector<double> floor;
    for (int i = 0; i < 300; ++i) {
        QueryPerformanceCounter(&a);
        std::memcpy(to.data(), from.data(), Engine::kStatisticsBufferBytes);
        std::memcpy(to.data(), from.data(), to.size());
        std::memcpy(from.data(), to.data(), to.size());
        std::memcpy(to.data(), blob.data, blob.size);
        QueryPerformanceCounter(&b);
        floor.push_back(Microseconds(a, b, frequency));
    }

    const double p50 = Percentile(times, 0.50), p99 = Percentile(times, 0.99);
    std::printf("bench_frame_loop: OnStatisticsEvent with module doubles, %d frames: p50 %.1f us, p99 %.1f us, "
                "max %.1f us\n",
                kFrames, p50, p99, *std::max_element(times.begin(), times.end()));
    std::printf("bench_frame_loop: copy floor (%zu statistics + 2 x %zu buffer + %u makernote bytes): p50 %.1f us\n",
                Engine::kStatisticsBufferBytes, qv::IspBuffer::kBytes, blob.size, Percentile(floor, 0.50));
    std::printf("bench_frame_loop: parameter buffers sent %zu; goal p99 under 300 us %s\n",
                driver->ParameterBuffersReceived(), p99 < 300.0 ? "met" : "NOT met");
    loop.Bind(Engine::LoopContext());
    wex.Release();
    metadata.Deinit();
    converter.Deinit();
    qv_mkn_uninit(makernote);
    driver->Release();
    return 0;
}
