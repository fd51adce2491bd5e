/*
 * Keeps a low-light session of three input frames and one output open between a capture mode
 * change and the merge. OnCaptureModeChange builds it from format_ and config_, so SetMediaType
 * and SetUllConfig belong before it; Process fetches the driver's output buffer, converts YUY2
 * inputs to NV12, merges and closes the session. buffersAllocated_ says that there are pieces to
 * free, ready_ that the whole chain succeeded, and allocated_ which format the buffers fit. The
 * private helpers take no lock and count on the caller's.
 */
#include "features/low_light/ull_still.h"

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "base/camera_defs.h"
#include "plugin/pixel/pixel.h"

namespace Features {

namespace {

// These flags are read once at construction, so a later change reaches only a new object.
constexpr uint32_t kDisabledFlag = 2;      // PluginDebugFlags
constexpr uint32_t kDebugBit2Flag = 4;     // PluginDebugFlags
constexpr uint32_t kDumpFramesFlag = 128;  // PluginDumpFlags

// Descriptors carry addresses as 64-bit integers; going through uintptr_t fits them to the pointer
// size of the build, and 0 becomes null.
uint8_t* At(uint64_t address)
{
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(address));
}

}  // namespace

// Neither the driver nor cp is reference counted here, so both must outlive the object, whose
// destructor may still close a session through cp_.
CAdvCIULL::CAdvCIULL(IKsControl* driver, CAdvCICP* cp, void* engine)
    : driver_(driver), engine_(engine), cp_(cp), ullDisabled_(FlagSet(L"PluginDebugFlags", kDisabledFlag)),
      debugBit2_(FlagSet(L"PluginDebugFlags", kDebugBit2Flag)),
      dumpFrames_(FlagSet(L"PluginDumpFlags", kDumpFramesFlag))
{
}

CAdvCIULL::~CAdvCIULL()
{
    if (cp_ != nullptr && (buffersAllocated_ != 0 || cp_->UllOpen()))
        ReleaseSession();
}

uint32_t CAdvCIULL::ModeWord() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ModeWordOf(config_);
}

// Bits 0 and 1 both count as active, while ArmCapture insists on bit 0: a mode word of 2 is active
// but cannot be armed.
bool CAdvCIULL::Active() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ullDisabled_ == 0 && (ModeWordOf(config_) & 3u) != 0;
}

bool CAdvCIULL::Armed() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return armed_ != 0;
}

bool CAdvCIULL::RestartPending() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return restartPending_ != 0;
}

bool CAdvCIULL::Ready() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ready_ != 0;
}

StillFormat CAdvCIULL::Format() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return format_;
}

HRESULT CAdvCIULL::SetMediaType(REFGUID pinCategory, IMFMediaType* type)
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
    // This is a reference to format_, not a copy, so the comparisons below must finish before the
    // new values are assigned.
    const StillFormat& old = format_;
    const bool known = old.width != 0 && old.height != 0;
    // Cross-multiplying compares the ratios without division. Going from 1920 x 1080 to 1280 x 720
    // gives 1382400 on both sides, so the aspect is the same; going to 640 x 480 gives 921600
    // against 691200.
    const bool sameAspect = uint64_t(old.width) * m.height == uint64_t(old.height) * m.width;
    const bool changed =
        old.streamFormat != m.streamFormat || old.stride != m.stride || old.width != m.width || old.height != m.height;
    // The first format has nothing to restart, and a restart already pending has released its
    // session.
    if (restartPending_ == 0 && known && sameAspect && changed) {
        // Set before NotifyDriver, which sends this value to the driver along with the closed
        // state. It stays set until the next non-zero capture mode.
        restartPending_ = (ModeWordOf(config_) & 3u) != 0 ? 1 : 0;
        if (restartPending_ != 0) {
            NotifyDriver(false);
            ReleaseSession();
        }
    }
    const bool yuy2 = m.streamFormat == kStreamFormatYuy2;
    format_.stride = m.stride;
    format_.width = m.width;
    format_.height = m.height;
    format_.streamFormat = m.streamFormat;
    // This is the size of a frame as the driver delivers it: at 1920 x 1080, 4147200 bytes for
    // YUY2 and 3110400 for NV12. The merge buffers are NV12 in both cases and are sized
    // separately.
    format_.frameBytes =
        yuy2 ? uint32_t(uint64_t(m.width) * m.height * 2) : uint32_t(uint64_t(m.width) * m.height * 3 / 2);
    format_.formatField = yuy2 ? kCpFormatYuy2 : kCpFormatNv12;
    format_.strideField = m.stride;
    format_.reserved = 0;
    return S_OK;
}

