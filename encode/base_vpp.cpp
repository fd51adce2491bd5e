/*
 * Converts video frames between NV12 and YUY2 and between sizes through a hardware session on a
 * D3D11 device. Init builds the session, device, allocator table and processor, around either the
 * caller's device or one of its own, and only the latter comes with its own surfaces. Process then
 * takes each side as a texture, which is handed over directly, or as a memory buffer, which is
 * copied through a locked surface before or after the run. Memory input on a caller's device makes
 * Process tear everything down and set it up again on its own device. Init, Close and Process hold
 * one critical section, and they call each other while holding it.
 */
#include "encode/base_vpp.h"

#include <mfidl.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "encode/d3d11_video_device.h"
#include "base/trace.h"

using Microsoft::WRL::ComPtr;

namespace {

constexpr vmqIMPL kHardwareOnD3D11 = VMQ_IMPL_HARDWARE | VMQ_IMPL_VIA_D3D11;
// Bounds the resubmissions in RunFrame; waits for a busy device are not counted.
constexpr uint32_t kRunAttempts = 10;
constexpr uint32_t kSyncWaitMs = 60000;
constexpr uint32_t kMaxDimension = 0xFFF0;  // the largest that rounds up to 16 within 16 bits

bool IsVppFourCC(uint32_t fourcc) { return fourcc == VMQ_FOURCC_NV12 || fourcc == VMQ_FOURCC_YUY2; }

// 1080 becomes 1088. Above kMaxDimension the result would be 65536, which the 16-bit cast turns
// into 0.
uint16_t RoundUp16(uint32_t v) { return uint16_t((v + 15u) & ~15u); }

// The crop carries the true picture size and Width and Height the size aligned to 16, so 1920 x
// 1080 is described as 1920 x 1088 with a crop height of 1080. Both sides get the same frame rate,
// so no rate conversion is requested.
void Describe(vmqFrameInfo& d, uint32_t fourcc, uint32_t cropWidth, uint32_t cropHeight)
{
    d.FourCC = fourcc;
    d.CropX = 0;
    d.CropY = 0;
    d.CropW = uint16_t(cropWidth);
    d.CropH = uint16_t(cropHeight);
    d.Width = RoundUp16(cropWidth);
    d.Height = RoundUp16(cropHeight);
    d.FrameRateExtN = 30;
    d.FrameRateExtD = 1;
    d.PicStruct = VMQ_PICSTRUCT_PROGRESSIVE;
    d.ChromaFormat = VMQ_CHROMAFORMAT_YUV420;
}

// A surface whose Locked count is non-zero is still in use by the library. An empty pool,
// including a null array with count 0, gives nullptr.
vmqFrameSurface* FirstFree(vmqFrameSurface* surfaces, uint16_t count)
{
    for (uint16_t i = 0; i < count; ++i)
        if (surfaces[i].Data.Locked == 0)
            return &surfaces[i];
    return nullptr;
}

// For NV12 this holds for both planes, since the interleaved chroma row is as many bytes long as
// the luma row. YUY2 packs two bytes per pixel, so 1920 pixels take 3840.
uint64_t RowBytes(uint32_t fourcc, uint64_t width) { return fourcc == VMQ_FOURCC_YUY2 ? 2 * width : width; }

}  // namespace

// A critical section can be entered again by the thread that owns it. Init relies on this when it
// calls Close after a failure, and so does Process when it calls both.
CBaseVpp::CBaseVpp() { InitializeCriticalSection(&lock_); }

CBaseVpp::~CBaseVpp()
{
    // Has to precede the deletion, because Close enters the critical section.
    Close();
    DeleteCriticalSection(&lock_);
}

