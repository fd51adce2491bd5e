/*
 * Gathers facts about the sensor and platform from the driver into EngineConfig, and pushes values
 * from the tuning store back to the driver. IdentifySensor has to run early: it fills
 * config->descriptor, which ReadFlashCapabilities and ReadFirmwareVersions consult afterwards. The
 * senders that take a CpfStore treat a missing store, list or settings block as nothing to do and
 * report success. Settings block values are picked by word index through BlockWord, each group
 * guarded by its own bit in the block's present word.
 */
#include "engine/setup/identification.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/setup/sensor_nvm.h"
#include "base/trace.h"
#include "tuning/cpf_store.h"

namespace Engine {

namespace {

// Largest NVM the engine takes from the driver.
constexpr uint32_t kMaximumNvm = 1u << 20;

// Request of SensorControl id 18: the identifier, then an index and a zero word.
struct IndexedRequest {
    Driver::KsIdentifier id;
    uint32_t index;
    uint32_t reserved;
};
// The driver reads this record by size: a 24-byte identifier, then two 4-byte words. A change in
// packing would shift the index it looks for.
static_assert(sizeof(IndexedRequest) == 32, "driver record");
constexpr uint32_t kInfraredIndex = 40;

struct IsoFlag {
    uint32_t iso;
    uint64_t flag;
};
// Ascending ISO steps with the driver flag for each; SendSensorSettings ORs together those that
// fall inside the tuned range.
constexpr IsoFlag kIsoFlags[] = {{100, 0x8}, {200, 0x10}, {400, 0x20}, {800, 0x40}, {1600, 0x80}, {3200, 0x100}};

// Words of the 119-word settings block as the engine numbers them.
uint32_t BlockWord(const CpfSettingsBlock& block, size_t word)
{
    static_assert(sizeof(CpfSettingsBlock) == 119 * sizeof(uint32_t), "settings block words");
    uint32_t value = 0;
    // Copies the bytes out instead of casting to a word pointer, which keeps the read clear of
    // aliasing rules. The index is not checked, so callers must stay within 0..118.
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&block) + word * sizeof(uint32_t), sizeof(value));
    return value;
}

// Bits of the block's present word. A group's words are meaningful once its bit is set, so test
// the bit before reading them.
enum : uint32_t {
    kBlockSensorWords = 0x1,
    kBlockFaceDetection = 0x4,
    kBlockRates = 0x8,
    kBlockSettingsWords = 0x10,
    kBlockPhotoMode = 0x40,
    kBlockIsoRange = 0x80,
    kBlockTable = 0x100,
};

// Folds three cases into null: no store, no block, and a block whose present word is 0. Callers
// therefore need a single null test before they look at individual bits.
const CpfSettingsBlock* SettingsOf(const CpfStore* store)
{
    const CpfSettingsBlock* block = store != nullptr ? store->GetSettingsBlock() : nullptr;
    return block != nullptr && block->present != 0 ? block : nullptr;
}

bool FieldIs(const char* field, size_t size, const char* text)
{
    const size_t n = std::strlen(text);
    // Requiring n < size keeps the terminator check inside the field, so a fixed-size field that
    // the driver filled without a terminator is never read past its end. The match is exact and
    // case-sensitive.
    return n < size && std::memcmp(field, text, n) == 0 && field[n] == '\0';
}