// The tuning pointer is stored on each call and its data is not copied. The configuration is
// replaced only when its mode word differs; a change in the other bytes alone is not taken over.
void CAdvCIULL::SetUllConfig(const uint8_t (&config)[16], const qv_binary_data* tuning)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    tuning_ = tuning;
    if (ModeWordOf(config) != ModeWordOf(config_))
        std::memcpy(config_, config, sizeof(config_));
}

// Mode 0 closes the session. Another mode builds it step by step, and a failure at any step undoes
// the earlier ones and returns that step's error.
HRESULT CAdvCIULL::OnCaptureModeChange(uint32_t mode, const qv_binary_data* tuning)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (cp_ == nullptr)
        return E_POINTER;
    if (mode == 0) {
        ReleaseSession();
        return S_OK;
    }
    // A second notification starts over instead of overwriting the buffers it registered.
    if (buffersAllocated_ != 0 || cp_->UllOpen())
        ReleaseSession();
    // The library is loaded for the NV12 size even for YUY2 stills, because the merge works on
    // converted frames.
    const uint32_t nv12Bytes = uint32_t(uint64_t(format_.width) * format_.height * 3 / 2);
    HRESULT hr = cp_->Load(nv12Bytes, 1);
    if (SUCCEEDED(hr))
        hr = cp_->OpenUllSession(format_.width, format_.height, tuning, 1);
    // Cleared before NotifyDriver, so the opening message no longer reports a restart.
    restartPending_ = 0;
    if (SUCCEEDED(hr))
        hr = AllocateBuffers();
    if (SUCCEEDED(hr))
        hr = NotifyDriver(true);
    if (SUCCEEDED(hr))
        hr = ConfigureDriverSession();
    if (SUCCEEDED(hr))
        ready_ = 1;
    else
        ReleaseSession();
    return hr;
}

// Arming needs mode bit 0 and is refused while the disable flag is set. Process clears it again,
// whatever its result.
HRESULT CAdvCIULL::ArmCapture()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (ullDisabled_ != 0 || (ModeWordOf(config_) & 1u) == 0)
        return E_FAIL;
    armed_ = 1;
    return S_OK;
}