HRESULT CBaseVpp::Init(ID3D11Device* device, const VppFrameInfo& info)
{
    Lock guard(lock_);
    // A second Init keeps the existing set-up and ignores the new info; Close has to come first
    // for a change to take effect.
    if (initialised_)
        return S_OK;
    const bool quarter = info.angle == 90 || info.angle == 270;
    if (info.inputWidth == 0 || info.inputHeight == 0 || info.outputWidth == 0 || info.outputHeight == 0 ||
        info.inputWidth > kMaxDimension || info.inputHeight > kMaxDimension || info.outputWidth > kMaxDimension ||
        info.outputHeight > kMaxDimension || !IsVppFourCC(info.inputFourCC) || !IsVppFourCC(info.outputFourCC) ||
        (info.angle != 0 && info.angle != 180 && !quarter))
        return E_INVALIDARG;

    HRESULT hr = S_OK;
    vmqVersion version = {};
    version.Major = 1;
    version.Minor = 0;
    if (session_.Init(kHardwareOnD3D11, &version) < 0) {
        hr = E_FAIL;
    } else if (device) {
        // The ComPtr takes its own reference, so the device lives at least until Close.
        device_ = device;
        callersDevice_ = true;
        ownTable_ = new (std::nothrow) vmqFrameAllocator{};
        if (!ownTable_) {
            hr = E_POINTER;
        } else {
            ownTable_->Alloc = UnsupportedCallback<vmqFrameAllocRequest*, vmqFrameAllocResponse*>;
            ownTable_->Lock = UnsupportedCallback<vmqMemId, vmqFrameData*>;
            ownTable_->Unlock = UnsupportedCallback<vmqMemId, vmqFrameData*>;
            // The one slot with a pass-through callback: in this mode the frames are the caller's
            // textures, and Process stores the texture pointer itself as the MemId.
            ownTable_->GetHDL = PassThroughHandleCallback;
            ownTable_->Free = UnsupportedCallback<vmqFrameAllocResponse*>;
            allocator_ = ownTable_;
        }
    } else {
        hr = CreateD3D11VideoDevice(device_.ReleaseAndGetAddressOf());
        if (SUCCEEDED(hr)) {
            frameAllocator_ = new (std::nothrow) D3D11FrameAllocator;
            if (!frameAllocator_) {
                hr = E_POINTER;
            } else {
                D3D11AllocatorParams params(device_.Get(), 1);
                if (frameAllocator_->Init(&params) != VMQ_ERR_NONE)
                    hr = E_FAIL;
                else
                    allocator_ = frameAllocator_->Table();
            }
        }
    }
    // The session gets its device and allocator before the processor is created, queried or
    // initialised on it.
    if (SUCCEEDED(hr) && (session_.SetHandle(VMQ_HANDLE_D3D11_DEVICE, device_.Get()) < 0 ||
                          session_.SetFrameAllocator(allocator_) < 0))
        hr = E_FAIL;

    if (SUCCEEDED(hr)) {
        params_.AsyncDepth = 1;
        Describe(params_.vpp.In, info.inputFourCC, info.inputWidth, info.inputHeight);
        // A quarter turn takes its output size from the input with the sides swapped: 1920 x 1080
        // gives 1080 x 1920. The requested output size is still validated above but not used.
        if (quarter)
            Describe(params_.vpp.Out, info.outputFourCC, info.inputHeight, info.inputWidth);
        else
            Describe(params_.vpp.Out, info.outputFourCC, info.outputWidth, info.outputHeight);
        dxgiInput_ = vmqFrameSurface{};
        // The descriptions stay fixed for the life of the set-up; for a texture frame Process only
        // fills in the MemId.
        dxgiInput_.Info = params_.vpp.In;
        dxgiOutput_ = vmqFrameSurface{};
        dxgiOutput_.Info = params_.vpp.Out;
        params_.IOPattern = VMQ_IOPATTERN_IN_VIDEO_MEMORY | VMQ_IOPATTERN_OUT_VIDEO_MEMORY;
        vpp_.reset(new (std::nothrow) VMQVideoVPP(session_));
        if (!vpp_)
            hr = E_POINTER;
    }
    // Comes between creating the processor and initialising it, since QueryIOSurf needs the object
    // and the parameters. With a caller's device there are no own surfaces.
    if (SUCCEEDED(hr) && !callersDevice_)
        hr = MakeOwnSurfaces();
    if (SUCCEEDED(hr) && vpp_->Init(&params_) < 0)
        hr = E_FAIL;
    if (FAILED(hr)) {
        Close();
        return hr;
    }
    initialised_ = true;
    // Kept so that Process can repeat the set-up without the caller's device.
    info_ = info;
    return S_OK;
}

