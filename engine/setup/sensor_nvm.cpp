/*
 * Owns the camera's calibration blob and turns it into the library layout. The driver's bytes
 * enter through StoreNvmBlob, then LoadSensorNvm either sends them to ConvertZnrtNvm or has the
 * library detect and convert them. A successful conversion comes back through StoreNvmBlob and
 * replaces the blob, so pointers from Data or View do not outlive a load. Lens values and the side
 * letter are collected along the way.
 */
#include "engine/setup/sensor_nvm.h"

#include <cstring>
#include <new>

#include "engine/setup/engine_defs.h"
#include "base/trace.h"
#include "qv/qv_nvm.h"
#include "tuning/nvm_layouts.h"

namespace Engine {

namespace {

uint16_t ReadU16(const uint8_t* p)
{
    // Little-endian whatever the alignment: bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

SensorNvmHolder::~SensorNvmHolder()
{
    Free();
}

void SensorNvmHolder::Free()
{
    delete[] blob_;
    blob_ = nullptr;
}

uint8_t* SensorNvmHolder::AllocNvmBlob(uint32_t n)
{
    Free();
    // The 64-bit sum keeps a length near the 32-bit limit from wrapping to a tiny allocation.
    blob_ = new (std::nothrow) uint8_t[uint64_t{n} + 4]();
    if (blob_ == nullptr) {
        Trace::Write(Trace::kError, 0, "NVM: %u bytes out of memory", n);
        return nullptr;
    }
    std::memcpy(blob_, &n, sizeof(n));
    return blob_;
}

int SensorNvmHolder::StoreNvmBlob(const void* data, uint32_t n)
{
    if (data == nullptr || n == 0)
        return 0;
    // This frees the old blob before the copy, so data must not point into the holder's own blob.
    uint8_t* blob = AllocNvmBlob(n);
    if (blob == nullptr)
        return 0;
    std::memcpy(blob + 4, data, n);
    return 1;
}

uint32_t SensorNvmHolder::Size() const
{
    uint32_t n = 0;
    if (blob_ != nullptr)
        std::memcpy(&n, blob_, sizeof(n));
    return n;
}

const uint8_t* SensorNvmHolder::Data() const
{
    return blob_ != nullptr ? blob_ + 4 : nullptr;
}

qv_binary_data SensorNvmHolder::View() const
{
    return qv_binary_data{blob_ != nullptr ? blob_ + 4 : nullptr, Size()};
}

// Special module: its own 432-byte layout unless the camera is the one the library knows.
// Otherwise the layout is detected and converted: converted data replaces the blob, data
// already in the library layout stays, anything else leaves the camera without NVM.
HRESULT SensorNvmHolder::LoadSensorNvm(const GUID& sensor, const char* acpiId)
{
    // Cleared before any early return, so values of a previous camera cannot survive a failed
    // load.
    std::memset(lens_, 0, sizeof(lens_));
    side_ = 0;
    if (blob_ == nullptr || Size() == 0)
        return E_POINTER;
    // The ACPI id is compared without regard to case, and a null id counts as not matching, so it
    // takes the special layout.
    if (IsEqualGUID(sensor, kSensorZnrtNvm) && (acpiId == nullptr || _stricmp(acpiId, "ZNRT0070") != 0))
        return ConvertZnrtNvm();

    const qv_binary_data nvm = View();
    const int32_t kind = nvm_layout_detect(&nvm, reinterpret_cast<const nvm_guid*>(&sensor), acpiId);
    qv_binary_data* converted = nullptr;
    char moduleChars[4] = {};
    const int32_t result = nvm_convert(kind, &nvm, &converted, lens_, moduleChars, nullptr);
    side_ = moduleChars[0];
    if (result == NVM_CONVERT_OK) {
        const int stored = converted != nullptr ? StoreNvmBlob(converted->data, converted->size) : 0;
        // The converted data is released after StoreNvmBlob has copied it, never before.
        qv_nvm_binary_delete(converted);
        return stored != 0 ? S_OK : E_FAIL;
    }
    qv_nvm_binary_delete(converted);
    if (result == NVM_CONVERT_NOT_NEEDED)
        return S_OK;
    Trace::Write(Trace::kError, 0, "NVM: kind %d not converted (%d)", kind, result);
    Free();
    return E_FAIL;
}

HRESULT SensorNvmHolder::ConvertZnrtNvm()
{
    if (Size() != kZnrtSize)
        return S_OK;
    const uint8_t* data = Data();
    bool valid[3];
    for (int i = 0; i < 3; ++i) {
        const uint8_t* record = data + kZnrtRecords[i];
        // A record counts as written when its first two bytes are both nonzero.
        valid[i] = record[0] != 0 && record[1] != 0;
    }
    // With no calibration record written, four lens values are read from bytes 5, 7, 9 and 11 and
    // the blob stays as it is.
    if (!valid[0]) {
        for (int i = 0; i < 4; ++i)
            lens_[i] = ReadU16(data + 5 + 2 * i);
        return S_OK;
    }
    // The newest written record is the one before the first free one.
    int last = -1;
    if (!valid[1])
        last = 0;
    else if (!valid[2])
        last = 1;
    if (last < 0)
        return S_OK;
    uint8_t record[kCalibrationSize];
    // The calibration follows the record's 16-byte head: for record 1 it starts at 368 + 16 = 384
    // and ends at byte 415.
    std::memcpy(record, data + kZnrtRecords[last] + kZnrtHeadSize, sizeof(record));
    return BuildNvmFromRecord(record);
}

HRESULT SensorNvmHolder::BuildNvmFromRecord(const uint8_t* record)
{
    if (record == nullptr)
        return E_POINTER;
    uint16_t af[4];
    for (int i = 0; i < 4; ++i) {
        af[i] = ReadU16(record + 2 + 2 * i);
        lens_[i] = af[i];
    }
    uint8_t cieX[2] = {record[10], record[11]};
    uint8_t cieY[2] = {record[12], record[13]};
    uint16_t awb[4][2];
    for (int c = 0; c < 4; ++c) {
        awb[c][0] = ReadU16(record + 14 + 4 * c);
        awb[c][1] = ReadU16(record + 16 + 4 * c);
    }

    // The structure points at the local arrays above, so the blob must be created from it before
    // this method returns.
    qv_nvm nvm = {};
    nvm.major = record[0];
    nvm.minor = record[1];
    nvm.af_count = 1;
    nvm.vcm_bits = 16;
    // With af_count 1, each array is a single value, so pointing at one element of af suffices.
    for (int i = 0; i < QV_NVM_AF_ARRAYS; ++i)
        nvm.af[i] = &af[i];
    nvm.light_count = 2;
    nvm.cie_x = cieX;
    nvm.cie_y = cieY;
    for (int c = 0; c < QV_NVM_CHANNELS; ++c)
        nvm.awb[c] = awb[c];

    qv_binary_data* written = qv_nvm_binary_create(&nvm);
    if (written == nullptr)
        return E_FAIL;
    const int stored = StoreNvmBlob(written->data, written->size);
    qv_nvm_binary_delete(written);
    return stored != 0 ? S_OK : E_FAIL;
}

}  // namespace Engine
