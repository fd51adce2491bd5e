/*
 * Answers property, method and event calls from an in-memory model of the camera. Property and
 * method calls go through AnswerLocked, which checks the identifier, lets a matching script answer
 * first, and otherwise runs PropertyModelLocked or MethodModelLocked; KsEvent follows the same
 * steps itself around EventModelLocked. These calls and the public setters and getters share one
 * state under lock_. Functions with the Locked suffix expect that lock to be held and must not
 * call the public methods that take it, because std::mutex is not recursive. Byte counts and log
 * entries are written under the lock, and timing is reported after it is released.
 */
#include "sim/sim_driver.h"

#include <algorithm>
#include <cstring>

#include "sim/sim_camera_files.h"

namespace Sim {

namespace {

// What a real filter answers for a set it does not support.
constexpr HRESULT kSetNotFound = HRESULT_FROM_WIN32(ERROR_SET_NOT_FOUND);
constexpr HRESULT kNotFound = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
// Ends a reader's drain of a queue. PopRecord gives it only to a buffer large enough for a record;
// a shorter one gets kMoreData.
constexpr HRESULT kQueueEmpty = HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);

// The sets EventModelLocked lets a caller enable; an enable for another set is answered with
// kSetNotFound.
bool IsEventSet(const GUID& set)
{
    return IsEqualGUID(set, Driver::KSEVENTSETID_PluginNotify) ||
           IsEqualGUID(set, Driver::KSEVENTSETID_PluginProperty) ||
           IsEqualGUID(set, Driver::KSEVENTSETID_PluginStatistics) ||
           IsEqualGUID(set, Driver::KSEVENTSETID_IrStatistics);
}

// A null pointer gives an empty vector whatever the size says, so a log entry can hold no data
// bytes beside a nonzero dataLength.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    return p != nullptr ? std::vector<uint8_t>(p, p + size) : std::vector<uint8_t>();
}

// Copies the value's memory as it lies, so T must be trivially copyable. On Windows uint32_t 2
// becomes the bytes 02 00 00 00.
template <typename T>
std::vector<uint8_t> ValueBytes(const T& value)
{
    return Bytes(&value, sizeof(value));
}

}  // namespace

// A strict weak order for the maps: set, then id, then instance. A GUID has no padding, so memcmp
// finds two sets equal exactly when IsEqualGUID does. The order between different sets is byte
// order, which is enough for lookup and carries no meaning.
bool SimCameraDriver::Key::operator<(const Key& other) const
{
    int c = std::memcmp(&set, &other.set, sizeof(GUID));
    if (c != 0)
        return c < 0;
    if (id != other.id)
        return id < other.id;
    return instance < other.instance;
}

// Ids of the engine's set-up the model answers.
constexpr ULONG kSensorControlNvm = 6;
constexpr ULONG kSensorControlRingDepth = 8;
constexpr ULONG kPluginModuleInfo = 12;
constexpr ULONG k3ADataEmbedded = 6;
constexpr size_t kEmbeddedHeaderSize = 32;

// ModuleInfo: the pair, ISP 2.1, the platform tag.
std::vector<uint8_t> SimModuleInfo()
{
    // The four words fill bytes 0 to 15 and the tag bytes 24 to 27, copied without its terminating
    // zero. Bytes 16 to 23 and 28 to 35 stay zero.
    std::vector<uint8_t> info(36, 0);
    const uint32_t words[] = {24, 0, 2, 1};
    std::memcpy(info.data(), words, sizeof(words));
    std::memcpy(info.data() + 24, "DVK1", 4);
    return info;
}

