// The camera session as the pipeline runs it: register the server with the platform's regsvr32
// in this prefix, create one pin transform per pin through COM, connect each to the simulated
// camera's device stream, negotiate the types, and move the simulated sensor's frames through
// the asynchronous transform road. Prints frames in and out, dropped frames and the latency the
// transform adds per frame, then measures the preview pin on its own and takes one still.
#include <windows.h>
#include <objbase.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mftransform.h>
#include <shellapi.h>
#include <shlobj.h>
#include <wrl/client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdvCI.h"
#include "sim/camsim_camera.h"
#include "sim/camsim_device_kind.h"
#include "sim/camsim_control.h"
#include "sim/camsim_enhanced_still.h"
#include "sim/camsim_faces.h"
#include "sim/camsim_histogram.h"
#include "sim/camsim_rotation.h"
#include "sim/camsim_options.h"
#include "sim/camsim_report.h"
#include "sim/camsim_stabilisation.h"
#include "sim/camsim_alloc_count.h"
#include "sim/camsim_still.h"
#include "sim/frame_source.h"
#include "sim/model/scene.h"
#include "sim/sim_camera_files.h"
#include "sim/sim_device.h"

using CamSim::HresultText;
using CamSim::Seconds;
using Microsoft::WRL::ComPtr;

namespace {

const CLSID kClsidPlugin = {0x5cdb3151, 0x134c, 0x4622, {0x8e, 0x44, 0xfa, 0xa9, 0x15, 0x8d, 0x2f, 0x4c}};
const CLSID kClsidKSPlugin = {0xfeb9695c, 0xc7df, 0x4d40, {0x80, 0x19, 0x00, 0xfa, 0x04, 0x72, 0x88, 0xff}};
constexpr uint32_t kNV12 = 0x3231564e;

std::wstring PluginPath()
{
    wchar_t path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s(path, n);
    return s.substr(0, s.find_last_of(L"\\/") + 1) + L"VemorCameraPlugin64.dll";
}

int Regsvr32(const std::wstring& dll)
{
    std::wstring cmd = L"regsvr32.exe /s \"" + dll + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

// Takes the transform's events as the pipeline does, with BeginGetEvent, and hands them to the
// pin's thread.
class EventPump final : public IMFAsyncCallback {
public:
    explicit EventPump(IMFMediaEventGenerator* generator) : generator_(generator)
    {
        signal_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        finished_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    HRESULT Start()
    {
        AddRef();
        HRESULT hr = generator_->BeginGetEvent(this, nullptr);
        if (FAILED(hr)) {
            SetEvent(finished_);
            Release();
        }
        return hr;
    }

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMFAsyncCallback)) {
            *out = static_cast<IMFAsyncCallback*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&references_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP GetParameters(DWORD*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(IMFAsyncResult* result) override
    {
        ComPtr<IMFMediaEvent> event;
        HRESULT hr = generator_->EndGetEvent(result, &event);
        MediaEventType type = MEUnknown;
        if (SUCCEEDED(hr))
            event->GetType(&type);
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (SUCCEEDED(hr))
                events_.push_back(type);
        }
        SetEvent(signal_);
        // Drain complete is the session's last event: no request stays open for shut-down.
        if (FAILED(hr) || type == METransformDrainComplete || FAILED(generator_->BeginGetEvent(this, nullptr))) {
            SetEvent(finished_);
            Release();
        }
        return S_OK;
    }

    // Waits for an event at most this long; MEUnknown when none came.
    MediaEventType Next(DWORD milliseconds)
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (!events_.empty()) {
                    const MediaEventType type = events_.front();
                    events_.pop_front();
                    return type;
                }
            }
            if (WaitForSingleObject(signal_, milliseconds) != WAIT_OBJECT_0)
                return MEUnknown;
        }
    }
    // After drain complete: the last callback has returned.
    bool WaitFinished() { return WaitForSingleObject(finished_, 1000) == WAIT_OBJECT_0; }

