/*
 * Turns each control change into one property record: zero-filled, stamped with its set and id,
 * then patched at fixed byte offsets and submitted, with the submission's result handed back to
 * the caller. The window check at the end is separate and only inspects the array's shape.
 */
#include "engine/controls/control_records.h"

#include <cstring>

namespace Engine {

namespace {

Driver::PropertyRecord MakeRecord(const GUID& set, uint32_t id)
{
    // Fields that are not written later go out as 0, such as the 64-bit word at 24 of an extended
    // record.
    Driver::PropertyRecord record = {};
    record.id = Driver::MakeIdentifier(set, id, Driver::kPropertySet);
    return record;
}

void Put(Driver::PropertyRecord& record, size_t offset, const void* bytes, size_t size)
{
    std::memcpy(reinterpret_cast<uint8_t*>(&record) + offset, bytes, size);
}

}  // namespace

HRESULT SubmitExtended(IKsControl* driver, uint32_t id, const ExtendedValue& value)
{
    Driver::PropertyRecord record = MakeRecord(KSPROPERTYSETID_ExtendedCameraControl, id);
    Put(record, Driver::kExtendedFlagsOffset, &value.flags, sizeof(value.flags));
    // A wide value fills bytes 40 to 47 and so covers the mode word at 44; the mode is therefore
    // written only beside a narrow value. The wide value 0x100000002 puts 2 at 40 and 1 at 44.
    if (value.wideValue) {
        Put(record, Driver::kExtendedValueOffset, &value.value, sizeof(value.value));
    } else {
        const uint32_t narrow = static_cast<uint32_t>(value.value);
        Put(record, Driver::kExtendedValueOffset, &narrow, sizeof(narrow));
        Put(record, Driver::kExtendedWord44Offset, &value.mode, sizeof(value.mode));
    }
    Put(record, Driver::kExtendedWord48Offset, &value.value48, sizeof(value.value48));
    return Driver::SubmitPropertyRecord(driver, &record);
}

HRESULT SubmitStandard(IKsControl* driver, const GUID& set, uint32_t id, int32_t value, uint32_t flags)
{
    Driver::PropertyRecord record = MakeRecord(set, id);
    Put(record, Driver::kStandardValueOffset, &value, sizeof(value));
    Put(record, Driver::kStandardFlagsOffset, &flags, sizeof(flags));
    return Driver::SubmitPropertyRecord(driver, &record);
}

HRESULT SubmitPayload(IKsControl* driver, const GUID& set, uint32_t id, size_t offset, const void* payload,
                      size_t size)
{
    // The payload may not overlap the identifier or run past the record. The offset is tested
    // first so that the subtraction cannot wrap: in an 808-byte record, offset 800 takes 8 bytes
    // but not 9.
    if (offset < sizeof(Driver::KsIdentifier) || offset > sizeof(Driver::PropertyRecord) ||
        size > sizeof(Driver::PropertyRecord) - offset)
        return E_INVALIDARG;
    Driver::PropertyRecord record = MakeRecord(set, id);
    Put(record, offset, payload, size);
    return Driver::SubmitPropertyRecord(driver, &record);
}

HRESULT CheckWindowArray(SAFEARRAY* window)
{
    if (window == nullptr)
        return E_POINTER;
    if (SafeArrayGetDim(window) != 1 || SafeArrayGetElemsize(window) != 4)
        return E_INVALIDARG;
    LONG lower = 0;
    LONG upper = 0;
    if (FAILED(SafeArrayGetLBound(window, 1, &lower)) || FAILED(SafeArrayGetUBound(window, 1, &upper)))
        return E_INVALIDARG;
    // Only the span counts, so bounds 0..4 and 1..5 both pass. The 64-bit arithmetic keeps extreme
    // bounds from overflowing a LONG.
    if (static_cast<int64_t>(upper) - lower + 1 != kWindowElements)
        return E_INVALIDARG;
    return S_OK;
}

}  // namespace Engine
