// The one gateway to the computational-photography library: loads the DLL, keeps one library
// handle, opens and closes the HDR, low-light and video-HDR sessions, forwards the merges, and
// builds the acceleration table the library could drive the ISP through (no session opened here
// asks for it). No lock: the HDR and low-light objects and the engine serialise their calls.
//
// The library handle and the API session are shared by the sessions of this object: a close
// ends them only when no other session of this object is open, and a second Load keeps the
// handle it has instead of making one more.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "features/cp/acc_api.h"
#include "platform/cp/cp_library.h"
#include "qv/qv_oxa.h"

namespace Features {

constexpr uint32_t kAccelerationSlots = 16;

class CAdvCICP {
public:
    explicit CAdvCICP(IKsControl* driver);
    virtual ~CAdvCICP();
    CAdvCICP(const CAdvCICP&) = delete;
    CAdvCICP& operator=(const CAdvCICP&) = delete;

    HRESULT Load(uint32_t bufferThreshold, uint32_t withoutAcceleration);
    HRESULT OpenHdrSession(uint32_t width, uint32_t height, const qv_binary_data* tuning);
    HRESULT CloseHdrSession();
    HRESULT HdrMerge(CpFrameSet* input, CpFrameSet* output, const qv_oxa_gbce_results* curves);
    HRESULT OpenUllSession(uint32_t width, uint32_t height, const qv_binary_data* tuning, uint32_t withoutAcceleration);
    HRESULT CloseUllSession(uint32_t a, uint32_t b);
    HRESULT UllMerge(CpFrameSet* input, CpFrameSet* output, const uint32_t (&parameters)[7]);
    HRESULT VhdrInit(uint32_t width, uint32_t height);
    HRESULT VhdrDeinit();
    // One composed video frame from two exposures on the video-HDR session.
    HRESULT VhdrCompose(CpFrameDescriptor* output, const CpFrameDescriptor* inputs, const void* configuration);

    const CpLibrary* Library() const { return cpLibrary_; }
    CAccAPI* Acc() const { return acc_.get(); }
    void* Handle() const { return cpHandle_; }
    bool HdrOpen() const { return hdrOpen_ != 0; }
    bool UllOpen() const { return ullOpen_ != 0; }
    bool VhdrOpen() const { return vhdrOpen_ != 0; }
    const uint64_t (&AccelerationTable() const)[kAccelerationSlots] { return table_; }
    const uint16_t* Curve(int i) const { return i == 0 ? curve0_ : i == 1 ? curve1_ : curve2_; }
    uint32_t CurveCapacity() const { return curveCapacity_; }
    const CpUllParameters& UllParameters() const { return ull_; }

    // Float curves to the u16 arrays of the merge (exposed for tests).
    HRESULT ConvertCurves(const qv_oxa_gbce_results* curves);

private:
    HRESULT LoadLibraryModule();
    void FillTable();
    // Ends the handle and the API session when no session of this object is open any more.
    void EndSharedWhenIdle();
    void FreeCurves();

    IKsControl* driver_;
    std::unique_ptr<CAccAPI> acc_;
    uint64_t table_[kAccelerationSlots] = {};
    uint64_t bufferPair_[2] = {};
    void* reserved_[3] = {};
    void* cpHandle_ = nullptr;
    HMODULE module_ = nullptr;
    const CpLibrary* cpLibrary_ = nullptr;
    uint32_t hdrOpen_ = 0;
    uint16_t* curve0_ = nullptr;
    uint16_t* curve1_ = nullptr;
    uint16_t* curve2_ = nullptr;
    uint32_t curveCapacity_ = 0;
    void* hdrSession_ = nullptr;
    uint32_t ullOpen_ = 0;
    CpUllParameters ull_ = {};
    void* ullSession_ = nullptr;
    uint32_t vhdrOpen_ = 0;
    void* vhdrSession_ = nullptr;
};

}  // namespace Features