// Fills the maps without taking lock_, since no other thread can hold the object yet. A property
// that gets no entry here answers a GET with kNotFound until a setter or a SET stores one, unless
// a special case in PropertyModelLocked answers it.
SimCameraDriver::SimCameraDriver()
{
    properties_[{Driver::KSPROPSETID_SensorControl, Driver::kSensorControlDescriptor, 0}] = SimSensorDescriptor(0);
    properties_[{Driver::KSPROPSETID_KSPlugin, kPluginModuleInfo, 0}] = SimModuleInfo();
    // Three frames from an exposure request to the frame that carries it.
    properties_[{Driver::KSPROPSETID_SensorControl, kSensorControlRingDepth, 0}] = ValueBytes(uint32_t{0x00030000});
    // A flash and no torch.
    properties_[{Driver::KSPROPSETID_P0C2AF61E, 0, 0}] = ValueBytes(uint64_t{1});
    properties_[{Driver::KSPROPSETID_PEB7F39D8, 0, 0}] = std::vector<uint8_t>(32, 0);
    // Control defaults: brightness, contrast, hue at mid range, 50 Hz, flash automatic.
    const uint32_t defaults[6] = {128, 128, 128, 1, 4, 0};
    properties_[{Driver::KSPROPSETID_P87967981, 0, 0}] = Bytes(defaults, sizeof(defaults));
    nvm_ = SimSensorNvm();
    hasNvm_ = true;
    properties_[{Driver::KSPROPSETID_PE482BC14, 0, 0}] = ValueBytes(uint32_t{2});
    properties_[{Driver::KSPROPSETID_P930BD568, 0, 0}] = ValueBytes(uint64_t{0});
    properties_[{Driver::KSPROPSETID_Feature, 0, 0}] = std::vector<uint8_t>(8, 0);
    // A GET copies stored bytes as they are, so the whole record is stored, identifier and flags
    // included. The fields not assigned here are zero.
    Driver::StandardControlRecord privacy = {};
    privacy.id = Driver::MakeIdentifier(PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_PRIVACY,
                                        Driver::kPropertySet);
    privacy.controlFlags = KSPROPERTY_CAMERACONTROL_FLAGS_MANUAL;
    properties_[{PROPSETID_VIDCAP_CAMERACONTROL, KSPROPERTY_CAMERACONTROL_PRIVACY, 0}] = ValueBytes(privacy);
}

SimCameraDriver::~SimCameraDriver() = default;

STDMETHODIMP SimCameraDriver::QueryInterface(REFIID iid, void** out)
{
    // Both supported interfaces resolve to the same pointer, and the reference is added before it
    // is handed out. An unsupported interface sets *out to null.
    if (out == nullptr)
        return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(IKsControl))) {
        *out = static_cast<IKsControl*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SimCameraDriver::AddRef()
{
    return ++references_;
}

STDMETHODIMP_(ULONG) SimCameraDriver::Release()
{
    // The count is kept in a local because the member is gone after the delete. The destructor is
    // private, so the object has to live on the heap and end here.
    const ULONG left = --references_;
    if (left == 0)
        delete this;
    return left;
}

// ---- scripting

void SimCameraDriver::ScriptNext(KsKind kind, const GUID& set, ULONG id, KsReply reply)
{
    std::lock_guard<std::mutex> guard(lock_);
    scripts_.push_back({kind, set, id, std::move(reply)});
}

// The reply has no payload and no byte count, so the call leaves the caller's buffer untouched and
// reports 0 bytes. The lock is left to ScriptNext; taking it here as well would deadlock.
void SimCameraDriver::FailNext(KsKind kind, const GUID& set, ULONG id, HRESULT result)
{
    KsReply reply;
    reply.result = result;
    ScriptNext(kind, set, id, std::move(reply));
}

size_t SimCameraDriver::PendingScripts() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return scripts_.size();
}

// Takes the oldest script that matches kind, set and id and leaves the others in place, so a
// script for one id never blocks another. With A1, B1, A2 queued, a call of B takes B1 and the
// next two calls of A take A1 and then A2.
bool SimCameraDriver::TakeScriptLocked(KsKind kind, const GUID& set, ULONG id, KsReply* reply)
{
    for (auto it = scripts_.begin(); it != scripts_.end(); ++it) {
        if (it->kind == kind && it->id == id && IsEqualGUID(it->set, set)) {
            *reply = std::move(it->reply);
            // Erasing invalidates the iterator, so the loop is left at once.
            scripts_.erase(it);
            return true;
        }
    }
    return false;
}

// The payload is copied even when the result is a failure. With a 10-byte payload and a 4-byte
// buffer, 4 bytes are copied and 4 reported; a scripted bytesReturned replaces that count even if
// it is larger than what was copied.
HRESULT SimCameraDriver::ApplyReply(const KsReply& reply, void* data, ULONG dataLength, ULONG* bytes)
{
    const ULONG copied = data != nullptr ? std::min<ULONG>(dataLength, static_cast<ULONG>(reply.payload.size())) : 0;
    if (copied != 0)
        std::memcpy(data, reply.payload.data(), copied);
    *bytes = reply.hasBytesReturned ? reply.bytesReturned : copied;
    return reply.result;
}

// ---- the device model

