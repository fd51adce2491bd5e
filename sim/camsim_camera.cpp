#include "sim/camsim_camera.h"

#include <chrono>
#include <vector>

#include "sim/isp_settings_from_buffer.h"
#include "sim/model/camera_model.h"

namespace CamSim {

namespace {

constexpr int kFramesPerSecond = 30;
constexpr ULONG kCameraControlFocus = 6;  // the camera control's focus entry

bool ReadIsp(const uint8_t* buffer, size_t size, qvsim::IspSettings* settings)
{
    return Sim::IspSettingsFromBuffer(buffer, size, settings);
}

}  // namespace

SimulatedCamera::SimulatedCamera(Sim::SimCameraDriver* driver, const qvsim::Scene& scene, LoopReport* report)
    : driver_(driver), report_(report)
{
    driver_->AddRef();
    driver_->SetCallLog(false);  // a long session would keep every buffer
    driver_->AttachModel(std::make_shared<qvsim::CameraModel>(scene));
    driver_->SetIspReader(&ReadIsp);
    driver_->SetCallTiming(&timing_);
    // The model's module has a focus lens: its driver answers the camera control's focus entry,
    // which is how the engine learns the camera focuses.
    driver_->SetPropertyValue(PROPSETID_VIDCAP_CAMERACONTROL, kCameraControlFocus,
                              std::vector<uint8_t>(sizeof(Driver::StandardControlRecord), 0));
}

SimulatedCamera::~SimulatedCamera()
{
    Stop();
    driver_->SetCallTiming(nullptr);
    driver_->Release();
}

void SimulatedCamera::Start()
{
    if (thread_.joinable())
        return;
    driver_->StartStream(0);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
}

void SimulatedCamera::Stop()
{
    {
        std::lock_guard<std::mutex> guard(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void SimulatedCamera::Run()
{
    using Clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(1000000 / kFramesPerSecond);
    auto due = Clock::now() + period;
    std::unique_lock<std::mutex> guard(lock_);
    for (uint64_t frame = 1;; ++frame) {
        if (wake_.wait_until(guard, due, [this] { return stop_; }))
            return;
        due += period;
        guard.unlock();
        timing_.FrameSignalled();
        driver_->NextStatisticsFrame();
        // An RGB-IR module's infrared channel runs beside it (nothing without one).
        driver_->NextInfraredFrame();
        Sim::CameraSample sample;
        if (driver_->SampleCamera(&sample) && report_ != nullptr) {
            report_->OnFrame(sample);
            if (frame % kFramesPerSecond == 0)
                report_->PrintSecond();
        }
        guard.lock();
    }
}

}  // namespace CamSim