// Asks the processor how many surfaces each side needs, allocates the frames and ties one surface
// header to each frame id. Either both pools exist afterwards or neither does.
HRESULT CBaseVpp::MakeOwnSurfaces()
{
    if (!frameAllocator_ || !vpp_)
        return E_POINTER;
    vmqFrameAllocRequest requests[2] = {};
    HRESULT hr = S_OK;
    if (vpp_->QueryIOSurf(&params_, requests) < 0)
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        requests[0].Type |= VMQ_MEMTYPE_CALLER_INPUT;
        requests[1].Type |= VMQ_MEMTYPE_CALLER_OUTPUT;
        if (frameAllocator_->AllocateFrames(&requests[0], &inputResponse_) != VMQ_ERR_NONE ||
            frameAllocator_->AllocateFrames(&requests[1], &outputResponse_) != VMQ_ERR_NONE)
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr)) {
        // The trailing parentheses zero the headers, so each surface starts with a Locked count of
        // 0 and FirstFree can pick it.
        ownInputs_.reset(new (std::nothrow) vmqFrameSurface[inputResponse_.NumFrameActual]());
        ownOutputs_.reset(new (std::nothrow) vmqFrameSurface[outputResponse_.NumFrameActual]());
        if (!ownInputs_ || !ownOutputs_)
            hr = E_POINTER;
    }
    if (FAILED(hr)) {
        FreeOwnSurfaces();
        return hr;
    }
    // The counts are set only once both arrays exist, so a non-zero count implies a valid array.
    ownInputCount_ = inputResponse_.NumFrameActual;
    ownOutputCount_ = outputResponse_.NumFrameActual;
    for (uint16_t i = 0; i < ownInputCount_; ++i) {
        ownInputs_[i].Info = params_.vpp.In;
        ownInputs_[i].Data.MemId = inputResponse_.mids[i];
    }
    for (uint16_t i = 0; i < ownOutputCount_; ++i) {
        ownOutputs_[i].Info = params_.vpp.Out;
        ownOutputs_[i].Data.MemId = outputResponse_.mids[i];
    }
    return S_OK;
}

// Needs frameAllocator_ alive to give the frames back, which is why Close calls it before deleting
// the allocator. Resetting the responses makes a repeated call harmless.
void CBaseVpp::FreeOwnSurfaces()
{
    ownInputs_.reset();
    ownOutputs_.reset();
    ownInputCount_ = 0;
    ownOutputCount_ = 0;
    if (frameAllocator_) {
        if (inputResponse_.mids)
            frameAllocator_->ReleaseFrames(&inputResponse_);
        if (outputResponse_.mids)
            frameAllocator_->ReleaseFrames(&outputResponse_);
    }
    inputResponse_ = vmqFrameAllocResponse{};
    outputResponse_ = vmqFrameAllocResponse{};
}

// Releases whatever a set-up made, also after a set-up that failed half-way.
void CBaseVpp::Close()
{
    Lock guard(lock_);
    // The processor goes first, while the surfaces and the allocator it works with still exist.
    if (vpp_) {
        vpp_->Close();
        vpp_.reset();
    }
    delete ownTable_;
    ownTable_ = nullptr;
    FreeOwnSurfaces();
    if (frameAllocator_) {
        frameAllocator_->Close();
        delete frameAllocator_;
        frameAllocator_ = nullptr;
    }
    // Not deleted, because it only points at ownTable_ or at the table inside frameAllocator_,
    // both gone by now.
    allocator_ = nullptr;
    // A null session handle means there is nothing to close, as when Init never ran.
    if (static_cast<vmqSession>(session_))
        session_.Close();
    device_.Reset();
    initialised_ = false;
    callersDevice_ = false;
}

// Direction 0 copies the buffer into the surface, 1 the surface into the buffer, and mode has to
// match: kLockWrite for 0, kLockRead for 1. Lock fills in the plane pointers and pitch that
// CopyBuffer then reads.
HRESULT CBaseVpp::CopyThroughLock(vmqFrameSurface* surface, uint8_t* buffer, uint32_t length, uint32_t direction,
                                  uint32_t fourcc, uint8_t mode)
{
    // Lock and Unlock get the same tagged id, built from this local pair, so both calls belong
    // inside this function.
    VmqTaggedMemId pair = {ResolveMemId(surface->Data.MemId, nullptr), mode};
    const vmqMemId tagged = TagMemId(&pair);
    if (allocator_->Lock(allocator_->pthis, tagged, &surface->Data) != VMQ_ERR_NONE)
        return E_FAIL;
    HRESULT hr = CopyBuffer(surface, buffer, length, direction, fourcc);
    // Runs even when the copy failed, so the surface does not stay locked. A failing unlock
    // replaces the result of the copy.
    if (allocator_->Unlock(allocator_->pthis, tagged, &surface->Data) != VMQ_ERR_NONE)
        return E_FAIL;
    return hr;
}