void SimCameraDriver::SetPropertyValue(const GUID& set, ULONG id, const std::vector<uint8_t>& value)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Writes instance 0. For the custom media type map this reaches stream index 0 only; the other
    // streams need SetCustomMediaTypeMap.
    properties_[{set, id, 0}] = value;
}

bool SimCameraDriver::GetPropertyValue(const GUID& set, ULONG id, std::vector<uint8_t>* value) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = properties_.find({set, id, 0});
    if (it == properties_.end())
        return false;
    // value may be null when only the presence of the property is asked for.
    if (value != nullptr)
        *value = it->second;
    return true;
}

void SimCameraDriver::ClearPropertyValue(const GUID& set, ULONG id)
{
    std::lock_guard<std::mutex> guard(lock_);
    properties_.erase({set, id, 0});
}

void SimCameraDriver::SetDeviceKind(int8_t kind)
{
    std::lock_guard<std::mutex> guard(lock_);
    // operator[] makes an empty entry if the descriptor was cleared, and the resize pads it with
    // zeros so that the offset below exists. A descriptor longer than kSensorDescriptorSize is cut
    // to that size.
    auto& descriptor = properties_[{Driver::KSPROPSETID_SensorControl, Driver::kSensorControlDescriptor, 0}];
    descriptor.resize(Driver::kSensorDescriptorSize, 0);
    descriptor[Driver::kDeviceKindOffset] = static_cast<uint8_t>(kind);
}

void SimCameraDriver::SetSensorDescriptor(const std::vector<uint8_t>& descriptor)
{
    SetPropertyValue(Driver::KSPROPSETID_SensorControl, Driver::kSensorControlDescriptor, descriptor);
}

void SimCameraDriver::SetThumbnailScale(uint32_t code)
{
    SetPropertyValue(Driver::KSPROPSETID_PE482BC14, 0, ValueBytes(code));
}

void SimCameraDriver::SetPrivateFormatFlag(uint64_t value)
{
    SetPropertyValue(Driver::KSPROPSETID_P930BD568, 0, ValueBytes(value));
}

void SimCameraDriver::SetSensorNvm(const std::vector<uint8_t>& nvm)
{
    std::lock_guard<std::mutex> guard(lock_);
    nvm_ = nvm;
    // An empty NVM counts as absent, so a read answers kNotFound rather than a size of 0.
    hasNvm_ = !nvm.empty();
}

void SimCameraDriver::SetEmbeddedData(uint32_t lineLength, uint32_t slotWord, const std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> guard(lock_);
    embeddedLineLength_ = lineLength;
    embeddedSlotWord_ = slotWord;
    embedded_ = data;
}

void SimCameraDriver::SetCustomMediaTypeMap(uint32_t streamIndex, const std::vector<uint8_t>& entries)
{
    std::lock_guard<std::mutex> guard(lock_);
    // The stream index becomes the key's instance, the same place PropertyModelLocked puts the
    // index it reads from a request, so each stream has its own map.
    const Key key = {Driver::KSPROPSETID_SensorControl, Driver::kSensorControlCustomMap, streamIndex};
    if (entries.empty())
        properties_.erase(key);
    else
        properties_[key] = entries;
}

