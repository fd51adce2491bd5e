// The HDR still: three ISP buffers handed to the driver, which fills them with the bracketed
// frames; an 800 x 600 copy of each; the merge through the library with the latest tone
// curves; the result handed back to the driver's still stream. Each still opens its own
// library session and releases everything when it is done.
//
// Lifecycle: idle -> prepared (PrepareCapture) -> merged and released (Process, or a capture
// mode of 0) -> idle. A preparation that fails part way undoes what it made, so a retry starts
// from nothing; a Process without a prepared capture merges nothing, ends the driver's capture
// and answers E_FAIL.
#pragma once

#include <mfapi.h>
#include <mfidl.h>
#include <windows.h>

#include <cstdint>
#include <mutex>

#include "features/cp/still_capture.h"
#include "qv/qv_oxa.h"

namespace Features {

class CAdvCIHDR {
public:
    // engine: the engine that owns this object (not used by the merge).
    CAdvCIHDR(IKsControl* driver, CAdvCICP* cp, void* engine);
    virtual ~CAdvCIHDR();
    CAdvCIHDR(const CAdvCIHDR&) = delete;
    CAdvCIHDR& operator=(const CAdvCIHDR&) = delete;

    HRESULT SetMediaType(REFGUID pinCategory, IMFMediaType* type);
    void SetConfig(const uint8_t (&config)[16]);
    bool Enabled() const;
    HRESULT OnCaptureModeChange(uint32_t mode, const qv_binary_data* tuning);
    HRESULT PrepareCapture(const qv_binary_data* tuning);
    HRESULT Process(const qv_oxa_gbce_results* curves);

    bool Prepared() const;
    StillFormat Format() const;
    const CpFrameSet& Inputs() const { return input_; }

private:
    HRESULT AllocateBuffers();
    HRESULT ConfigureDriverSession();
    HRESULT ReleaseBuffers();
    void DumpSources();

    mutable std::recursive_mutex lock_;
    IKsControl* driver_;
    void* engine_;
    CAdvCICP* cp_;
    uint8_t config_[16] = {};
    StillFormat format_ = {};
    uint32_t prepared_ = 0;
    CpFrameSet input_ = {};
    CpFrameSet output_ = {};
    CpFrameDescriptor* inputSmall_[3] = {};
    CpFrameDescriptor* outputSmall_ = nullptr;
    void* hostOutput_ = nullptr;  // YUY2 stills: the result's host buffer
    uint32_t debugSources_ = 0;
    uint32_t dumpSources_ = 0;
};

}  // namespace Features
