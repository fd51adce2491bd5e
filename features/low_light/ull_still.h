// The ultra-low-light still: like the HDR still, three ISP buffers the driver fills, 800 x 600
// copies, a merge through the library (with the frame's exposure record) and the result handed
// back. YUY2 stills arrive in host buffers and are converted to NV12 before the merge.
//
// The session opens on a non-zero capture mode and closes on zero, after each merge, and when
// the still format changes under an active mode. A session that cannot be made whole is undone,
// and a Process whose buffers do not match the still format (a change to another aspect ratio
// keeps the session) or that has no session merges nothing and answers E_FAIL.
#pragma once

#include <mfapi.h>
#include <mfidl.h>
#include <windows.h>

#include <cstdint>
#include <mutex>

#include "features/cp/still_capture.h"

namespace Features {

class CAdvCIULL {
public:
    CAdvCIULL(IKsControl* driver, CAdvCICP* cp, void* engine);
    virtual ~CAdvCIULL();
    CAdvCIULL(const CAdvCIULL&) = delete;
    CAdvCIULL& operator=(const CAdvCIULL&) = delete;

    HRESULT SetMediaType(REFGUID pinCategory, IMFMediaType* type);
    void SetUllConfig(const uint8_t (&config)[16], const qv_binary_data* tuning);
    HRESULT OnCaptureModeChange(uint32_t mode, const qv_binary_data* tuning);
    HRESULT ArmCapture();
    HRESULT Process(const uint32_t (&exposure)[7]);

    uint32_t ModeWord() const;
    // Mode bit 0 or 1 set and not disabled by PluginDebugFlags bit 1.
    bool Active() const;
    bool Armed() const;
    bool RestartPending() const;
    bool Ready() const;
    StillFormat Format() const;
    const CpFrameSet& Inputs() const { return input_; }

private:
    HRESULT AllocateBuffers();
    HRESULT ReleaseBuffers();
    HRESULT NotifyDriver(bool open);
    HRESULT ConfigureDriverSession();
    void ReleaseSession();
    void DumpFrame(const uint8_t* data, uint32_t size, const wchar_t* extension);

    mutable std::recursive_mutex lock_;
    IKsControl* driver_;
    void* engine_;
    CAdvCICP* cp_;
    uint8_t config_[16] = {};
    StillFormat format_ = {};
    uint32_t armed_ = 0;
    uint32_t restartPending_ = 0;
    CpFrameSet input_ = {};
    CpFrameSet output_ = {};
    CpFrameDescriptor yuy2_[3] = {};  // YUY2 stills: the host buffers the driver fills
    CpFrameDescriptor* inputSmall_[3] = {};
    CpFrameDescriptor* outputSmall_ = nullptr;
    void* hostOutput_ = nullptr;
    uint32_t modeFlag_ = 0;
    uint32_t ullDisabled_ = 0;
    uint32_t debugBit2_ = 0;
    uint32_t dumpFrames_ = 0;
    uint32_t buffersAllocated_ = 0;
    StillFormat allocated_ = {};  // the format the buffers were made for
    uint32_t ready_ = 0;          // session, buffers and driver configuration all made
    const qv_binary_data* tuning_ = nullptr;
};

}  // namespace Features