private:
    ~EventPump()
    {
        CloseHandle(signal_);
        CloseHandle(finished_);
    }

    ULONG references_ = 1;
    IMFMediaEventGenerator* generator_;  // the pin's transform outlives the pump's work
    std::mutex lock_;
    std::deque<MediaEventType> events_;
    HANDLE signal_;
    HANDLE finished_;
};

// One pin's counts; the status line reads them while the pin runs.
struct PinStats {
    std::atomic<uint64_t> captured{0};  // frames the sensor delivered
    std::atomic<uint64_t> in{0};        // handed to the transform
    std::atomic<uint64_t> out{0};
    std::atomic<uint64_t> dropped{0};  // no input request open when the frame came
    std::atomic<uint64_t> errors{0};   // MEError events
    double seconds = 0;
    CamSim::FaceTally faces;  // the face regions the frames out carried

    void AddLatency(double milliseconds)
    {
        std::lock_guard<std::mutex> guard(lock_);
        latency_.Add(milliseconds);
        recent_.Add(milliseconds);
    }
    double Percentile(double p)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return latency_.Percentile(p);
    }
    // The p99 since the last call.
    double RecentP99()
    {
        std::lock_guard<std::mutex> guard(lock_);
        const double p99 = recent_.Percentile(0.99);
        recent_.Clear();
        return p99;
    }

private:
    std::mutex lock_;
    CamSim::LatencyHistogram latency_;  // the whole run
    CamSim::LatencyHistogram recent_;   // since the last status line
};

struct Pin {
    const char* name;
    DWORD streamId;
    uint32_t width;
    uint32_t height;
    ComPtr<IMFTransform> transform;
    uint32_t deviceTurns = 0;  // --rotate in clockwise quarter turns: the camera sees the scene turned
};

HRESULT NegotiatePin(Pin& pin, Sim::SimDeviceTransform* device)
{
    HRESULT hr = CoCreateInstance(kClsidPlugin, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pin.transform));
    if (FAILED(hr))
        return hr;
    ComPtr<IMFAttributes> attributes;
    hr = pin.transform->GetAttributes(&attributes);
    if (SUCCEEDED(hr))
        hr = attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, TRUE);
    ComPtr<IMFAttributes> streamAttributes;
    if (SUCCEEDED(hr))
        hr = pin.transform->GetInputStreamAttributes(0, &streamAttributes);
    if (SUCCEEDED(hr))
        hr = device->ConnectPin(pin.streamId, streamAttributes.Get());
    if (FAILED(hr))
        return hr;

    ComPtr<IMFMediaType> chosen;
    for (DWORD i = 0;; ++i) {
        ComPtr<IMFMediaType> type;
        hr = pin.transform->GetOutputAvailableType(0, i, &type);
        if (hr == E_POINTER && i == 0) {
            // The camera's control is stored but has no engine to start; the next query
            // takes the stored control.
            std::printf("camsim: %-7s first type query %s, as expected: the camera control is kept and the next "
                        "query takes it\n",
                        pin.name, HresultText(hr).c_str());
            hr = pin.transform->GetOutputAvailableType(0, i, &type);
        }
        if (FAILED(hr))
            break;
        UINT32 w = 0, h = 0;
        GUID subtype = GUID_NULL;
        MFGetAttributeSize(type.Get(), MF_MT_FRAME_SIZE, &w, &h);
        type->GetGUID(MF_MT_SUBTYPE, &subtype);
        if (w == pin.width && h == pin.height && subtype.Data1 == kNV12) {
            chosen = type;
            break;
        }
    }
    if (!chosen) {
        std::printf("camsim: %-7s offers no NV12 %ux%u type (preview and video offer 640x480, 1280x720, 1920x1080)\n",
                    pin.name, pin.width, pin.height);
        return hr == MF_E_NO_MORE_TYPES || SUCCEEDED(hr) ? MF_E_INVALIDMEDIATYPE : hr;
    }
    hr = pin.transform->SetOutputType(0, chosen.Get(), 0);
    if (FAILED(hr))
        return hr;
    ComPtr<IMFMediaType> input;
    hr = pin.transform->GetInputCurrentType(0, &input);
    if (FAILED(hr))
        return hr;
    UINT32 w = 0, h = 0;
    MFGetAttributeSize(input.Get(), MF_MT_FRAME_SIZE, &w, &h);
    std::printf("camsim: %-7s negotiated NV12 %ux%u out, device type %ux%u in\n", pin.name, pin.width, pin.height, w, h);
    return S_OK;
}