HRESULT CAdvCIULL::AllocateBuffers()
{
    CAccAPI* acc = cp_->Acc();
    const CpLibrary* library = cp_->Library();
    if (acc == nullptr || library == nullptr)
        return E_POINTER;
    const bool yuy2 = format_.streamFormat == kStreamFormatYuy2;
    const uint32_t nv12Bytes = uint32_t(uint64_t(format_.width) * format_.height * 3 / 2);
    // The merge buffers are NV12, with one luma byte per pixel, so a YUY2 stride of 3840 gives
    // 1920 here; an NV12 stride is used as it is.
    const uint32_t stride = yuy2 ? format_.stride / 2 : format_.strideField;
    input_ = {};
    output_ = {};
    input_.count = 3;
    // From here on every piece is recorded as it is made, so ReleaseBuffers frees exactly those.
    buffersAllocated_ = 1;
    bool complete = true;
    for (uint32_t i = 0; i < 3 && complete; ++i) {
        input_.frames[i] = {0, nv12Bytes, format_.width, format_.height, kCpFormatNv12, stride, 0};
        IspBufferRecord* record = acc->AllocRegistered(nv12Bytes, 1);
        if (record != nullptr)
            input_.frames[i].address = HostAddressOf(*record);
        inputSmall_[i] = library->createSmallImage(kCpSmallWidth, kCpSmallHeight, 0);
        if (inputSmall_[i] != nullptr)
            input_.small[i] = *inputSmall_[i];
        // The address and small image are already recorded at this point, so a failure here leaves
        // them for ReleaseBuffers.
        complete = record != nullptr && input_.frames[i].address != 0 && inputSmall_[i] != nullptr;
        // For YUY2 each input gets a second buffer at the driver's size, and Process converts from
        // it into the NV12 one.
        if (complete && yuy2) {
            void* host = nullptr;
            complete = SUCCEEDED(acc->AllocBuffer(&host, format_.frameBytes));
            yuy2_[i] = {reinterpret_cast<uintptr_t>(host),
                        format_.frameBytes,
                        format_.width,
                        format_.height,
                        format_.formatField,
                        format_.stride,
                        0};
        }
    }
    if (complete) {
        output_.frames[0] = {0, nv12Bytes, format_.width, format_.height, kCpFormatNv12, stride, 0};
        output_.count = 1;
        // YUY2 stills need an NV12 target of their own for the merge. For NV12 the address stays 0
        // until Process fills in the driver's output buffer.
        if (yuy2) {
            complete = SUCCEEDED(acc->AllocBuffer(&hostOutput_, nv12Bytes));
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
    // Noted only once everything exists; Process compares it with format_ before touching the
    // buffers.
    allocated_ = format_;
    return S_OK;
}

// Every buffer the allocation made goes back, the YUY2 host buffers with them.
HRESULT CAdvCIULL::ReleaseBuffers()
{
    CAccAPI* acc = cp_ != nullptr ? cp_->Acc() : nullptr;
    const CpLibrary* library = cp_ != nullptr ? cp_->Library() : nullptr;
    // Without allocator or library nothing is freed and buffersAllocated_ keeps its value.
    if (acc == nullptr || library == nullptr)
        return E_POINTER;
    for (uint32_t i = 0; i < 3; ++i) {
        if (input_.frames[i].address != 0)
            acc->FreeBuffer(At(input_.frames[i].address));
        if (yuy2_[i].address != 0)
            acc->FreeBuffer(At(yuy2_[i].address));
        if (inputSmall_[i] != nullptr)
            library->freeSmallImage(inputSmall_[i]);
        inputSmall_[i] = nullptr;
        yuy2_[i] = {};
    }
    if (outputSmall_ != nullptr)
        library->freeSmallImage(outputSmall_);
    outputSmall_ = nullptr;
    if (hostOutput_ != nullptr)
        acc->FreeBuffer(hostOutput_);
    hostOutput_ = nullptr;
    input_ = {};
    output_ = {};
    // A zeroed format no longer matches a real one, so Process refuses to merge after a release.
    allocated_ = {};
    buffersAllocated_ = 0;
    return S_OK;
}

// Enabled is sent as 1 only when opening, with a non-zero mode word and the disable flag clear; in
// the other cases the driver gets 0.
HRESULT CAdvCIULL::NotifyDriver(bool open)
{
    const uint32_t enabled = ullDisabled_ == 0 && ModeWordOf(config_) != 0 && open ? 1 : 0;
    CpSessionState state = {enabled, restartPending_, 0, 1};
    return SendCpSession(driver_, kCpSessionState, &state, sizeof(state));
}

// When the feature is off this succeeds without sending anything, so the session still counts as
// ready.
HRESULT CAdvCIULL::ConfigureDriverSession()
{
    if (ullDisabled_ != 0 || ModeWordOf(config_) == 0)
        return S_OK;
    const bool yuy2 = format_.streamFormat == kStreamFormatYuy2;
    CpSessionInputs inputs = {format_.frameBytes, format_.width, format_.height, format_.strideField, 3, 0, {}};
    for (uint32_t i = 0; i < 3; ++i) {
        // The driver must write where its own format fits: into the YUY2 host buffers, or straight
        // into the merge inputs for NV12. The size and stride sent above describe that same
        // format.
        const uint64_t address = yuy2 ? yuy2_[i].address : input_.frames[i].address;
        const IspBufferRecord* record = cp_->Acc()->FindBuffer(At(address));
        if (record == nullptr)
            return E_POINTER;
        inputs.buffers[i] = *record;
    }
    return SendCpSession(driver_, kCpSessionInputBuffers, &inputs, sizeof(inputs));
}

// Buffers go first, while the session is still open, and the close call is made even if no buffers
// exist. restartPending_ is left alone, because SetMediaType sets it just before calling here.
void CAdvCIULL::ReleaseSession()
{
    if (buffersAllocated_ != 0)
        ReleaseBuffers();
    if (cp_ != nullptr)
        cp_->CloseUllSession(1, 1);
    ready_ = 0;
}

// Each call takes a new number, so the three frames of one still get separate file names.
void CAdvCIULL::DumpFrame(const uint8_t* data, uint32_t size, const wchar_t* extension)
{
    wchar_t name[96];
    swprintf(name, 96, L"ULL_%ux%u_%04u.%ls", format_.width, format_.height, TakeDumpNumber(), extension);
    wchar_t path[MAX_PATH];
    if (DumpPath(name, path))
        WriteBufferToFile(path, data, size);
}

// Merges only with a ready session whose buffers match the current format. Whichever way it goes,
// the session is released and the armed mark cleared, so the next still needs a new capture mode
// notification.
HRESULT CAdvCIULL::Process(const uint32_t (&exposure)[7])
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (cp_ == nullptr)
        return E_POINTER;
    const CpLibrary* library = cp_->Library();
    CAccAPI* acc = cp_->Acc();
    IspBufferRecord* registered = nullptr;
    void* imageA = nullptr;
    void* imageB = nullptr;
    HRESULT hr = E_FAIL;
    // Buffers made for another still format would be written past their end.
    const bool fits = allocated_.width == format_.width && allocated_.height == format_.height &&
                      allocated_.stride == format_.stride && allocated_.streamFormat == format_.streamFormat;
    if (ready_ != 0 && buffersAllocated_ != 0 && fits && library != nullptr && acc != nullptr) {
        IspBufferRecord out = {};
        // The driver supplies the record of the buffer for the result; for NV12 the merge writes
        // into it directly, for YUY2 into hostOutput_.
        hr = SendCpSession(driver_, kCpSessionGetOutput, &out, sizeof(out));
        const bool yuy2 = format_.streamFormat == kStreamFormatYuy2;
        if (SUCCEEDED(hr) && yuy2) {
            if (hostOutput_ == nullptr)
                hr = E_POINTER;
            output_.frames[0].address = reinterpret_cast<uintptr_t>(hostOutput_);
            // The loop ends at the first frame that fails, so a partly converted set never reaches
            // the merge. The dump comes before the conversion and shows the YUY2 data as
            // delivered.
            for (uint32_t i = 0; i < 3 && SUCCEEDED(hr); ++i) {
                if (dumpFrames_ != 0)
                    DumpFrame(At(yuy2_[i].address), yuy2_[i].size, L"yuy2");
                const CpFrameDescriptor& in = input_.frames[i];
                // The last two arguments pair each address with its allocated size, giving the
                // converter the extent of both buffers besides the strides.
                const PixelResult converted = ConvertYuy2ToNv12(
                    At(in.address), int32_t(in.stride), At(yuy2_[i].address), int32_t(yuy2_[i].stride), in.width,
                    in.height, {At(in.address), in.size}, {At(yuy2_[i].address), yuy2_[i].size});
                if (converted != kPixelOk)
                    hr = E_FAIL;
            }
        } else if (SUCCEEDED(hr)) {
            // Registration reports through hr, and the returned pointer is kept for EndCapture at
            // the end.
            registered = RegisterOutput(acc, out, &hr);
            output_.frames[0].address = HostAddressOf(out);
            if (SUCCEEDED(hr) && dumpFrames_ != 0)
                for (uint32_t i = 0; i < 3; ++i)
                    DumpFrame(At(input_.frames[i].address), input_.frames[i].size, L"nv12");
        }
        if (SUCCEEDED(hr)) {
            imageA = library->createImage(format_.width, format_.height, 4);
            imageB = library->createImage(kCpSmallWidth, kCpSmallHeight, 4);
            hr = imageA != nullptr && imageB != nullptr ? S_OK : E_POINTER;
        }
        if (SUCCEEDED(hr)) {
            MakeSmallImages(library, input_, 3, imageA, imageB);
            // UllMerge is evaluated first and its result passed on, together with the driver's
            // record and the YUY2 flag, to the call that returns the frame.
            hr = ReturnMergedFrame(driver_, acc, cp_->UllMerge(&input_, &output_, exposure), input_, output_, out, yuy2);
        }
    }
    // Runs after failures too, with whatever was made so far, and before ReleaseSession, which
    // frees the inputs and closes the session.
    EndCapture(driver_, acc, library, registered, imageA, imageB);
    ReleaseSession();
    armed_ = 0;
    return hr;
}

}  // namespace Features
