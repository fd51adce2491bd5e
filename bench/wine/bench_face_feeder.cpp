// The GPU face-detection feeder's copies per frame under Wine: a 1080p NV12 frame through
// CAdvCIFDFB::ProcessFrame on the memory stand-in of the graphics driver's video device, whose
// texture copies and processor pass are plain memcpy and whose function answers "done" at once.
// A frame costs the CPU row copies into and out of the staging texture, two texture copies and
// the pass: five copies of the frame's bytes, set beside memcpy of the same bytes.
#include <windows.h>
#include <mfapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "features/face/face_feeder.h"
#include "tests/features/face_feeder_double.h"

namespace {

constexpr uint32_t kW = 1920, kH = 1080;
constexpr int kFrames = 300;

double Microseconds(LARGE_INTEGER a, LARGE_INTEGER b, LARGE_INTEGER frequency)
{
    return static_cast<double>(b.QuadPart - a.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

int main()
{
    MFStartup(MF_VERSION, MFSTARTUP_NOSOCKET);
    FaceTest::Gpu gpu;
    gpu.invert = false;
    gpu.sizeWords[2] = kW;
    gpu.sizeWords[3] = kH;
    gpu.config.enable = 1;
    FaceTest::KsDriver driver(gpu);
    HRESULT hr = E_FAIL;
    auto feeder = std::make_unique<Features::CAdvCIFDFB>(&hr, &driver, nullptr);
    FaceTest::Device* device = new FaceTest::Device(gpu, true);
    feeder->SetD3DDevice(device);

    IMFMediaType* type = nullptr;
    MFCreateMediaType(&type);
    type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    type->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_NV12);
    MFSetAttributeSize(type, MF_MT_FRAME_SIZE, kW, kH);
    type->SetUINT32(MF_MT_DEFAULT_STRIDE, kW);
    hr = feeder->SetMediaType(type);
    type->Release();
    if (FAILED(hr) || !feeder->Supported()) {
        std::fprintf(stderr, "feeder not set up: 0x%08lx\n", static_cast<unsigned long>(hr));
        return 1;
    }

    const size_t bytes = size_t{kW} * kH * 3 / 2;
    IMFMediaBuffer* buffer = nullptr;
    MFCreateMemoryBuffer(static_cast<DWORD>(bytes), &buffer);
    BYTE* p = nullptr;
    buffer->Lock(&p, nullptr, nullptr);
    for (size_t i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(i * 7);
    buffer->Unlock();
    buffer->SetCurrentLength(static_cast<DWORD>(bytes));
    IMFSample* sample = nullptr;
    MFCreateSample(&sample);
    sample->AddBuffer(buffer);

    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    LARGE_INTEGER frequency, a, b;
    QueryPerformanceFrequency(&frequency);
    std::vector<double> frames, copies;
    for (int i = 0; i < kFrames; ++i) {
        gpu.log.clear();
        gpu.extensions.clear();
        QueryPerformanceCounter(&a);
        hr = feeder->ProcessFrame(sample);
        QueryPerformanceCounter(&b);
        if (FAILED(hr)) {
            std::fprintf(stderr, "frame %d: 0x%08lx\n", i, static_cast<unsigned long>(hr));
            return 1;
        }
        frames.push_back(Microseconds(a, b, frequency));
        QueryPerformanceCounter(&a);
        std::memcpy(to.data(), from.data(), bytes);
        QueryPerformanceCounter(&b);
        copies.push_back(Microseconds(a, b, frequency));
        from[static_cast<size_t>(i) % bytes] = to[bytes - 1];
    }
    const double frame = Median(frames), copy = Median(copies);
    std::printf("face feeder, 1080p NV12 (%zu bytes), %d frames on the memory video device\n", bytes, kFrames);
    std::printf("  ProcessFrame (2 row copies, 2 texture copies, pass): %9.1f us median\n", frame);
    std::printf("  memcpy of the frame's bytes:                         %9.1f us median\n", copy);
    std::printf("  ProcessFrame / memcpy:                               %9.2f (five copies: 5.00)\n",
                copy > 0 ? frame / copy : 0.0);
    sample->Release();
    buffer->Release();
    feeder.reset();
    device->Release();
    return 0;
}
