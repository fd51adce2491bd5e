// A recording stand-in for the graphics driver's video device and its face-detection function,
// and for the camera driver's control: textures in memory, maps and copies, a processor pass
// that inverts every byte (so a frame that was copied back is told from one left alone), and
// the private extension's functions answered from a script. Every call is logged in order;
// a method the feeder has no business calling logs "stub <name>".
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/driver_protocol.h"
#include "features/face/face_feeder.h"
#include "face_d3d11_stubs.h"

namespace FaceTest {

// One accepted call to the private extension. The words are copied before an answer is written
// into the caller's block, so they show what was asked and not what was returned.
struct Extension {
    bool stream;
    bool set;
    uint32_t function;
    std::vector<uint32_t> words;
};

struct KsCall {
    GUID set;
    uint32_t id;
    uint32_t flags;
    std::vector<uint8_t> data;  // as it came in
};

// What the stand-ins answer and what they saw.
struct Gpu {
    // The face-detection function.
    uint64_t featureWord = 0x1fff;
    uint32_t sizeWords[4] = {0x11, 0x22, 1920, 1088};  // the third and fourth: maximum size
    UINT formatFlags = 1;
    uint32_t formatAnswer = 1;
    std::vector<uint32_t> statuses;  // one per poll, the last one repeats; none: 0
    std::map<uint32_t, HRESULT> failFunction;
    // Keyed by the first word of the command's block, so a test can let one command fail while the
    // others still pass; failFunction fails a whole function at once.
    std::map<uint32_t, HRESULT> failCommand;  // function 513 by code
    bool invert = true;  // the pass inverts the bytes; false: it copies them
    // The camera driver.
    bool hasConfig = true;
    // Handed out only if hasConfig is set and the caller's buffer is large enough. Otherwise the
    // buffer is left as it was and the call still succeeds, as with a driver that has nothing to
    // say.
    Features::FdfbConfig config = {};
    HRESULT configResult = S_OK;

    std::vector<std::string> log;
    std::vector<Extension> extensions;
    std::vector<KsCall> ks;
    std::vector<D3D11_TEXTURE2D_DESC> textures;
    D3D11_VIDEO_PROCESSOR_CONTENT_DESC content = {};
    // A plain copy of the last pass's stream. No reference is taken on the surface it names, so a
    // test should not follow that pointer once the feeder may have released the view.
    D3D11_VIDEO_PROCESSOR_STREAM blt = {};
    // Raised by the constructor of Device and lowered by its destructor, so 0 at the end of a test
    // shows that the last reference to a device was given back.
    int devicesAlive = 0;
    size_t poll = 0;

    void Log(const std::string& line) { log.push_back(line); }
    // Matches from the start of the line, so "map" does not count the "unmap" lines, and "map
    // staging" counts reads and writes together.
    size_t Count(const std::string& prefix) const
    {
        size_t n = 0;
        for (const std::string& line : log)
            n += line.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
        return n;
    }
};

template <typename Stub>
class Object : public Stub {
public:
    explicit Object(Gpu& gpu) : gpu_(gpu) {}
    virtual ~Object() = default;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The new count is kept in a local because the object, with its counter, may be gone by
        // the time the function returns.
        const ULONG left = --refs_;
        if (left == 0)
            delete this;
        return left;
    }
    // Find returns an untyped pointer, which is then used as IUnknown. That works because the
    // interface lies at the start of the object, so an override of Find must return a pointer to
    // an interface and not to some other part.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        *out = Find(iid);
        if (*out == nullptr)
            return E_NOINTERFACE;
        static_cast<IUnknown*>(*out)->AddRef();
        return S_OK;
    }
    // Lands in the same log as the expected calls, so a test that compares the whole log also
    // notices a method that should not have been called.
    void OnStub(const char* name) override { gpu_.Log(std::string("stub ") + name); }
    ULONG Refs() const { return refs_; }

