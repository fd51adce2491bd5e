/*
 * Turns the still pin's format into three driver-filled frames and one merged result. SetMediaType
 * records the geometry in format_, and PrepareCapture opens the session, makes the buffers and
 * sends their records to the driver. Process then merges them and tears it all down. The format
 * has to be set before preparing, since session and buffer sizes come from it. prepared_ marks the
 * span in which input_ and output_ hold live buffers, and the private helpers take no lock but
 * rely on their caller holding lock_.
 */
#include "features/hdr/hdr_still.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/camera_defs.h"
#include "plugin/pixel/pixel.h"

namespace Features {

namespace {

// The raw dump has two switches: this mask in the mode word, looked up at each dump, and the dump
// flag, read once at construction. The debug flag drives a separate dump.
constexpr uint32_t kDumpSourcesBit = 8;    // mode word
constexpr uint32_t kDebugSourcesFlag = 1;  // PluginDebugFlags
constexpr uint32_t kDumpSourcesFlag = 16;  // PluginDumpFlags

}  // namespace

// The driver and cp pointers are kept without taking a reference, so both must outlive this
// object; the destructor still calls into cp_.
CAdvCIHDR::CAdvCIHDR(IKsControl* driver, CAdvCICP* cp, void* engine)
    : driver_(driver), engine_(engine), cp_(cp), debugSources_(FlagSet(L"PluginDebugFlags", kDebugSourcesFlag)),
      dumpSources_(FlagSet(L"PluginDumpFlags", kDumpSourcesFlag))
{
}

CAdvCIHDR::~CAdvCIHDR()
{
    // A capture still prepared at shut-down gives its buffers back to the driver.
    if (prepared_ != 0 && cp_ != nullptr) {
        // Buffers go back before the session closes, because ReleaseBuffers obtains its allocator
        // and library through cp_.
        ReleaseBuffers();
        cp_->CloseHdrSession();
    }
}

// Other pins answer S_FALSE and an unreadable type returns its error; in both cases format_ keeps
// its earlier values.
HRESULT CAdvCIHDR::SetMediaType(REFGUID pinCategory, IMFMediaType* type)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (pinCategory != PINNAME_IMAGE)
        return S_FALSE;
    if (type == nullptr)
        return E_POINTER;
    StillMediaType m = {};
    const HRESULT hr = ReadStillMediaType(type, &m);
    if (FAILED(hr))
        return hr;
    format_.stride = m.stride;
    format_.width = m.width;
    format_.height = m.height;
    format_.streamFormat = m.streamFormat;
    // The product is formed in 64 bits so that it cannot wrap before the division. NV12 takes 3/2
    // bytes per pixel: 1920 x 1080 gives 3110400.
    format_.frameBytes = uint32_t(uint64_t(m.width) * m.height * 3 / 2);
    format_.formatField = 0;
    // YUY2 has two bytes per pixel and the NV12 luma plane one, so a YUY2 stride of 3840 becomes
    // 1920 here.
    format_.strideField = m.streamFormat == kStreamFormatYuy2 ? m.stride / 2 : m.stride;
    format_.reserved = 0;
    return S_OK;
}

void CAdvCIHDR::SetConfig(const uint8_t (&config)[16])
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::memcpy(config_, config, sizeof(config_));
}

bool CAdvCIHDR::Enabled() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ModeWordOf(config_) != 0;
}

bool CAdvCIHDR::Prepared() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return prepared_ != 0;
}

StillFormat CAdvCIHDR::Format() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return format_;
}

// Only mode 0 acts here; a non-zero mode changes nothing, as buffers are made in PrepareCapture.
HRESULT CAdvCIHDR::OnCaptureModeChange(uint32_t mode, const qv_binary_data*)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (mode == 0 && cp_ != nullptr) {
        ReleaseBuffers();
        cp_->CloseHdrSession();
        // The capture has ended: the next trigger prepares anew.
        prepared_ = 0;
    }
    return S_OK;
}