HRESULT CBaseVpp::RunFrame(vmqFrameSurface* input, vmqFrameSurface* output)
{
    vmqStatus st = VMQ_ERR_UNKNOWN;
    for (uint32_t attempt = 0; attempt < kRunAttempts; ++attempt) {
        vmqSyncPoint sync = nullptr;
        // A busy device took no work, so the same frame is offered again after a millisecond.
        while ((st = vpp_->RunFrameVPPAsync(input, output, nullptr, &sync)) == VMQ_WRN_DEVICE_BUSY)
            Sleep(1);
        if (st < 0)
            break;
        st = session_.SyncOperation(sync, kSyncWaitMs);
        // Zero means done and a negative status is an error. A positive one, such as a wait that
        // ran out, submits the frame again; if the last attempt still ends that way, the result is
        // E_FAIL.
        if (st <= 0)
            break;
    }
    return st == VMQ_ERR_NONE ? S_OK : E_FAIL;
}

HRESULT CBaseVpp::Process(IMFMediaBuffer* input, IMFMediaBuffer* output)
{
    Lock guard(lock_);
    if (!initialised_)
        return E_FAIL;
    if (!input || !output)
        return E_POINTER;
    ComPtr<IMFDXGIBuffer> inputDxgi, outputDxgi;
    // The results are ignored on purpose: a buffer that is not backed by a texture leaves its
    // pointer null, and that null selects the memory path below.
    input->QueryInterface(IID_PPV_ARGS(&inputDxgi));
    output->QueryInterface(IID_PPV_ARGS(&outputDxgi));
    Trace::Write(Trace::kVerbose, 0, "VPP: frame %s to %s", inputDxgi ? "texture" : "memory",
                 outputDxgi ? "texture" : "memory");

    ComPtr<ID3D11Texture2D> inputTexture, outputTexture;
    BYTE* inputBytes = nullptr;
    BYTE* outputBytes = nullptr;
    DWORD inputLength = 0, outputCapacity = 0;
    bool inputLocked = false, outputLocked = false;
    vmqFrameSurface* in = nullptr;
    vmqFrameSurface* out = nullptr;
    HRESULT hr = S_OK;

    if (inputDxgi) {
        hr = inputDxgi->GetResource(IID_PPV_ARGS(&inputTexture));
        if (SUCCEEDED(hr)) {
            // inputTexture holds a reference until Process returns, so the raw pointer stays valid
            // until RunFrame has synchronised.
            dxgiInput_.Data.MemId = inputTexture.Get();
            in = &dxgiInput_;
        }
    } else {
        if (callersDevice_) {
            // Memory frames need surfaces of the processor's own; the move is for good.
            const VppFrameInfo info = info_;
            Close();
            // After a failure here initialised_ stays false, so later frames are refused until
            // Init succeeds again.
            if (FAILED(Init(nullptr, info))) {
                Close();
                return E_FAIL;
            }
        }
        in = FirstFree(ownInputs_.get(), ownInputCount_);
        if (!in)
            hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            hr = input->Lock(&inputBytes, nullptr, &inputLength);
            inputLocked = SUCCEEDED(hr);
        }
        if (SUCCEEDED(hr) && !allocator_)
            hr = E_POINTER;
        if (SUCCEEDED(hr))
            hr = CopyThroughLock(in, inputBytes, inputLength, 0, info_.inputFourCC, kLockWrite);
    }

    if (SUCCEEDED(hr)) {
        if (outputDxgi) {
            hr = outputDxgi->GetResource(IID_PPV_ARGS(&outputTexture));
            if (SUCCEEDED(hr)) {
                dxgiOutput_.Data.MemId = outputTexture.Get();
                out = &dxgiOutput_;
            }
        } else {
            // These surfaces exist only when the device is the processor's own. Otherwise the pool
            // is empty and a memory output ends in E_FAIL.
            out = FirstFree(ownOutputs_.get(), ownOutputCount_);
            if (!out)
                hr = E_FAIL;
            if (SUCCEEDED(hr)) {
                // The frame is written into the whole buffer, whatever it held before.
                DWORD current = 0;
                hr = output->Lock(&outputBytes, &outputCapacity, &current);
                outputLocked = SUCCEEDED(hr);
            }
        }
    }

    if (SUCCEEDED(hr))
        hr = RunFrame(in, out);
    // The surface holds the picture only after RunFrame has waited for it, so memory output is
    // copied last, while the buffer is still locked.
    if (SUCCEEDED(hr) && !outputDxgi) {
        if (!allocator_)
            hr = E_POINTER;
        else
            hr = CopyThroughLock(out, outputBytes, outputCapacity, 1, info_.outputFourCC, kLockRead);
    }

    // The flags record which locks succeeded, so each failure path after a lock still releases
    // exactly what it took.
    if (inputLocked)
        input->Unlock();
    if (outputLocked)
        output->Unlock();
    Trace::Write(SUCCEEDED(hr) ? Trace::kVerbose : Trace::kError, 0, "VPP: frame 0x%08lx",
                 static_cast<unsigned long>(hr));
    return hr;
}