// One streaming run of a pin. period > 0: the sensor delivers a frame every period seconds
// and a frame without an open input request is dropped; period 0: frames go in as fast as the
// transform asks, at most maxInFlight at a time.
// video (may be null): the video pin's warp and jitter figures.
HRESULT RunPin(Pin& pin, uint64_t frames, double period, uint32_t maxInFlight, const qvsim::Scene* scene,
               Sim::SimCameraDriver* driver, PinStats* stats, CamSim::VideoStabilisation* video = nullptr)
{
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool uninit = SUCCEEDED(hr);
    ComPtr<IMFMediaEventGenerator> generator;
    hr = pin.transform.As(&generator);
    if (FAILED(hr))
        return hr;
    // A paced sensor waits on the events with a time-out, through the pump; the measuring
    // run takes them on its own thread with blocking GetEvent, as a pin thread of the pipeline
    // can, and reuses a few frames rendered ahead.
    const bool paced = period > 0;
    EventPump* pump = nullptr;
    if (paced) {
        pump = new EventPump(generator.Get());
        hr = pump->Start();
    }
    auto nextEvent = [&](DWORD milliseconds) -> MediaEventType {
        if (pump != nullptr)
            return pump->Next(milliseconds);
        ComPtr<IMFMediaEvent> event;
        const DWORD flags = milliseconds == INFINITE ? 0 : MF_EVENT_FLAG_NO_WAIT;
        if (FAILED(generator->GetEvent(flags, &event))) {
            Sleep(1);
            return MEUnknown;
        }
        MediaEventType type = MEUnknown;
        event->GetType(&type);
        return type;
    };
    Sim::FrameSource source({kNV12, pin.width, pin.height}, Sim::FrameBufferKind::TwoD, 1);
    // Each pin's source has its own model of the same scene and seed, driven by the settings the
    // engine sends the sensor, the lens and the ISP: the pins show one camera in the closed loop.
    std::shared_ptr<qvsim::CameraModel> model;
    if (scene != nullptr) {
        model = std::make_shared<qvsim::CameraModel>(*scene);
        auto modelLock = std::make_shared<std::mutex>();
        source.UseModel(model, modelLock);
        source.TurnDevice(pin.deviceTurns);
        if (driver != nullptr)
            driver->AddSettingsListener(model, modelLock);
        if (video != nullptr)
            video->Attach(&source, driver);
    }
    std::vector<ComPtr<IMFSample>> ahead;
    if (!paced) {
        for (int i = 0; i < 4 && SUCCEEDED(hr); ++i) {
            ComPtr<IMFSample> sample;
            hr = source.NextSample(&sample);
            ahead.push_back(sample);
        }
    }
    // When each of the last frames came, by frame index: a frame is out long before 64 more came.
    constexpr uint64_t kRing = 64;
    double inTime[kRing] = {};
    uint64_t taken = 0;  // frames the sensor took so far
    uint32_t credits = 0;
    uint32_t inFlight = 0;
    bool drained = false;
    const double start = Seconds();
    // The sensor's first frame comes one period after the start.
    double nextFrame = start + period;

    auto takeEvent = [&](MediaEventType type) -> HRESULT {
        if (type == METransformNeedInput) {
            ++credits;
        } else if (type == METransformHaveOutput) {
            MFT_OUTPUT_DATA_BUFFER buffer = {};
            DWORD status = 0;
            HRESULT result = pin.transform->ProcessOutput(0, 1, &buffer, &status);
            const double done = Seconds();
            if (buffer.pEvents != nullptr)
                buffer.pEvents->Release();
            if (FAILED(result))
                return result;
            if (buffer.pSample != nullptr) {
                LONGLONG time = 0;
                buffer.pSample->GetSampleTime(&time);
                const uint64_t index = static_cast<uint64_t>(time / source.FrameDuration());
                if (time >= 0 && index < taken && taken - index <= kRing)
                    stats->AddLatency((done - inTime[index % kRing]) * 1000.0);
                stats->faces.Add(buffer.pSample, pin.width, pin.height);
                buffer.pSample->Release();
                ++stats->out;
                if (inFlight > 0)
                    --inFlight;
            }
        } else if (type == METransformDrainComplete) {
            drained = true;
        } else if (type == MEError) {
            ++stats->errors;
        }
        return S_OK;
    };
    auto push = [&]() -> HRESULT {
        ComPtr<IMFSample> sample;
        HRESULT result = S_OK;
        if (paced) {
            result = source.NextSample(&sample);
        } else {
            sample = ahead[taken % ahead.size()];
            result = sample->SetSampleTime(static_cast<LONGLONG>(taken) * source.FrameDuration());
        }
        if (FAILED(result))
            return result;
        inTime[taken++ % kRing] = Seconds();
        result = pin.transform->ProcessInput(0, sample.Get(), 0);
        if (FAILED(result))
            return result;
        --credits;
        ++inFlight;
        ++stats->in;
        return S_OK;
    };

    if (SUCCEEDED(hr))
        hr = pin.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    if (SUCCEEDED(hr))
        hr = pin.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    while (SUCCEEDED(hr) && stats->captured < frames) {
        const double now = Seconds();
        DWORD wait = INFINITE;
        if (period > 0) {
            if (now >= nextFrame) {
                nextFrame += period;
                ++stats->captured;
                if (credits > 0 && inFlight < maxInFlight) {
                    hr = push();
                } else {
                    // The sensor's frame has nowhere to go; it skips the pipeline.
                    ++stats->dropped;
                    source.SkipFrame();
                    inTime[taken++ % kRing] = now;
                }
                continue;
            }
            wait = static_cast<DWORD>((nextFrame - now) * 1000.0);
        } else if (credits > 0 && inFlight < maxInFlight) {
            ++stats->captured;
            hr = push();
            continue;
        }
        const MediaEventType type = nextEvent(wait);
        if (type != MEUnknown)
            hr = takeEvent(type);
    }
    // What is still in flight comes out, then the pin drains.
    const double deadline = Seconds() + 3.0;
    while (SUCCEEDED(hr) && inFlight > 0 && Seconds() < deadline) {
        const MediaEventType type = nextEvent(100);
        if (type != MEUnknown)
            hr = takeEvent(type);
    }
    stats->seconds = Seconds() - start;
    if (SUCCEEDED(hr))
        hr = pin.transform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
    while (SUCCEEDED(hr) && !drained && Seconds() < deadline + 3.0) {
        const MediaEventType type = nextEvent(100);
        if (type != MEUnknown)
            hr = takeEvent(type);
    }
    pin.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    pin.transform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    // The pump has no request open once the drain completed; one still open (a drain that
    // never completed) keeps the pump alive with its reference.
    const bool pumpFinished = pump == nullptr || pump->WaitFinished();
    ComPtr<IMFShutdown> shutdown;
    if (SUCCEEDED(pin.transform.As(&shutdown)))
        shutdown->Shutdown();
    if (pump != nullptr)
        pump->Release();
    if (!pumpFinished)
        std::printf("camsim: %s: event request still open at shut-down\n", pin.name);
    if (driver != nullptr && model != nullptr)
        driver->RemoveSettingsListener(model);
    if (video != nullptr)
        video->Detach(source, driver);
    if (uninit)
        CoUninitialize();
    return hr;
}