HRESULT CAdvCIHDR::PrepareCapture(const qv_binary_data* tuning)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (cp_ == nullptr)
        return E_POINTER;
    // A repeated trigger keeps the buffers the driver already knows instead of replacing them.
    if (prepared_ != 0)
        return S_OK;
    // The order matters: allocation takes its sizes from format_ and its allocator from cp_, and
    // the driver configuration looks up the buffers that allocation has just made.
    HRESULT hr = cp_->OpenHdrSession(format_.width, format_.height, tuning);
    if (SUCCEEDED(hr))
        hr = AllocateBuffers();
    if (SUCCEEDED(hr))
        hr = ConfigureDriverSession();
    if (SUCCEEDED(hr)) {
        prepared_ = 1;
    } else {
        // Nothing half made stays behind for the next trigger to overwrite.
        ReleaseBuffers();
        cp_->CloseHdrSession();
    }
    return S_OK;
}

HRESULT CAdvCIHDR::AllocateBuffers()
{
    CAccAPI* acc = cp_->Acc();
    const CpLibrary* library = cp_->Library();
    if (acc == nullptr || library == nullptr)
        return E_POINTER;
    input_ = {};
    output_ = {};
    input_.count = 3;
    bool complete = true;
    // The loop stops at the first incomplete frame. Address and small image are stored before the
    // check, so ReleaseBuffers can find the pieces of a partly made frame.
    for (uint32_t i = 0; i < 3 && complete; ++i) {
        input_.frames[i] = {0, format_.frameBytes, format_.width, format_.height, 0, format_.strideField, 0};
        IspBufferRecord* record = acc->AllocRegistered(format_.frameBytes, 1);
        inputSmall_[i] = library->createSmallImage(kCpSmallWidth, kCpSmallHeight, 0);
        if (record != nullptr)
            input_.frames[i].address = HostAddressOf(*record);
        if (inputSmall_[i] != nullptr)
            input_.small[i] = *inputSmall_[i];
        complete = record != nullptr && HostAddressOf(*record) != 0 && inputSmall_[i] != nullptr;
    }
    if (complete) {
        output_.frames[0] = {0, format_.frameBytes, format_.width, format_.height, 0, format_.strideField, 0};
        output_.count = 1;
        // A YUY2 still merges into a host buffer made here. Otherwise the output address stays 0
        // until Process puts in the driver's own buffer.
        if (format_.streamFormat == kStreamFormatYuy2) {
            complete = SUCCEEDED(acc->AllocBuffer(&hostOutput_, format_.frameBytes));
            output_.frames[0].address = reinterpret_cast<uintptr_t>(hostOutput_);
        }
        outputSmall_ = complete ? library->createSmallImage(kCpSmallWidth, kCpSmallHeight, 0) : nullptr;
        if (outputSmall_ != nullptr)
            output_.small[0] = *outputSmall_;
        complete = complete && outputSmall_ != nullptr;
    }
    if (!complete) {
        ReleaseBuffers();
        return E_POINTER;
    }
    return S_OK;
}

// The on/off state goes first. With a mode word of 0 the driver is told 0 and gets no buffers, and
// the result is that of the one call.
HRESULT CAdvCIHDR::ConfigureDriverSession()
{
    const bool enabled = ModeWordOf(config_) != 0;
    CpSessionState state = {enabled ? 1u : 0u, 0, 0, 0};
    HRESULT hr = SendCpSession(driver_, kCpSessionState, &state, sizeof(state));
    if (FAILED(hr) || !enabled)
        return hr;
    CpSessionInputs inputs = {format_.frameBytes, format_.width, format_.height, format_.strideField, 3, 0, {}};
    for (uint32_t i = 0; i < 3; ++i) {
        // The driver is given the allocator's full record, found again by host address, not the
        // bare pointer.
        const IspBufferRecord* record =
            cp_->Acc()->FindBuffer(reinterpret_cast<void*>(static_cast<uintptr_t>(input_.frames[i].address)));
        if (record == nullptr)
            return E_POINTER;
        inputs.buffers[i] = *record;
    }
    return SendCpSession(driver_, kCpSessionInputBuffers, &inputs, sizeof(inputs));
}