HRESULT CBaseVpp::CopyBuffer(vmqFrameSurface* surface, uint8_t* buffer, uint32_t length, uint32_t direction,
                             uint32_t fourcc)
{
    if (!surface || !buffer)
        return E_POINTER;
    if (length == 0 || direction > 1)
        return E_INVALIDARG;
    if (!IsVppFourCC(fourcc))
        return E_NOTIMPL;
    const bool nv12 = fourcc == VMQ_FOURCC_NV12;

    // Buffer side: a packed frame of the processor's input or output size.
    const vmqFrameInfo& d = direction == 0 ? params_.vpp.In : params_.vpp.Out;
    const bool dCrop = d.CropW != 0 && d.CropH != 0;
    const uint64_t W = dCrop ? d.CropW : d.Width;
    const uint64_t H = dCrop ? d.CropH : d.Height;
    if (W == 0 || H == 0)
        return E_INVALIDARG;
    // The buffer brings no pitch, so it is derived from the length. NV12 takes one and a half
    // times its luma plane: 3110400 bytes at 1080 rows give 2073600 / 1080 = 1920. Working in 64
    // bits keeps doubling the length from overflowing.
    const uint64_t bufferPitch = nv12 ? (2 * uint64_t{length} / 3) / H : uint64_t{length} / H;
    // A buffer too short for its rows would be read or written past its end.
    if (bufferPitch < RowBytes(fourcc, W))
        return E_INVALIDARG;
    uint8_t* bufferY = buffer;
    uint8_t* bufferUV = buffer + H * bufferPitch;

    // Surface side: the locked frame's planes at its crop.
    const vmqFrameInfo& s = surface->Info;
    const bool sCrop = s.CropW != 0 && s.CropH != 0;
    const uint64_t w = sCrop ? s.CropW : s.Width;
    const uint64_t h = sCrop ? s.CropH : s.Height;
    const uint64_t surfacePitch = surface->Data.Pitch;
    if (!surface->Data.Y || (nv12 && !surface->Data.UV))
        return E_POINTER;
    if (surfacePitch < RowBytes(fourcc, w))
        return E_INVALIDARG;
    uint8_t* surfaceY = surface->Data.Y + s.CropY * surfacePitch + s.CropX;
    // The chroma plane has half the rows, hence CropY / 2, but the same bytes per row, hence the
    // full CropX.
    uint8_t* surfaceUV = nv12 ? surface->Data.UV + (s.CropY / 2u) * surfacePitch + s.CropX : nullptr;

    const bool toSurface = direction == 0;
    uint8_t* fromY = toSurface ? bufferY : surfaceY;
    uint8_t* fromUV = toSurface ? bufferUV : surfaceUV;
    uint8_t* toY = toSurface ? surfaceY : bufferY;
    uint8_t* toUV = toSurface ? surfaceUV : bufferUV;
    const uint64_t fromPitch = toSurface ? bufferPitch : surfacePitch;
    const uint64_t toPitch = toSurface ? surfacePitch : bufferPitch;
    // Rows and row bytes that lie inside both sides.
    const uint64_t rows = std::min(H, h);
    const uint64_t bytes = std::min(RowBytes(fourcc, W), RowBytes(fourcc, w));

    if (fromPitch == toPitch) {
        // One copy covers all rows including the padding between them, but stops after the last
        // row's pixels: 1080 rows at pitch 2048 with 1920 bytes make 2211840 - 128. The padding
        // after that row may lie outside the buffer.
        memcpy(toY, fromY, rows * fromPitch - (fromPitch - bytes));
        // With a single row there is no chroma row, and the unsigned length would wrap around to a
        // huge value.
        if (nv12 && rows / 2 > 0)
            memcpy(toUV, fromUV, (rows / 2) * fromPitch - (fromPitch - bytes));
        return S_OK;
    }
    // Different pitches rule out one block copy, so each row moves alone and the destination's
    // padding stays untouched.
    for (uint64_t r = 0; r < rows; ++r)
        memcpy(toY + r * toPitch, fromY + r * fromPitch, bytes);
    if (nv12)
        for (uint64_t r = 0; r < rows / 2; ++r)
            memcpy(toUV + r * toPitch, fromUV + r * fromPitch, bytes);
    return S_OK;
}