void PrintStats(const char* name, PinStats& s)
{
    std::printf("camsim: %-7s frames captured %llu, in %llu, out %llu, dropped %llu, errors %llu, lost %llu; "
                "latency p50 %.3f ms, p99 %.3f ms; %.1f fps out\n",
                name, static_cast<unsigned long long>(s.captured), static_cast<unsigned long long>(s.in),
                static_cast<unsigned long long>(s.out), static_cast<unsigned long long>(s.dropped),
                static_cast<unsigned long long>(s.errors), static_cast<unsigned long long>(s.in - s.out),
                s.Percentile(0.5), s.Percentile(0.99),
                s.seconds > 0 ? static_cast<double>(s.out) / s.seconds : 0.0);
    std::printf("camsim: %-7s %s\n", name, s.faces.Text().c_str());
}

// In place of the filter proxy: the outer object that the filter's media-interface object is
// aggregated into, exposing the driver's IKsControl.
class FilterStandIn final : public IUnknown {
public:
    explicit FilterStandIn(IKsControl* driver) : driver_(driver) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (IsEqualIID(iid, IID_IUnknown)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        if (IsEqualIID(iid, __uuidof(IKsControl)))
            return driver_->QueryInterface(iid, out);
        return inner != nullptr ? inner->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    IUnknown* inner = nullptr;

private:
    IKsControl* driver_;
};

// Seconds between the status lines of a session longer than twice this.
constexpr double kStatusPeriod = 5.0;

// Per pin the frames in and out, dropped and the latency p99 since the last line, then the
// process's resident memory and handle count; make soak reads these lines.
void PrintStatus(double elapsed, const Pin* pins, PinStats* stats, size_t count)
{
    std::string line;
    char part[160];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(part, sizeof part, "%s in %llu, out %llu, dropped %llu, p99 %.3f ms; ", pins[i].name,
                      static_cast<unsigned long long>(stats[i].in), static_cast<unsigned long long>(stats[i].out),
                      static_cast<unsigned long long>(stats[i].dropped), stats[i].RecentP99());
        line += part;
    }
    const CamSim::ProcessFigures f = CamSim::SampleProcess();
    std::printf("camsim: status %.0f s: %sresident %llu KB, %u handles\n", elapsed, line.c_str(),
                static_cast<unsigned long long>(f.residentBytes / 1024), f.handles);
}