// Special properties come first, then the stored values. request is the full block the caller
// passed, because the custom map carries its stream index behind the common identifier.
HRESULT SimCameraDriver::PropertyModelLocked(const Driver::KsIdentifier& id, const uint8_t* request,
                                             ULONG requestLength, void* data, ULONG dataLength, ULONG* bytes)
{
    Key key = {id.set, id.id, 0};
    if (IsEqualGUID(id.set, Driver::KSPROPSETID_SensorControl) && id.id == Driver::kSensorControlCustomMap) {
        // AnswerLocked has checked only for the common identifier, so the longer request must be
        // checked before its stream index is read.
        if (requestLength < sizeof(Driver::CustomMapRequest))
            return E_INVALIDARG;
        std::memcpy(&key.instance, request + offsetof(Driver::CustomMapRequest, streamIndex), sizeof(uint32_t));
    }
    if ((id.flags & Driver::kPropertyGet) && IsEqualGUID(id.set, Driver::KSPROPSETID_SensorControl) &&
        id.id == kSensorControlNvm) {
        // The size first; then the size and the bytes into a buffer that holds both.
        if (!hasNvm_)
            return kNotFound;
        const uint32_t n = static_cast<uint32_t>(nvm_.size());
        if (data == nullptr || dataLength < sizeof(uint32_t))
            return E_INVALIDARG;
        std::memcpy(data, &n, sizeof(n));
        // The count reported here is 4, the size word alone, not the length needed as for other
        // properties. For a 100-byte NVM, a 4-byte buffer receives the value 100 and kMoreData;
        // the caller must come back with 104 bytes, and then gets the size, the data and a count
        // of 104.
        if (dataLength < n + sizeof(uint32_t)) {
            *bytes = sizeof(uint32_t);
            return Driver::kMoreData;
        }
        std::memcpy(static_cast<uint8_t*>(data) + sizeof(n), nvm_.data(), n);
        *bytes = n + sizeof(uint32_t);
        return S_OK;
    }
    // Asked before the stored values, so when the lens record is answered here an entry in
    // properties_ for the same key plays no part.
    HRESULT lens = S_OK;
    if (LensRecordLocked(id, data, dataLength, bytes, &lens))
        return lens;
    // GET is tested before SET, so a request with both flags is a read and stores nothing.
    if (id.flags & Driver::kPropertyGet) {
        auto it = properties_.find(key);
        if (it == properties_.end())
            return kNotFound;
        const ULONG size = static_cast<ULONG>(it->second.size());
        // Nothing is copied into a short buffer; the caller learns the full size and retries. A
        // longer buffer is accepted and its tail is left alone.
        if (data == nullptr || dataLength < size) {
            *bytes = size;
            return Driver::kMoreData;
        }
        std::memcpy(data, it->second.data(), size);
        *bytes = size;
        return S_OK;
    }
    if (id.flags & Driver::kPropertySet) {
        // A null buffer with length 0 is allowed and stores an empty value.
        if (data == nullptr && dataLength != 0)
            return E_INVALIDARG;
        // A SET that CameraPropertyLocked claims returns its answer and is not stored in
        // properties_, so a later generic GET does not see it.
        HRESULT camera = S_OK;
        if (CameraPropertyLocked(id, data, dataLength, &camera))
            return camera;
        properties_[key] = Bytes(data, dataLength);
        return S_OK;
    }
    return E_INVALIDARG;
}

// ---- queues

void SimCameraDriver::PushNotification(const Driver::DriverNotification& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Only queues the record. The engine is not woken until SignalEvent is called for the matching
    // set.
    notifications_.push_back(record);
}

void SimCameraDriver::PushPropertyRequest(const Driver::DriverPropertyRequest& record)
{
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(record);
}

size_t SimCameraDriver::QueuedNotifications() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return notifications_.size();
}

size_t SimCameraDriver::QueuedPropertyRequests() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return requests_.size();
}

std::vector<Driver::PropertyRecord> SimCameraDriver::SubmittedRecords() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Returns a copy, so the caller can walk it while further calls arrive.
    return submitted_;
}

bool SimCameraDriver::GetJpegQuality(uint32_t* level) const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Written even when the result is false; before any quality record it is 0.
    if (level != nullptr)
        *level = jpegQuality_;
    return hasJpegQuality_;
}

std::vector<uint8_t> SimCameraDriver::FdfbConfig() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return fdfbConfig_;
}

namespace {

// Hands out one record per call, oldest first. The buffer is checked before the queue, so a size
// probe gets sizeof(Record) and kMoreData even when the queue is empty, and never consumes a
// record.
template <typename Record>
HRESULT PopRecord(std::deque<Record>& queue, void* data, ULONG dataLength, ULONG* bytes)
{
    if (data == nullptr || dataLength < sizeof(Record)) {
        *bytes = sizeof(Record);
        return Driver::kMoreData;
    }
    if (queue.empty())
        return kQueueEmpty;
    std::memcpy(data, &queue.front(), sizeof(Record));
    queue.pop_front();
    *bytes = sizeof(Record);
    return S_OK;
}

}  // namespace