protected:
    // Answers for IUnknown and the stub's own interface. Classes that offer further interfaces
    // test for those first and fall back to this one.
    virtual void* Find(REFIID iid) { return iid == __uuidof(IUnknown) || iid == __uuidof(typename Stub::Interface) ? this : nullptr; }
    Gpu& gpu_;

private:
    std::atomic<ULONG> refs_{1};
};

class Texture final : public Object<StubID3D11Texture2D> {
public:
    Texture(Gpu& gpu, const D3D11_TEXTURE2D_DESC& desc) : Object(gpu), desc_(desc)
    {
        // YUY2 has two bytes per pixel and one row per line; other formats are laid out as NV12,
        // one byte per pixel and half as many rows again for chroma. At 640 x 480, NV12 gets 720
        // rows of 656 bytes and YUY2 480 rows of 1296, padding included.
        rowBytes_ = desc.Format == DXGI_FORMAT_YUY2 ? desc.Width * 2 : desc.Width;
        rows_ = desc.Format == DXGI_FORMAT_YUY2 ? desc.Height : desc.Height + desc.Height / 2;
        // With 16 bytes of padding, a copy that uses the frame's width in place of the mapped row
        // pitch shifts its rows and shows up as wrong bytes.
        rowPitch_ = rowBytes_ + 16;  // the texture's rows are not the frame's
        bytes_.assign(size_t{rowPitch_} * rows_, 0);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = desc_; }
    const D3D11_TEXTURE2D_DESC& Desc() const { return desc_; }
    std::vector<uint8_t>& Bytes() { return bytes_; }
    UINT RowPitch() const { return rowPitch_; }
    UINT RowBytes() const { return rowBytes_; }
    UINT Rows() const { return rows_; }

protected:
    // These interfaces are bases of ID3D11Texture2D in a single line, so the same address serves
    // for each of them.
    void* Find(REFIID iid) override
    {
        return iid == __uuidof(ID3D11Resource) || iid == __uuidof(ID3D11DeviceChild) ? this : Object::Find(iid);
    }

private:
    D3D11_TEXTURE2D_DESC desc_;
    std::vector<uint8_t> bytes_;
    UINT rowBytes_ = 0, rows_ = 0, rowPitch_ = 0;
};

// The cast is not checked. It holds because the resources on this device come from
// Device::CreateTexture2D, which makes nothing but Texture objects.
inline Texture* AsTexture(ID3D11Resource* resource) { return static_cast<Texture*>(resource); }

class InputView final : public Object<StubID3D11VideoProcessorInputView> {
public:
    // The view holds its resource for as long as it lives, so a texture the feeder releases first
    // is still there when a pass reads it.
    InputView(Gpu& gpu, ID3D11Resource* resource) : Object(gpu), resource_(resource) { resource_->AddRef(); }
    ~InputView() override { resource_->Release(); }
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** out) override
    {
        // The caller gets a reference of its own and has to release it. Target, by contrast, lends
        // the texture without one, for use during a call.
        resource_->AddRef();
        *out = resource_;
    }
    Texture* Target() const { return AsTexture(resource_); }

private:
    ID3D11Resource* resource_;
};

class OutputView final : public Object<StubID3D11VideoProcessorOutputView> {
public:
    // As with the input view, the reference lasts until the destructor, so the target of a pass
    // cannot vanish under it.
    OutputView(Gpu& gpu, ID3D11Resource* resource) : Object(gpu), resource_(resource) { resource_->AddRef(); }
    ~OutputView() override { resource_->Release(); }
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** out) override
    {
        resource_->AddRef();
        *out = resource_;
    }
    Texture* Target() const { return AsTexture(resource_); }

private:
    ID3D11Resource* resource_;
};