HRESULT SendPairList(IKsControl* driver, uint32_t id, uint32_t count, const CpfPair* pairs)
{
    if (count == 0 || pairs == nullptr)
        return S_OK;
    // The payload is a 4-byte count followed by the pairs. Computing in 64 bits keeps a huge count
    // from wrapping to a small size, and the next test rejects what the driver call's 32-bit
    // length cannot carry.
    const uint64_t size = 4 + uint64_t{count} * sizeof(CpfPair);
    if (size > 0xFFFFFFFFu)
        return E_INVALIDARG;
    std::vector<uint8_t> payload;
    // The count comes from tuning data and may ask for a very large buffer, so the allocation
    // failure is turned into an HRESULT here rather than thrown through the caller.
    try {
        payload.assign(static_cast<size_t>(size), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    std::memcpy(payload.data(), &count, sizeof(count));
    std::memcpy(payload.data() + 4, pairs, static_cast<size_t>(size - 4));
    return Driver::SetProperty(driver, Driver::KSPROPSETID_SensorControl, id, payload.data(),
                               static_cast<ULONG>(size));
}

}  // namespace

uint32_t RingDepthFromWord(uint32_t word)
{
    // The lower half is ignored: 0x00040001 shifts to 4 and gives 4, while 0x00050000 shifts to 5
    // and gives 3.
    return (word >> 16) == 4 ? 4 : 3;
}

HRESULT IdentifySensor(IKsControl* driver, EngineConfig* config, uint32_t* depth)
{
    if (driver == nullptr || config == nullptr || depth == nullptr)
        return E_POINTER;
    SensorDescriptor descriptor = {};
    ULONG bytes = 0;
    // A failure here does not return at once: the ring depth below is still determined, and this
    // result is handed back at the end. Until the read succeeds, config->descriptor keeps what it
    // held before.
    HRESULT hr = Driver::GetProperty(driver, Driver::KSPROPSETID_SensorControl, Driver::kSensorControlDescriptor,
                                     &descriptor, sizeof(descriptor), &bytes);
    if (SUCCEEDED(hr)) {
        config->descriptor = descriptor;
        config->deviceKind = DeviceKindFromDescriptor(static_cast<uint8_t>(descriptor.deviceKind));
        // Termination is applied to the config's copy, leaving the local descriptor exactly as the
        // driver filled it for the comparisons further down.
        TerminateDescriptorStrings(&config->descriptor);
        // A GUID in braces takes 38 characters plus the terminator, so 40 is enough for
        // StringFromGUID2.
        wchar_t guid[40] = {};
        if (StringFromGUID2(descriptor.sensorGuid, guid, 40) == 0)
            hr = E_OUTOFMEMORY;
        else
            Trace::Write(Trace::kInfo, 0, "sensor %ls kind %d", guid, static_cast<int>(config->deviceKind));

        if (config->deviceKind == DeviceKind::Infrared) {
            // The name and id are compared as the driver wrote them, within their fields.
            if (FieldIs(descriptor.sensorName, sizeof(descriptor.sensorName), "OV7251") &&
                FieldIs(descriptor.acpiId, sizeof(descriptor.acpiId), "ZNRT0072"))
                config->irSensorFlag = 1;
            // This property needs an index behind the identifier, so the request is built by hand
            // and sent through KsProperty directly. A failure is ignored and leaves infraredFlag
            // as it was.
            IndexedRequest request = {};
            request.id = Driver::MakeIdentifier(Driver::KSPROPSETID_SensorControl, kSensorControlIndexed,
                                                Driver::kPropertyGet);
            request.index = kInfraredIndex;
            uint32_t value = 0;
            if (SUCCEEDED(driver->KsProperty(reinterpret_cast<PKSPROPERTY>(&request), sizeof(request), &value,
                                             sizeof(value), &bytes)))
                config->infraredFlag = value;
        }
    }

    *depth = 3;
    // The depth is settled in rising priority: the default of 3, then the driver's word if it can
    // be read, then the override for one sensor GUID. The override must stay last, or the driver's
    // word could undo it.
    uint32_t word = 0;
    if (SUCCEEDED(Driver::GetProperty(driver, Driver::KSPROPSETID_SensorControl, kSensorControlRingDepth, &word,
                                      sizeof(word), &bytes)))
        *depth = RingDepthFromWord(word);
    if (IsEqualGUID(config->descriptor.sensorGuid, kSensorDepthFour))
        *depth = 4;
    return hr;
}

HRESULT ReadSensorNvm(IKsControl* driver, SensorNvmHolder* holder, const SensorDescriptor& descriptor)
{
    if (driver == nullptr || holder == nullptr)
        return E_POINTER;
    const Driver::KsIdentifier id =
        Driver::MakeIdentifier(Driver::KSPROPSETID_SensorControl, kSensorControlNvm, Driver::kPropertyGet);
    // The reply starts with its own length, so the first read asks for 8 bytes and takes the
    // needed size from the first word. That word does not count itself, hence the prefix of 4 and
    // the extra 4 bytes in the maximum.
    Driver::GrowingRead read;
    read.identifier = &id;
    read.firstSize = 8;
    read.neededSizeIn = Driver::NeededSizeIn::FirstWord;
    read.sizePrefix = 4;
    read.maximumSize = kMaximumNvm + 4;
    std::vector<uint8_t> reply;
    ULONG bytes = 0;
    HRESULT hr = Driver::ReadGrowing(driver, read, &reply, &bytes);
    if (FAILED(hr)) {
        holder->Free();
        return hr;
    }
    // Either answer is the length, then the data, inside the buffer the call was given.
    uint32_t n = 0;
    std::memcpy(&n, reply.data(), sizeof(n));
    // The sum is made in 64 bits: with n at 0xFFFFFFFF a 32-bit sum would wrap to 3 and pass. A
    // length beyond the reply drops the old blob too, so stale calibration is not mistaken for
    // this camera's.
    if (uint64_t{n} + 4 > reply.size()) {
        holder->Free();
        return Driver::kBadDriverData;
    }
    // Allocating first gives lack of memory its own error code and covers a length of 0, which
    // StoreNvmBlob ignores. The holder then has an empty blob, and LoadSensorNvm answers
    // E_POINTER.
    if (holder->AllocNvmBlob(n) == nullptr)
        return E_OUTOFMEMORY;
    if (n != 0)
        holder->StoreNvmBlob(reply.data() + 4, n);
    return holder->LoadSensorNvm(descriptor.sensorGuid, descriptor.acpiId);
}

void ReadFlashCapabilities(IKsControl* driver, EngineConfig* config)
{
    uint32_t value[2] = {};
    ULONG bytes = 0;
    HRESULT hr = Driver::GetProperty(driver, Driver::KSPROPSETID_P0C2AF61E, 0, value, sizeof(value), &bytes);
    if (SUCCEEDED(hr)) {
        config->flashCapabilities = value[0];
        config->flashCapabilitiesNext = value[1];
        return;
    }
    // When the read fails, one sensor is still taken to have capabilities 3, unless the driver
    // answered E_NOINTERFACE. The comparison relies on the descriptor that IdentifySensor stored.
    config->flashCapabilities = 0;
    if (IsEqualGUID(config->descriptor.sensorGuid, kSensorAssumedFlash) && hr != E_NOINTERFACE)
        config->flashCapabilities = 3;
}

void ReadPrivateWord(IKsControl* driver, EngineConfig* config)
{
    // The property is read as eight words though just the first is kept. On failure privateWord is
    // left unchanged.
    uint32_t value[8] = {};
    ULONG bytes = 0;
    if (SUCCEEDED(Driver::GetProperty(driver, Driver::KSPROPSETID_PEB7F39D8, 0, value, sizeof(value), &bytes)))
        config->privateWord = value[0];
}

HRESULT SendPairList13(IKsControl* driver, const CpfStore* store)
{
    const CpfPairLists* lists = store != nullptr ? store->GetPairLists() : nullptr;
    if (lists == nullptr)
        return S_OK;
    return SendPairList(driver, kSensorControlPairsHead, lists->head_count, lists->head);
}

HRESULT SendPairList17(IKsControl* driver, const CpfStore* store)
{
    const CpfPairLists* lists = store != nullptr ? store->GetPairLists() : nullptr;
    if (lists == nullptr)
        return S_OK;
    return SendPairList(driver, kSensorControlPairsTail, lists->tail_count, lists->tail);
}

HRESULT SendPairLists(IKsControl* driver, const CpfStore* store)
{
    if (store == nullptr)
        return 0;
    HRESULT hr = SendPairList13(driver, store);
    // A refused list is traced and then dropped, so it cannot stop the caller. SendPairList13
    // returns the real result for callers that need it.
    if (FAILED(hr))
        Trace::Write(Trace::kWarning, 0, "pair list 13: 0x%08lx", static_cast<unsigned long>(hr));
    return 0;
}

HRESULT SendSensorSettings(IKsControl* driver, const CpfStore* store, EngineConfig* config)
{
    // The defaults are set before the block is looked at, so a camera without tuning settings, or
    // without an ISO range in them, ends up with 100..3200.
    config->isoMin = 100;
    config->isoMax = 3200;
    const CpfSettingsBlock* block = SettingsOf(store);
    if (block == nullptr)
        return 0;
    SensorSettingsRecord& record = config->sensorSettings;
    // The record lives in the config and may hold values from an earlier call. Clearing the valid
    // flags tells the driver which parts count this time.
    record.validFlags = 0;
    if (block->present & kBlockSensorWords) {
        record.validFlags |= kSettingsWordsValid;
        record.settingsWord1 = BlockWord(*block, 1);
        record.settingsWord2 = BlockWord(*block, 2);
    }
    // Within the low byte, being at least 0x80 is the same as having bit 7 set: 0x180 masks to
    // 0x80 and passes, 0x7F does not.
    if ((block->present & 0xFFu) >= kBlockIsoRange) {
        record.validFlags |= kSettingsIsoValid;
        const uint32_t low = BlockWord(*block, 91);
        const uint32_t high = BlockWord(*block, 92);
        // Bit 0 is set whatever the range. With 100..800 the loop adds 0x8, 0x10, 0x20 and 0x40,
        // giving 0x79.
        uint64_t mask = 1;
        for (const IsoFlag& iso : kIsoFlags) {
            if (low <= iso.iso && iso.iso <= high)
                mask |= iso.flag;
        }
        config->isoMin = low;
        config->isoMax = high;
        record.isoMinimum = low;
        record.isoMaximum = high;
        record.isoFlags = mask;
    }
    // The record is sent even when neither group was present; validFlags is then 0.
    return Driver::SetProperty(driver, Driver::KSPROPSETID_SensorControl, kSensorControlSettings, &record,
                               sizeof(record));
}

HRESULT ApplyTuningSettings(IKsControl* driver, const CpfStore* store, EngineConfig* config,
                            const FaceControlHandler& applyFaceControl)
{
    const CpfSettingsBlock* block = SettingsOf(store);
    if (block == nullptr)
        return 0;
    HRESULT r = 0;
    if (block->present & kBlockFaceDetection) {
        Driver::PropertyRecord record;
        std::memset(&record, 0, sizeof(record));
        uint8_t* payload = reinterpret_cast<uint8_t*>(&record) + kFacePayloadOffset;
        // The order is swapped on purpose of the layout: block word 4 goes to payload byte 0 and
        // word 3 to payload byte 8, with the bytes between left zero.
        const uint32_t first = BlockWord(*block, 4);
        const uint32_t second = BlockWord(*block, 3);
        std::memcpy(payload, &first, sizeof(first));
        std::memcpy(payload + 8, &second, sizeof(second));
        // The handler sees the finished payload before the driver does, and its effect stands even
        // if the submission below fails.
        if (applyFaceControl)
            applyFaceControl(payload, kFacePayloadSize);
        record.id = Driver::MakeIdentifier(Driver::KSPROPSETID_FaceDetection, 0, Driver::kPropertySet);
        r = Driver::SubmitPropertyRecord(driver, &record);
    }
    if (block->present & kBlockRates) {
        const uint32_t a = BlockWord(*block, 5);
        const uint32_t b = BlockWord(*block, 6);
        // The interval is b / a rounded to nearest: a = 4, b = 10 gives 2.5 + 0.5 = 3. It stays 0
        // when a is 0 or not below b, which also rules out a division by zero.
        config->skipInterval = 0;
        if (0 < a && a < b)
            config->skipInterval = static_cast<uint32_t>(static_cast<float>(b) / static_cast<float>(a) + 0.5f);
    }
    if (block->present & kBlockSettingsWords) {
        config->settingsWordA = BlockWord(*block, 7);
        config->settingsWordB = BlockWord(*block, 8);
        config->settingsWordC = config->settingsWordA != 0 ? 1 : 0;
    }
    // Photo mode is sent only if the face detection step returned 0, so that an earlier error is
    // not overwritten in r. The config-only groups around it are applied regardless.
    if ((block->present & kBlockPhotoMode) && r == 0) {
        Driver::PropertyRecord record;
        std::memset(&record, 0, sizeof(record));
        record.id = Driver::MakeIdentifier(KSPROPERTYSETID_ExtendedCameraControl, 0, Driver::kPropertySet);
        const uint64_t flags = BlockWord(*block, 90) != 0 ? 1 : 0;
        std::memcpy(reinterpret_cast<uint8_t*>(&record) + 32, &flags, sizeof(flags));
        r = Driver::SubmitPropertyRecord(driver, &record);
    }
    if (block->present & kBlockTable) {
        const uint32_t count = BlockWord(*block, 93);
        // The cap of 5 protects both sides: the table has five rows, and row 4 ends at word 94 +
        // 20 + 4 = 118, the last of the block. Rows past count keep their earlier values.
        for (uint32_t i = 0; i < 5 && i < count; ++i) {
            for (uint32_t w = 0; w < 5; ++w)
                config->fiveEntryTable[i][w] = BlockWord(*block, 94 + 5 * i + w);
        }
    }
    return r;
}

HRESULT ReadControlDefaults(IKsControl* driver, ControlDefaults* defaults)
{
    if (driver == nullptr || defaults == nullptr)
        return E_POINTER;
    ULONG bytes = 0;
    return Driver::GetProperty(driver, Driver::KSPROPSETID_P87967981, 0, defaults, sizeof(*defaults), &bytes);
}

void ApplyControlDefaults(const ControlDefaults* defaults, uint32_t flashCapabilities, EngineControls* controls)
{
    if (defaults == nullptr || controls == nullptr)
        return;
    // Just the low eight bits of each proc-amp value survive, so 256 would become 0.
    controls->brightness = static_cast<uint8_t>(defaults->brightness);
    controls->contrast = static_cast<uint8_t>(defaults->contrast);
    controls->hue = static_cast<uint8_t>(defaults->hue);
    // The exposure table is indexed by the mode: anything outside 0..3 is automatic.
    controls->flickerMode = defaults->powerLineMode <= 3 ? defaults->powerLineMode : 3;
    if (flashCapabilities == 0)
        return;
    // Bit 0 is tested before bit 2, so flags of 5 select on. Nonzero flags with neither bit leave
    // the mode and state alone, while red-eye is still updated: 0x21 gives mode code 1 with redEye
    // 1.
    const uint32_t flags = defaults->flashFlags;
    if (flags == 0) {
        controls->flashModeCode = 2;
        controls->flashState = 1;
    } else if (flags & 1) {
        controls->flashModeCode = 1;
        controls->flashState = 2;
    } else if (flags & 4) {
        controls->flashModeCode = 0;
        controls->flashState = 0;
    }
    controls->redEye = (flags >> 5) & 1;
    // Copied last so that it follows whichever branch ran, or the unchanged mode code if none did.
    controls->flashModeForAe = controls->flashModeCode;
}

HRESULT SetSensorControlValue(IKsControl* driver, const GUID& set, uint32_t value)
{
    return Driver::SetProperty(driver, set, kSensorControlValue, &value, sizeof(value));
}

HRESULT ReadDisplayDriverVersion(EngineConfig* config)
{
    const SystemInformation information = GetSystemInformation();
    // Cleared before the callback is checked, so a platform that supplies none leaves zeros rather
    // than an old version. Any callback failure is reported as E_FAIL.
    std::memset(config->displayDriverVersion, 0, sizeof(config->displayDriverVersion));
    if (information.displayDriverVersion == nullptr)
        return E_FAIL;
    return SUCCEEDED(information.displayDriverVersion(config->displayDriverVersion)) ? 0 : E_FAIL;
}

HRESULT ReadFirmwareVersions(EngineConfig* config)
{
    const SystemInformation information = GetSystemInformation();
    std::memset(config->firmwareVersion, 0, sizeof(config->firmwareVersion));
    std::memset(config->biosProductName, 0, sizeof(config->biosProductName));
    // The two queries are evaluated separately, so the BIOS name is still fetched when the
    // firmware version fails. Success needs both.
    const bool firmware = information.firmwareVersion != nullptr &&
                          SUCCEEDED(information.firmwareVersion(config->descriptor.cameraPosition == 5,
                                                                config->firmwareVersion));
    const bool bios =
        information.biosProductName != nullptr && SUCCEEDED(information.biosProductName(config->biosProductName));
    return firmware && bios ? S_OK : E_FAIL;
}

}  // namespace Engine