// Each helper returns true when it claims the call, with its answer in camera. The first claim
// wins, so the branches further down see only what all the helpers declined.
HRESULT SimCameraDriver::MethodModelLocked(const Driver::KsIdentifier& id, void* data, ULONG dataLength,
                                           ULONG* bytes)
{
    HRESULT camera = S_OK;
    if (CameraMethodLocked(id, data, dataLength, bytes, &camera))
        return camera;
    if (InfraredMethodLocked(id, data, dataLength, bytes, &camera))
        return camera;
    if (RequestMethodLocked(id, data, dataLength, bytes, &camera))
        return camera;
    if (cpSession_.Method(id.set, id.id, data, dataLength, bytes, &camera))
        return camera;
    if (videoHdr_.Method(id.set, id.id, data, dataLength, bytes, &camera))
        return camera;
    if (IsEqualGUID(id.set, Driver::KSMETHODSETID_DriverQueue)) {
        switch (id.id) {
        case Driver::kQueueReadNotification:
            return PopRecord(notifications_, data, dataLength, bytes);
        case Driver::kQueueReadPropertyRequest:
            return PopRecord(requests_, data, dataLength, bytes);
        case Driver::kQueueSubmitPropertyRecord: {
            if (data == nullptr || dataLength < sizeof(Driver::PropertyRecord))
                return E_INVALIDARG;
            Driver::PropertyRecord record;
            std::memcpy(&record, data, sizeof(record));
            // Stored before OwnIspRecordLocked can turn the record into an answer, so
            // SubmittedRecords shows what the engine sent. A record answered that way skips the
            // camera, still and JPEG steps below.
            submitted_.push_back(record);
            if (OwnIspRecordLocked(&record)) {
                // The answer comes back in the submitted record.
                std::memcpy(data, &record, sizeof(record));
                return S_OK;
            }
            CameraRecordLocked(record);
            StillRecordLocked(record);
            if (IsEqualGUID(record.id.set, Driver::KSPROPSETID_JpegQuality)) {
                // The level is the 32-bit word at byte 8 of the record's value area.
                std::memcpy(&jpegQuality_, record.value + 8, sizeof(jpegQuality_));
                hasJpegQuality_ = true;
            }
            return S_OK;
        }
        default:
            // A known set with an unknown id; kSetNotFound would tell the caller that the whole
            // queue set is missing.
            return kNotFound;
        }
    }
    if (IsEqualGUID(id.set, Driver::KSMETHODSETID_3AData) && id.id == k3ADataEmbedded) {
        // A 32-byte header, then the data; a buffer too short for both learns the size.
        if (data == nullptr || dataLength < kEmbeddedHeaderSize)
            return E_INVALIDARG;
        // With 100 bytes of embedded data, 132 are needed: a buffer of 32 to 131 bytes gets
        // kMoreData and the count 132, one under 32 gets E_INVALIDARG. Without embedded data the
        // header alone is a full answer of 32 bytes.
        const size_t needed = kEmbeddedHeaderSize + embedded_.size();
        if (dataLength < needed) {
            *bytes = static_cast<ULONG>(needed);
            return Driver::kMoreData;
        }
        uint8_t* header = static_cast<uint8_t*>(data);
        const uint32_t size = static_cast<uint32_t>(embedded_.size());
        // Only the words at 8, 12 and 24 are written; the other header bytes keep what the caller
        // had in them.
        std::memcpy(header + 8, &embeddedLineLength_, sizeof(uint32_t));
        std::memcpy(header + 12, &size, sizeof(uint32_t));
        std::memcpy(header + 24, &embeddedSlotWord_, sizeof(uint32_t));
        // An empty vector's data() may be null, which memcpy must not be given even for a length
        // of 0.
        if (size != 0)
            std::memcpy(header + kEmbeddedHeaderSize, embedded_.data(), size);
        *bytes = static_cast<ULONG>(needed);
        return S_OK;
    }
    if (IsEqualGUID(id.set, Driver::KSMETHODSETID_P3BA5BE81) && id.id == Driver::kFdfbConfigMethod) {
        if (data == nullptr || dataLength < Driver::kFdfbConfigSize)
            return E_INVALIDARG;
        // Keeps the whole buffer, including bytes beyond the minimum size checked above.
        fdfbConfig_ = Bytes(data, dataLength);
        return S_OK;
    }
    return kSetNotFound;
}

// ---- events

bool SimCameraDriver::IsEventEnabled(const GUID& set) const
{
    std::lock_guard<std::mutex> guard(lock_);
    for (const EnabledEvent& e : events_) {
        if (IsEqualGUID(e.set, set))
            return true;
    }
    return false;
}