class Enumerator final : public Object<StubID3D11VideoProcessorEnumerator> {
public:
    using Object::Object;
    HRESULT STDMETHODCALLTYPE GetVideoProcessorCaps(D3D11_VIDEO_PROCESSOR_CAPS* caps) override
    {
        gpu_.Log("caps");
        *caps = {};
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CheckVideoProcessorFormat(DXGI_FORMAT format, UINT* flags) override
    {
        // The answer is the same for every format; which one was asked about can be seen only in
        // the log, where it stands as its number.
        gpu_.Log("check format " + std::to_string(format));
        *flags = gpu_.formatFlags;
        return S_OK;
    }
};

// Has no behaviour of its own. It gives the feeder a processor that is not null, which the pass
// and the extension calls insist on.
class Processor final : public Object<StubID3D11VideoProcessor> {
public:
    using Object::Object;
};

inline std::string Words(const std::vector<uint32_t>& words)
{
    std::ostringstream out;
    for (size_t i = 0; i < words.size(); ++i)
        out << (i ? " " : "") << words[i];
    return out.str();
}

// The four extension methods lead into Extend and differ only in two flags, stream or output and
// set or get. Output calls have no stream number and pass 0, the one index that Extend accepts.
class VideoContext final : public Object<StubID3D11VideoContext> {
public:
    using Object::Object;
    HRESULT STDMETHODCALLTYPE VideoProcessorSetOutputExtension(ID3D11VideoProcessor* p, const GUID* guid, UINT size,
                                                               void* data) override
    {
        return Extend(p, false, true, 0, guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE VideoProcessorGetOutputExtension(ID3D11VideoProcessor* p, const GUID* guid, UINT size,
                                                               void* data) override
    {
        return Extend(p, false, false, 0, guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE VideoProcessorSetStreamExtension(ID3D11VideoProcessor* p, UINT stream, const GUID* guid,
                                                               UINT size, void* data) override
    {
        return Extend(p, true, true, stream, guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE VideoProcessorGetStreamExtension(ID3D11VideoProcessor* p, UINT stream, const GUID* guid,
                                                               UINT size, void* data) override
    {
        return Extend(p, true, false, stream, guid, size, data);
    }
    // The function's pass: the output is the input with every byte inverted.
    HRESULT STDMETHODCALLTYPE VideoProcessorBlt(ID3D11VideoProcessor* p, ID3D11VideoProcessorOutputView* out,
                                                UINT frame, UINT count,
                                                const D3D11_VIDEO_PROCESSOR_STREAM* streams) override
    {
        // Logged before the arguments are checked, so a refused pass leaves a line as well. It is
        // the returned code, not the log, that tells the two apart.
        gpu_.Log("blt " + std::to_string(frame) + " " + std::to_string(count));
        if (p == nullptr || out == nullptr || count != 1 || streams == nullptr || streams[0].pInputSurface == nullptr)
            return E_INVALIDARG;
        gpu_.blt = streams[0];
        Texture* source = static_cast<InputView*>(streams[0].pInputSurface)->Target();
        Texture* target = static_cast<OutputView*>(out)->Target();
        // Input and output must have the same size in bytes, padding included, because the loops
        // below treat both as one flat run.
        if (source->Bytes().size() != target->Bytes().size())
            return E_INVALIDARG;
        if (!gpu_.invert) {
            std::memcpy(target->Bytes().data(), source->Bytes().data(), source->Bytes().size());
            return S_OK;
        }
        // The padding is inverted along with the picture: a byte of 0 becomes 255 wherever it
        // lies, so padding that is copied back by mistake shows up too.
        for (size_t i = 0; i < source->Bytes().size(); ++i)
            target->Bytes()[i] = static_cast<uint8_t>(255 - source->Bytes()[i]);
        return S_OK;
    }

protected:
    void* Find(REFIID iid) override
    {
        return iid == __uuidof(ID3D11DeviceChild) ? this : Object::Find(iid);
    }

private:
    HRESULT Extend(ID3D11VideoProcessor* p, bool stream, bool set, UINT index, const GUID* guid, UINT size, void* data)
    {
        // A call with the wrong extension, index or payload size is logged as bad and not added to
        // the extension list, so the list holds only well-formed calls.
        if (p == nullptr || guid == nullptr || *guid != Features::kFdfbExtension || index != 0 ||
            size != sizeof(Features::FdfbPayload) || data == nullptr) {
            gpu_.Log("bad extension call");
            return E_INVALIDARG;
        }
        // The payload carries a pointer to the parameters, not the parameters themselves. What a
        // get writes through this pointer goes straight into the caller's block.
        const auto* payload = static_cast<const Features::FdfbPayload*>(data);
        auto* block = static_cast<uint32_t*>(payload->parameters);
        // The block's length by function and first word, as the functions define them.
        size_t words = 1;
        // The length decides how much of the caller's block is read, so a block must be at least
        // that long: a command of 0x1010 needs five words, another command three. A function that
        // is not listed is recorded with its first word only.
        if (payload->function == Features::kFdfbQuery)
            words = block[0] == 100 ? 5 : block[0] == 9 ? 7 : 4;
        else if (payload->function == Features::kFdfbCommand)
            words = block[0] == 0x1010 ? 5 : 3;
        else if (payload->function == Features::kFdfbStatus)
            words = 4;
        Extension call = {stream, set, payload->function, std::vector<uint32_t>(block, block + words)};
        gpu_.extensions.push_back(call);
        // Numbers appear in decimal, so command 0x1010 reads "set 513 [4112 ..." after the word
        // for stream or output. Expected log lines have to be written the same way.
        std::string line = std::string(stream ? "stream " : "output ") + (set ? "set " : "get ") +
                           std::to_string(payload->function) + " [" + Words(call.words) + "]";
        if (payload->zero != 0)
            line += " nonzero";
        gpu_.Log(line);
        // Scripted failures come after the call is logged but before an answer is written. A
        // failed get therefore leaves the block unchanged, and a failed status poll does not move
        // on to the next status.
        auto fail = gpu_.failFunction.find(payload->function);
        if (fail != gpu_.failFunction.end())
            return fail->second;
        if (payload->function == Features::kFdfbCommand) {
            auto failCode = gpu_.failCommand.find(block[0]);
            if (failCode != gpu_.failCommand.end())
                return failCode->second;
        }
        // Only a get is answered. The first two words stay as they were and the answer starts at
        // the third: the 64-bit feature word fills two words, the sizes four and the format answer
        // one.
        if (payload->function == Features::kFdfbQuery && !set) {
            if (block[0] == 100)
                std::memcpy(block + 2, &gpu_.featureWord, sizeof(gpu_.featureWord));
            else if (block[0] == 9)
                std::memcpy(block + 2, gpu_.sizeWords, sizeof(gpu_.sizeWords));
            else if (block[0] == 7)
                block[2] = gpu_.formatAnswer;
        }
        if (payload->function == Features::kFdfbStatus && !set) {
            uint32_t status = 0;
            // With statuses {1, 1, 0}, the first three polls take them in turn and later ones
            // repeat the 0. The test for an empty list has to come first, as size() - 1 would wrap
            // around on it.
            if (!gpu_.statuses.empty())
                status = gpu_.statuses[std::min(gpu_.poll, gpu_.statuses.size() - 1)];
            ++gpu_.poll;
            block[1] = status;
        }
        return S_OK;
    }
};

class VideoDevice final : public Object<StubID3D11VideoDevice> {
public:
    using Object::Object;
    // Keeps the description for the test to inspect. A later enumerator replaces it, so it shows
    // the most recent one.
    HRESULT STDMETHODCALLTYPE CreateVideoProcessorEnumerator(const D3D11_VIDEO_PROCESSOR_CONTENT_DESC* desc,
                                                             ID3D11VideoProcessorEnumerator** out) override
    {
        gpu_.Log("enumerator");
        gpu_.content = *desc;
        *out = new Enumerator(gpu_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVideoProcessor(ID3D11VideoProcessorEnumerator* e, UINT rate,
                                                   ID3D11VideoProcessor** out) override
    {
        gpu_.Log("processor " + std::to_string(rate));
        if (e == nullptr)
            return E_INVALIDARG;
        *out = new Processor(gpu_);
        return S_OK;
    }
    // The enumerator is ignored and the kind of view is written to the log as a number. The new
    // view goes out with its first reference, which the feeder has to release.
    HRESULT STDMETHODCALLTYPE CreateVideoProcessorInputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator*,
                                                            const D3D11_VIDEO_PROCESSOR_INPUT_VIEW_DESC* desc,
                                                            ID3D11VideoProcessorInputView** out) override
    {
        gpu_.Log("input view " + std::to_string(desc->ViewDimension));
        *out = new InputView(gpu_, resource);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateVideoProcessorOutputView(ID3D11Resource* resource, ID3D11VideoProcessorEnumerator*,
                                                             const D3D11_VIDEO_PROCESSOR_OUTPUT_VIEW_DESC* desc,
                                                             ID3D11VideoProcessorOutputView** out) override
    {
        gpu_.Log("output view " + std::to_string(desc->ViewDimension));
        *out = new OutputView(gpu_, resource);
        return S_OK;
    }
};

class Context final : public Object<StubID3D11DeviceContext> {
public:
    // Without video there is no video context, and Find then answers null, which becomes
    // E_NOINTERFACE. That is how a test plays a device that cannot do video work.
    Context(Gpu& gpu, bool video) : Object(gpu), video_(video ? new VideoContext(gpu) : nullptr) {}
    ~Context() override
    {
        if (video_ != nullptr)
            video_->Release();
    }
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                                  D3D11_MAPPED_SUBRESOURCE* mapped) override
    {
        Texture* t = AsTexture(resource);
        gpu_.Log(std::string("map ") + Name(t) + (type == D3D11_MAP_READ ? " read" : type == D3D11_MAP_WRITE ? " write" : " other"));
        // Only staging textures can be mapped, as in Direct3D, where the processor cannot reach
        // the default ones. The attempt is already in the log by then, so a refused map has a line
        // but no matching unmap.
        if (subresource != 0 || flags != 0 || t->Desc().Usage != D3D11_USAGE_STAGING)
            return E_INVALIDARG;
        // Points at the texture's own bytes, not at a copy, so what the feeder writes is there at
        // once and Unmap has nothing to carry over.
        mapped->pData = t->Bytes().data();
        mapped->RowPitch = t->RowPitch();
        mapped->DepthPitch = 0;
        return S_OK;
    }
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* resource, UINT) override
    {
        gpu_.Log(std::string("unmap ") + Name(AsTexture(resource)));
    }
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* target, ID3D11Resource* source) override
    {
        gpu_.Log(std::string("copy ") + Name(AsTexture(target)) + " <- " + Name(AsTexture(source)));
        std::vector<uint8_t>& to = AsTexture(target)->Bytes();
        const std::vector<uint8_t>& from = AsTexture(source)->Bytes();
        // CopyResource has no result to report a mismatch with, so textures of different sizes are
        // left alone. The log still shows the copy, and the unchanged bytes reveal that it did not
        // happen.
        if (to.size() == from.size())
            std::memcpy(to.data(), from.data(), from.size());
    }
    // Usage is tested before the bind flags, so a staging texture is called that whatever its
    // flags say. Textures with the same role share a name, so the log tells roles apart but not
    // individual textures.
    static const char* Name(Texture* t)
    {
        if (t->Desc().Usage == D3D11_USAGE_STAGING)
            return "staging";
        return (t->Desc().BindFlags & D3D11_BIND_RENDER_TARGET) != 0 ? "output" : "input";
    }

protected:
    void* Find(REFIID iid) override
    {
        // The video context is a separate object with its own reference count. Asking for it adds
        // a reference there and not on this context.
        if (iid == __uuidof(ID3D11VideoContext))
            return video_ != nullptr ? static_cast<ID3D11VideoContext*>(video_) : nullptr;
        return iid == __uuidof(ID3D11DeviceChild) ? this : Object::Find(iid);
    }

private:
    VideoContext* video_;
};

class Device final : public Object<StubID3D11Device> {
public:
    // video: the device offers the video device and its context the video context.
    Device(Gpu& gpu, bool video) : Object(gpu), context_(new Context(gpu, video)), video_(video ? new VideoDevice(gpu) : nullptr)
    {
        ++gpu_.devicesAlive;
    }
    // Gives back only the device's own references. A context that the feeder still holds lives on
    // after the device, and devicesAlive goes down all the same.
    ~Device() override
    {
        context_->Release();
        if (video_ != nullptr)
            video_->Release();
        --gpu_.devicesAlive;
    }
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** out) override
    {
        context_->AddRef();
        *out = context_;
    }
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data,
                                              ID3D11Texture2D** out) override
    {
        Texture* t = new Texture(gpu_, *desc);
        gpu_.Log(std::string("texture ") + Context::Name(t));
        gpu_.textures.push_back(*desc);
        // Initial data is refused, but the texture has already been logged and listed, so a test
        // sees the attempt. The object is released here because the caller receives nothing to
        // release.
        if (data != nullptr) {
            t->Release();
            return E_INVALIDARG;
        }
        *out = t;
        return S_OK;
    }

protected:
    void* Find(REFIID iid) override
    {
        if (iid == __uuidof(ID3D11VideoDevice))
            return video_ != nullptr ? static_cast<ID3D11VideoDevice*>(video_) : nullptr;
        return Object::Find(iid);
    }

private:
    Context* context_;
    VideoDevice* video_;
};

// A new device with one reference, the holder's (WRL's Attach here takes a reference of its own).
inline Microsoft::WRL::ComPtr<Device> NewDevice(Gpu& gpu, bool video)
{
    Device* device = new Device(gpu, video);
    Microsoft::WRL::ComPtr<Device> held(device);
    // The count goes from 1 at creation to 2 in the ComPtr and back to 1, so the device is deleted
    // when the last holder lets go.
    device->Release();
    return held;
}

// The camera driver: the feeder's configuration read and the driver queue.
class KsDriver final : public IKsControl {
public:
    explicit KsDriver(Gpu& gpu) : gpu_(gpu) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are fixed and nothing is deleted, so the test owns this object and has to keep it
    // alive longer than the feeder that uses it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP KsProperty(PKSPROPERTY, ULONG, LPVOID, ULONG, ULONG*) override
    {
        gpu_.Log("ks property");
        return E_NOTIMPL;
    }
    STDMETHODIMP KsMethod(PKSMETHOD method, ULONG length, LPVOID data, ULONG size, ULONG* returned) override
    {
        // A call with a missing or short header is turned away before it is recorded, so it leaves
        // a trace neither in the log nor in the list of calls.
        if (method == nullptr || length < sizeof(KSMETHOD))
            return E_INVALIDARG;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        // The data is copied before the configuration is written over it, so the record keeps what
        // the feeder sent. A call without data is stored with an empty vector.
        gpu_.ks.push_back({method->Set, method->Id, method->Flags,
                           bytes != nullptr ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>()});
        if (method->Set == Driver::KSMETHODSETID_P3BA5BE81) {
            gpu_.Log("ks config " + std::to_string(method->Id));
            if (FAILED(gpu_.configResult))
                return gpu_.configResult;
            if (gpu_.hasConfig && size >= sizeof(gpu_.config))
                std::memcpy(data, &gpu_.config, sizeof(gpu_.config));
            // Reports the full size even when no configuration was copied, so the feeder cannot
            // learn from the length that the buffer was left untouched.
            if (returned != nullptr)
                *returned = size;
            return S_OK;
        }
        // Queue calls succeed without writing anything back. What was queued can be read from the
        // recorded bytes.
        if (method->Set == Driver::KSMETHODSETID_DriverQueue) {
            gpu_.Log("ks queue " + std::to_string(method->Id));
            return S_OK;
        }
        gpu_.Log("ks other");
        return E_NOTIMPL;
    }
    STDMETHODIMP KsEvent(PKSEVENT, ULONG, LPVOID, ULONG, ULONG*) override
    {
        gpu_.Log("ks event");
        return E_NOTIMPL;
    }

private:
    Gpu& gpu_;
};

}  // namespace FaceTest