HRESULT CAdvCIHDR::ReleaseBuffers()
{
    CAccAPI* acc = cp_ != nullptr ? cp_->Acc() : nullptr;
    const CpLibrary* library = cp_ != nullptr ? cp_->Library() : nullptr;
    if (acc == nullptr || library == nullptr)
        return E_POINTER;
    // Small images are freed through the pointers kept beside the frame sets, since input_.small
    // holds only copies of the descriptors. Clearing everything afterwards makes a second call
    // find nothing to free.
    for (uint32_t i = 0; i < 3; ++i) {
        if (input_.frames[i].address != 0)
            acc->FreeBuffer(reinterpret_cast<void*>(static_cast<uintptr_t>(input_.frames[i].address)));
        if (inputSmall_[i] != nullptr)
            library->freeSmallImage(inputSmall_[i]);
        inputSmall_[i] = nullptr;
    }
    if (outputSmall_ != nullptr)
        library->freeSmallImage(outputSmall_);
    outputSmall_ = nullptr;
    // Only the host buffer is freed as output; an address taken from the driver in Process is not.
    if (hostOutput_ != nullptr)
        acc->FreeBuffer(hostOutput_);
    hostOutput_ = nullptr;
    input_ = {};
    output_ = {};
    return S_OK;
}

void CAdvCIHDR::DumpSources()
{
    if ((ModeWordOf(config_) & kDumpSourcesBit) != 0 || dumpSources_ != 0) {
        // One number is taken for the whole set, so the three files of a still share it, as in
        // HDR_1920x1080_0007_0.nv12 to HDR_1920x1080_0007_2.nv12.
        const uint32_t number = TakeDumpNumber();
        for (uint32_t i = 0; i < 3; ++i) {
            if (input_.frames[i].address == 0)
                continue;
            wchar_t name[96];
            swprintf(name, 96, L"HDR_%ux%u_%04u_%u.nv12", format_.width, format_.height, number, i);
            wchar_t path[MAX_PATH];
            if (DumpPath(name, path))
                WriteBufferToFile(path,
                                  reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(input_.frames[i].address)),
                                  format_.frameBytes);
        }
    }
    if (debugSources_ != 0)
        for (uint32_t i = 0; i < 3; ++i)
            if (input_.frames[i].address != 0)
                DumpHdrSourceFrame(i, int32_t(format_.frameBytes),
                                   reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(input_.frames[i].address)));
}

HRESULT CAdvCIHDR::Process(const qv_oxa_gbce_results* curves)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (cp_ == nullptr)
        return E_POINTER;
    const CpLibrary* library = cp_->Library();
    CAccAPI* acc = cp_->Acc();
    HRESULT hr = E_FAIL;
    IspBufferRecord* registered = nullptr;
    void* imageA = nullptr;
    void* imageB = nullptr;
    // Only a prepared capture has buffers the driver filled.
    if (prepared_ != 0 && library != nullptr && acc != nullptr) {
        IspBufferRecord out = {};
        // The driver names the buffer that is to receive the result; the record is needed again
        // when the merged frame is returned.
        hr = SendCpSession(driver_, kCpSessionGetOutput, &out, sizeof(out));
        if (SUCCEEDED(hr)) {
            const bool yuy2 = format_.streamFormat == kStreamFormatYuy2;
            if (yuy2) {
                output_.frames[0].address = reinterpret_cast<uintptr_t>(hostOutput_);
            } else {
                registered = RegisterOutput(acc, out, &hr);
                output_.frames[0].address = HostAddressOf(out);
            }
            if (SUCCEEDED(hr)) {
                // Dumped ahead of the merge, so the files hold the frames as the driver delivered
                // them.
                DumpSources();
                // Two scratch images, one full size and one small, serve MakeSmallImages for all
                // three inputs and are handed to EndCapture below.
                imageA = library->createImage(format_.width, format_.height, 4);
                imageB = library->createImage(kCpSmallWidth, kCpSmallHeight, 4);
                hr = imageA != nullptr && imageB != nullptr ? S_OK : E_POINTER;
            }
            if (SUCCEEDED(hr)) {
                MakeSmallImages(library, input_, 3, imageA, imageB);
                // The merge runs first, as its result is an argument of the call that returns the
                // frame to the driver.
                hr = ReturnMergedFrame(driver_, acc, cp_->HdrMerge(&input_, &output_, curves), input_, output_, out, yuy2);
            }
        }
    }
    // Reached on success and failure alike, so each trigger ends with the capture closed and the
    // state idle.
    EndCapture(driver_, acc, library, registered, imageA, imageB);
    ReleaseBuffers();
    cp_->CloseHdrSession();
    prepared_ = 0;
    return hr;
}

}  // namespace Features