HRESULT SimCameraDriver::SignalEvent(const GUID& set)
{
    // The lock is held across SetEvent, so a disable cannot finish between the lookup and the
    // signal, after which the owner could close the handle. If a set was enabled more than once,
    // the earliest remaining entry is the one signalled.
    std::lock_guard<std::mutex> guard(lock_);
    for (const EnabledEvent& e : events_) {
        if (IsEqualGUID(e.set, set))
            return SetEvent(e.handle) ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    return E_FAIL;
}

HRESULT SimCameraDriver::EventModelLocked(const Driver::KsIdentifier* id, const void* data, ULONG dataLength)
{
    if (data == nullptr || dataLength < sizeof(Driver::EventData))
        return E_INVALIDARG;
    Driver::EventData block;
    std::memcpy(&block, data, sizeof(block));
    HANDLE handle = reinterpret_cast<HANDLE>(block.eventHandle);
    // A disable carries no identifier and is matched by handle alone. It removes one entry, so a
    // handle enabled for two sets takes two disables.
    if (id == nullptr) {
        for (auto it = events_.begin(); it != events_.end(); ++it) {
            if (it->handle == handle) {
                events_.erase(it);
                return S_OK;
            }
        }
        return kNotFound;
    }
    if (!IsEventSet(id->set))
        return kSetNotFound;
    // Only enabling with a signalled event handle is modelled; other notification types and a null
    // handle are refused.
    if (!(id->flags & Driver::kEventEnable) || block.notificationType != Driver::kEventNotifySignal ||
        handle == nullptr)
        return E_INVALIDARG;
    // The entry is added before the stream start is queued again, so the statistics event already
    // counts as enabled at that point.
    events_.push_back({id->set, id->id, handle});
    if (IsEqualGUID(id->set, Driver::KSEVENTSETID_PluginStatistics))
        RestartStreamLocked();
    return S_OK;
}

// ---- IKsControl

void SimCameraDriver::LogLocked(KsKind kind, const Driver::KsIdentifier* id, const void* request,
                                ULONG requestLength, const std::vector<uint8_t>& dataIn, ULONG dataLength,
                                HRESULT result, ULONG bytes)
{
    // The call kind takes the key's instance place: 0 for a property, 1 for a method, 2 for an
    // event. This way the same set and id are counted apart for each kind. Calls without an
    // identifier are logged but not counted.
    if (id != nullptr)
        ++counts_[{id->set, id->id, static_cast<ULONG>(kind)}];
    // Counting is done by now, so turning the log off stops only the stored copies.
    if (!logCalls_)
        return;
    KsCallRecord record;
    record.kind = kind;
    if (id != nullptr) {
        record.set = id->set;
        record.id = id->id;
        record.flags = id->flags;
    }
    record.request = Bytes(request, requestLength);
    record.data = dataIn;
    record.dataLength = dataLength;
    record.result = result;
    record.bytesReturned = bytes;
    calls_.push_back(std::move(record));
}

template <class Model>
HRESULT SimCameraDriver::AnswerLocked(KsKind kind, const void* request, ULONG requestLength, void* data,
                                      ULONG dataLength, ULONG* bytesReturned, Model model)
{
    ULONG bytes = 0;
    // Copied before the call is answered, because the answer may overwrite the same buffer. With
    // the log off the copy is skipped.
    const std::vector<uint8_t> dataIn = logCalls_ ? Bytes(data, dataLength) : std::vector<uint8_t>();
    // Nothing past this check runs for a missing or short identifier, so such a call uses up no
    // script.
    if (request == nullptr || requestLength < sizeof(Driver::KsIdentifier)) {
        LogLocked(kind, nullptr, request, requestLength, dataIn, dataLength, E_INVALIDARG, 0);
        return E_INVALIDARG;
    }
    Driver::KsIdentifier id;
    std::memcpy(&id, request, sizeof(id));
    HRESULT hr;
    KsReply reply;
    // A scripted answer replaces the model entirely: a scripted SET stores nothing, and a scripted
    // queue read leaves its record queued.
    if (TakeScriptLocked(kind, id.set, id.id, &reply))
        hr = ApplyReply(reply, data, dataLength, &bytes);
    else
        hr = model(id, &bytes);
    if (bytesReturned != nullptr)
        *bytesReturned = bytes;
    LogLocked(kind, &id, request, requestLength, dataIn, dataLength, hr, bytes);
    return hr;
}

namespace {

int64_t Ticks()
{
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

}  // namespace

void SimCameraDriver::TimeCall(KsKind kind, const void* request, ULONG requestLength, int64_t startTicks) const
{
    // Loaded once, so the null check and the call use the same pointer. OnCall runs outside lock_,
    // so it may use the driver's public methods without deadlock.
    CallTiming* timing = timing_.load();
    if (timing == nullptr || request == nullptr || requestLength < sizeof(Driver::KsIdentifier))
        return;
    Driver::KsIdentifier id;
    std::memcpy(&id, request, sizeof(id));
    timing->OnCall(kind, id.set, id.id, startTicks, Ticks());
}

STDMETHODIMP SimCameraDriver::KsProperty(PKSPROPERTY property, ULONG propertyLength, LPVOID data, ULONG dataLength,
                                         ULONG* bytesReturned)
{
    // Taken before the lock, so the reported time includes any wait for another call to finish.
    const int64_t start = Ticks();
    HRESULT hr;
    {
        // The inner block ends the lock before TimeCall runs.
        std::lock_guard<std::mutex> guard(lock_);
        hr = AnswerLocked(KsKind::Property, property, propertyLength, data, dataLength, bytesReturned,
                          [&](const Driver::KsIdentifier& id, ULONG* bytes) {
                              // The whole request is passed on, not just the parsed identifier,
                              // for the custom map's stream index.
                              return PropertyModelLocked(id, reinterpret_cast<const uint8_t*>(property),
                                                         propertyLength, data, dataLength, bytes);
                          });
    }
    TimeCall(KsKind::Property, property, propertyLength, start);
    return hr;
}

STDMETHODIMP SimCameraDriver::KsMethod(PKSMETHOD method, ULONG methodLength, LPVOID data, ULONG dataLength,
                                       ULONG* bytesReturned)
{
    const int64_t start = Ticks();
    HRESULT hr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        hr = AnswerLocked(KsKind::Method, method, methodLength, data, dataLength, bytesReturned,
                          [&](const Driver::KsIdentifier& id, ULONG* bytes) {
                              return MethodModelLocked(id, data, dataLength, bytes);
                          });
    }
    TimeCall(KsKind::Method, method, methodLength, start);
    return hr;
}

STDMETHODIMP SimCameraDriver::KsEvent(PKSEVENT event, ULONG eventLength, LPVOID data, ULONG dataLength,
                                      ULONG* bytesReturned)
{
    std::lock_guard<std::mutex> guard(lock_);
    const std::vector<uint8_t> dataIn = logCalls_ ? Bytes(data, dataLength) : std::vector<uint8_t>();
    if (bytesReturned != nullptr)
        *bytesReturned = 0;
    // Stays zero for a disable, so a script for GUID_NULL with id 0 answers the next disable.
    Driver::KsIdentifier id = {};
    // A null event block means disable; its data buffer then names the handle to remove.
    const bool enable = event != nullptr;
    if (enable && eventLength < sizeof(Driver::KsIdentifier)) {
        LogLocked(KsKind::Event, nullptr, event, eventLength, dataIn, dataLength, E_INVALIDARG, 0);
        return E_INVALIDARG;
    }
    if (enable)
        std::memcpy(&id, event, sizeof(id));
    HRESULT hr;
    KsReply reply;
    ULONG bytes = 0;
    // Events return no data here, so a script's payload and byte count are dropped and only its
    // result is used. A scripted enable adds no entry to events_.
    if (TakeScriptLocked(KsKind::Event, id.set, id.id, &reply))
        hr = ApplyReply(reply, nullptr, 0, &bytes);
    else
        hr = EventModelLocked(enable ? &id : nullptr, data, dataLength);
    LogLocked(KsKind::Event, enable ? &id : nullptr, event, enable ? eventLength : 0, dataIn, dataLength, hr, 0);
    return hr;
}

// ---- log

std::vector<KsCallRecord> SimCameraDriver::Calls() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

size_t SimCameraDriver::CountCalls(KsKind kind, const GUID& set, ULONG id) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = counts_.find({set, id, static_cast<ULONG>(kind)});
    // Includes scripted calls and calls made while the log was off, counted since the last
    // ClearCalls.
    return it != counts_.end() ? it->second : 0;
}

void SimCameraDriver::SetCallLog(bool on)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Records already kept stay when the log is turned off.
    logCalls_ = on;
}

size_t SimCameraDriver::CallCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // The number of records kept, which stands still while the log is off; CountCalls goes on
    // counting.
    return calls_.size();
}

void SimCameraDriver::ClearCalls()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Clears records and counts together. Properties, pending scripts, queues and submitted
    // records are not touched.
    calls_.clear();
    counts_.clear();
}

}  // namespace Sim