// Prints the status lines on its own thread until stopped.
class StatusLines {
public:
    StatusLines(const Pin* pins, PinStats* stats, size_t count)
    {
        thread_ = std::thread([this, pins, stats, count] {
            const double start = Seconds();
            std::unique_lock<std::mutex> guard(lock_);
            for (int n = 1;; ++n) {
                const double due = start + n * kStatusPeriod;
                while (!stop_ && Seconds() < due)
                    wake_.wait_for(guard, std::chrono::milliseconds(static_cast<int>((due - Seconds()) * 1000) + 1));
                if (stop_)
                    return;
                PrintStatus(Seconds() - start, pins, stats, count);
            }
        });
    }
    ~StatusLines()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

int Session(const CamSim::Options& options, const std::wstring& folder, std::vector<CamSim::WrittenFile>* written)
{
    // Before the engine starts: it subscribes to the accelerometer when the settings allow.
    CamSim::DeviceTurn turn(options.rotate);
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    driver->SetPrivateFormatFlag(1);
    // Before the first pin makes the engine, which reads the feature at its start.
    CamSim::SetDriverStabilisation(driver, options.stabilise != 0);
    CamSim::PrepareDeviceKind(driver, options.deviceKind);
    Sim::SimDeviceTransform* device = nullptr;
    HRESULT hr = Sim::SimDeviceTransform::Create(driver, Sim::DefaultPins(true), &device);
    if (FAILED(hr)) {
        driver->Release();
        std::printf("camsim: device transform %s\n", HresultText(hr).c_str());
        return 1;
    }
    const qvsim::Scene* scene = options.hasScene ? &options.scene : nullptr;
    // The camera behind the driver: the model of the scene (or of an empty room) whose
    // statistics drive the engine's 3A loop, and what the loop did to it.
    CamSim::LoopReport report;
    CamSim::SimulatedCamera camera(driver, options.hasScene ? options.scene : qvsim::Scene{}, &report);

    int rc = 0;
    {
        const uint32_t turns = options.rotate > 0 ? static_cast<uint32_t>(options.rotate / 90) : 0;
        Pin pins[2] = {{"preview", 0, options.width, options.height, nullptr, turns},
                       {"video", 1, options.width, options.height, nullptr, turns}};
        for (Pin& pin : pins) {
            hr = NegotiatePin(pin, device);
            if (FAILED(hr)) {
                std::printf("camsim: %s: negotiation %s\n", pin.name, HresultText(hr).c_str());
                rc = 1;
            }
        }
        if (rc == 0) {
            // The first pin's control made the engine: it enabled the driver's three events (an
            // own-ISP module's engine none, an RGB-IR one's the infrared event too).
            const bool up = CamSim::EngineUp(driver, options.deviceKind);
            if (options.deviceKind == 1 || options.deviceKind == 2)
                std::printf("camsim: engine %s\n", up ? "up: the own-ISP engine, no 3A events" : "NOT up");
            else
                std::printf("camsim: engine %s\n", up ? "up: the driver's three events are enabled" : "NOT up");
            if (!up) {
                rc = 1;
            } else {
                camera.Start();
                hr = turn.Report();
                if (FAILED(hr))
                    std::printf("camsim: --rotate: the accelerometer %s\n", HresultText(hr).c_str());
            }
        }
        if (rc == 0) {
            ComPtr<IAdvCIExtension> a, b;
            ComPtr<IAdvCIExtControl> ca, cb;
            if (SUCCEEDED(pins[0].transform.As(&a)) && SUCCEEDED(pins[1].transform.As(&b)) &&
                SUCCEEDED(a->GetExtControl(&ca)) && SUCCEEDED(b->GetExtControl(&cb)))
                std::printf("camsim: both pins share %s camera control, %u users\n", ca.Get() == cb.Get() ? "one" : "NOT one",
                            MFGetAttributeUINT32(device->DeviceAttributes(),
                                                 {0x9817bbbd, 0x6c50, 0x480f, {0x89, 0x3b, 0x64, 0x59, 0x00, 0x54, 0x9e, 0xc2}},
                                                 0));

            // The session: both pins at 30 fps.
            const uint64_t frames = options.SessionFrames();
            std::printf("camsim: session: preview and video together, NV12 %ux%u, %llu frames each at 30 fps (%.1f s)\n",
                        options.width, options.height, static_cast<unsigned long long>(frames),
                        static_cast<double>(frames) / 30);
            PinStats stats[2];
            HRESULT results[2] = {S_OK, S_OK};
            CamSim::VideoStabilisation stabilisation(options.stabilise != 0);
            camera.Timing().Restart();
            CamSim::AllocationCount allocations;
            camera.Timing().SetFrameObserver(&allocations);
            {
                std::unique_ptr<StatusLines> status;
                if (static_cast<double>(frames) / 30 > 2 * kStatusPeriod)
                    status.reset(new StatusLines(pins, stats, 2));
                std::thread video([&] {
                    results[1] = RunPin(pins[1], frames, 1.0 / 30, 4, scene, driver, &stats[1], &stabilisation);
                });
                results[0] = RunPin(pins[0], frames, 1.0 / 30, 4, scene, driver, &stats[0]);
                video.join();
            }
            camera.Timing().SetFrameObserver(nullptr);
            if (options.deviceKind != 1 && options.deviceKind != 2) {  // an own-ISP engine runs no 3A
                CamSim::PrintStatisticsTiming(camera.Timing().Read());
                allocations.Print();
            }
            for (int i = 0; i < 2; ++i) {
                PrintStats(pins[i].name, stats[i]);
                if (FAILED(results[i]) || stats[i].out == 0) {
                    std::printf("camsim: %s: %s\n", pins[i].name, HresultText(results[i]).c_str());
                    rc = 1;
                }
            }
            if (scene != nullptr && !stabilisation.Print())
                rc = 1;
            if (CamSim::ReportDeviceKind(driver, ca.Get(), options.deviceKind) != 0)
                rc = 1;
            // The camera keeps streaming while an application works its controls.
            if (rc == 0 && options.control) {
                if (ca)
                    rc = CamSim::RunControlScenario(ca.Get(), driver);
                else
                    rc = 1;
            }
        }
        for (Pin& pin : pins)
            pin.transform.Reset();
    }

    if (rc == 0) {
        // The preview pin alone, each frame in as soon as the last one came out.
        Pin preview = {"preview", 0, options.width, options.height, nullptr, 0};
        hr = NegotiatePin(preview, device);
        PinStats stats;
        if (SUCCEEDED(hr))
            hr = RunPin(preview, 3000, 0, 1, scene, driver, &stats);
        preview.transform.Reset();
        std::printf("camsim: benchmark: preview NV12 %ux%u, one frame in flight, %llu frames cycled from 4 "
                    "pre-rendered ones (no rendering in the loop)\n",
                    options.width, options.height, static_cast<unsigned long long>(stats.out));
        PrintStats("preview", stats);
        const double p99 = stats.Percentile(0.99);
        std::printf("camsim: added latency p99 %.3f ms: goal under 1 ms %s\n", p99, p99 < 1.0 ? "met" : "NOT met");
        if (FAILED(hr) || stats.out == 0) {
            std::printf("camsim: benchmark: %s\n", HresultText(hr).c_str());
            rc = 1;
        }
    }

    if (rc == 0) {
        // After the preview: the stills from the image pin, with the flash or not.
        const qvsim::Scene room;
        double plainLuma = -1, flashLuma = -1;
        const size_t stills = CamSim::TakesStills(options.deviceKind) ? options.stills.size() : 0;
        if (stills != options.stills.size())
            std::printf("camsim: device kind %d: no still (the simulated module's own ISP takes none)\n",
                        options.deviceKind);
        for (size_t n = 0; n < stills * options.stillSizes.size() && rc == 0; ++n) {
            const size_t i = n % stills;
            const CamSim::Options::StillSize size = options.stillSizes[n / stills];
            CamSim::StillShot shot;
            shot.flash = options.stills[i];
            // The still's sensor is the session's camera: the scene's model, or the empty room's.
            shot.scene = options.hasScene ? &options.scene : &room;
            std::wstring stem = folder + (shot.flash ? L"camsim_still_flash" : L"camsim_still");
            if (i > 0 && options.stills[i - 1] == shot.flash)
                stem += L"_" + std::to_wstring(i);
            if (size.width != 1920 || size.height != 1080)
                stem += L"_" + std::to_wstring(size.width) + L"x" + std::to_wstring(size.height);
            if (FAILED(CamSim::TakeStill(device, size.width, size.height, stem, &shot, written))) {
                rc = 1;
                break;
            }
            std::printf("camsim: %s still: subject luma %.1f%s\n", shot.flash ? "flash" : "plain", shot.subjectLuma,
                        shot.flash && !shot.flashFired ? " (the flash did not fire)" : "");
            (shot.flash ? flashLuma : plainLuma) = shot.subjectLuma;
        }
        if (rc == 0 && plainLuma >= 0 && flashLuma >= 0)
            std::printf("camsim: the flash still is %s on the subject than the plain still (%.1f against %.1f)\n",
                        flashLuma > plainLuma ? "brighter" : "NOT brighter", flashLuma, plainLuma);
        if (rc == 0 && stills == options.stills.size() && !options.enhanced.empty()) {
            const bool hdr = options.enhanced == "hdr";
            if (FAILED(CamSim::TakeEnhancedStill(hdr ? CamSim::EnhancedStill::Hdr : CamSim::EnhancedStill::LowLight,
                                                 driver, device, 1920, 1080,
                                                 folder + (hdr ? L"camsim_hdr" : L"camsim_ull"), written)))
                rc = 1;
        }
    }
    camera.Stop();
    report.PrintSummary();
    if (!options.plot.empty()) {
        if (report.WritePlot(options.plot)) {
            written->push_back({options.plot, "the 3A figures against the scene's truth"});
        } else {
            std::printf("camsim: --plot %ls: cannot write the file\n", options.plot.c_str());
            rc = 1;
        }
    }

    {
        // The filter's media-interface object on the same driver, aggregated as the proxy does.
        FilterStandIn filter(driver);
        hr = CoCreateInstance(kClsidKSPlugin, &filter, CLSCTX_INPROC_SERVER, IID_IUnknown,
                              reinterpret_cast<void**>(&filter.inner));
        std::printf("camsim: filter media interface %s%s\n", HresultText(hr).c_str(),
                    hr == E_POINTER ? ", as expected: its control has no engine to start" : "");
        if (filter.inner != nullptr)
            filter.inner->Release();
    }

    device->Shutdown();
    device->Release();
    driver->Release();
    return rc;
}

// The folder for the still's files, with a trailing separator, made when missing.
HRESULT OutputFolder(const CamSim::Options& options, std::wstring* folder)
{
    if (options.out.empty()) {
        const std::wstring dll = PluginPath();
        *folder = dll.substr(0, dll.find_last_of(L"\\/") + 1);
        return S_OK;
    }
    wchar_t full[MAX_PATH] = {};
    const DWORD n = GetFullPathNameW(options.out.c_str(), MAX_PATH, full, nullptr);
    if (n == 0 || n >= MAX_PATH)
        return HRESULT_FROM_WIN32(n == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    const int made = SHCreateDirectoryExW(nullptr, full, nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
        return HRESULT_FROM_WIN32(made);
    }
    const DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return HRESULT_FROM_WIN32(ERROR_DIRECTORY);
    *folder = full;
    if (folder->back() != L'\\' && folder->back() != L'/')
        *folder += L'\\';
    return S_OK;
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IONBF, 0);
    CamSim::Options options;
    {
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
        std::string error;
        const bool parsed = argv != nullptr && CamSim::ParseOptions(argc, argv, &options, &error);
        LocalFree(argv);
        if (!parsed) {
            std::printf("camsim: %s\n", error.empty() ? "cannot read the command line" : error.c_str());
            return 2;
        }
    }
    if (options.help) {
        std::printf("%s", CamSim::UsageText().c_str());
        return 0;
    }
    if (options.stabilise != 0 && !options.hasScene)
        std::printf("camsim: --stabilise: the test scene is not the camera model; the video pin is warped only with "
                    "--scene\n");
    if (options.hasScene)
        std::printf("camsim: scene \"%s\": the pins show the camera model in the engine's closed loop\n",
                    options.scene.name.empty() ? CamSim::Narrow(options.sceneFile).c_str() : options.scene.name.c_str());
    std::wstring folder;
    HRESULT hr = OutputFolder(options, &folder);
    if (FAILED(hr)) {
        std::printf("camsim: --out %ls: %s\n", options.out.c_str(), HresultText(hr).c_str());
        return 2;
    }
    const std::wstring dll = PluginPath();
    // The simulated module's camera parameter file, where the engine looks for it.
    hr = Sim::InstallSimCameraFiles(dll.substr(0, dll.find_last_of(L"\\/") + 1));
    if (FAILED(hr)) {
        std::printf("camsim: camera files %s\n", HresultText(hr).c_str());
        return 1;
    }
    std::printf("camsim: registering %ls\n", dll.c_str());
    int rc = Regsvr32(dll);
    if (rc != 0) {
        std::printf("camsim: regsvr32 failed with %d\n", rc);
        return 1;
    }
    hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr))
        hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    if (FAILED(hr)) {
        std::printf("camsim: start-up %s\n", HresultText(hr).c_str());
        return 1;
    }
    std::vector<CamSim::WrittenFile> written;
    {
        // The engine reads the setting when the first pin makes it.
        std::unique_ptr<CamSim::StabilisationSetting> setting;
        if (options.stabilise != 0) {
            setting.reset(new CamSim::StabilisationSetting(options.stabilise));
            if (FAILED(setting->Result()))
                std::printf("camsim: DvsNumAxis setting %s\n", HresultText(setting->Result()).c_str());
        }
        rc = Session(options, folder, &written);
    }
    MFShutdown();
    CoUninitialize();
    for (const CamSim::WrittenFile& file : written)
        std::printf("camsim: wrote %ls (%s)\n", file.path.c_str(), file.what);
    std::printf("camsim: %s\n", rc == 0 ? "done" : "FAILED");
    return rc;
}
