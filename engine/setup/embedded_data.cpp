#include "engine/setup/embedded_data.h"

#include <cstring>
#include <new>

#include "engine/driver_protocol.h"
#include "engine/setup/engine_defs.h"

namespace Engine {

namespace {

const GUID* const kLayoutSensors[] = {&kSensorZnrtNvm, &kSensorAssumedFlash, &kSensorEmbeddedC, &kSensorEmbeddedD};
constexpr uint32_t kDefaultLayout = 4;
const EmbeddedDataHeader kEmptyHeader = {};

}  // namespace

EmbeddedData::~EmbeddedData()
{
    DeinitDecoder();
}

void EmbeddedData::InitDecoder(const qv_cmc_t* cmc)
{
    DeinitDecoder();
    decoder_ = qv_emd_decoder_init(cmc);
}

void EmbeddedData::DeinitDecoder()
{
    if (decoder_ != nullptr)
        qv_emd_decoder_deinit(decoder_);
    decoder_ = nullptr;
    buffer_.clear();
    buffer_.shrink_to_fit();
    present_ = false;
}

bool EmbeddedData::Allocate(uint32_t dataBytes)
{
    try {
        buffer_.assign(sizeof(EmbeddedDataHeader) + size_t{dataBytes}, 0);
    } catch (const std::bad_alloc&) {
        buffer_.clear();
        return false;
    }
    EmbeddedDataHeader header = {};
    header.dataSize = dataBytes;
    // The driver takes the low half of the data address; 0 without data.
    if (dataBytes != 0)
        header.dataAddressLow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer_.data() + sizeof(header)));
    std::memcpy(buffer_.data(), &header, sizeof(header));
    return true;
}

int EmbeddedData::SelectLayout(const GUID& sensor)
{
    if (!enabled_)
        return 0;
    Allocate(0);
    layoutIndex_ = kDefaultLayout;
    for (uint32_t i = 0; i < sizeof(kLayoutSensors) / sizeof(kLayoutSensors[0]); ++i) {
        if (IsEqualGUID(sensor, *kLayoutSensors[i]))
            layoutIndex_ = i;
    }
    layoutKind_ = kLayoutChosen;
    return 1;
}

const EmbeddedDataHeader& EmbeddedData::Header() const
{
    if (buffer_.size() < sizeof(EmbeddedDataHeader))
        return kEmptyHeader;
    return *reinterpret_cast<const EmbeddedDataHeader*>(buffer_.data());
}

uint32_t EmbeddedData::DataSize() const
{
    if (buffer_.size() < sizeof(EmbeddedDataHeader))
        return 0;
    const uint64_t capacity = buffer_.size() - sizeof(EmbeddedDataHeader);
    const uint32_t written = Header().dataSize;
    return written < capacity ? written : static_cast<uint32_t>(capacity);
}

HRESULT EmbeddedData::Read(IKsControl* driver, uint32_t depth)
{
    present_ = false;
    slotIndex_ = 0;
    if (driver == nullptr)
        return E_POINTER;
    if (buffer_.size() < sizeof(EmbeddedDataHeader) && !Allocate(0))
        return E_OUTOFMEMORY;
    // The buffer offered is the one kept, whatever the header the driver wrote last says.
    ULONG size = static_cast<ULONG>(buffer_.size());
    ULONG returned = 0;
    HRESULT hr = Driver::SendMethod(driver, Driver::KSMETHODSETID_3AData, k3ADataEmbedded, buffer_.data(), size,
                                    &returned);
    if (hr == Driver::kMoreData) {
        const ULONG needed = returned;
        if (needed <= size || needed > sizeof(EmbeddedDataHeader) + kMaximumData)
            return Driver::kBadDriverData;
        if (!Allocate(needed - static_cast<ULONG>(sizeof(EmbeddedDataHeader))))
            return E_OUTOFMEMORY;
        hr = Driver::SendMethod(driver, Driver::KSMETHODSETID_3AData, k3ADataEmbedded, buffer_.data(), needed,
                                &returned);
    }
    if (FAILED(hr))
        return hr;
    present_ = DataSize() != 0;
    slotIndex_ = (Header().slotWord >> 1) & 7u;
    if (slotIndex_ >= depth) {
        slotIndex_ = 0;
        return S_FALSE;
    }
    return hr;
}

HRESULT EmbeddedData::Decode(const qv_exc_sensor_descriptor* sensor)
{
    if (!enabled_ || !present_ || decoder_ == nullptr)
        return E_FAIL;
    const EmbeddedDataHeader& header = Header();
    qv_binary_data data = {buffer_.data() + sizeof(EmbeddedDataHeader), DataSize()};
    qv_emd_line_geometry geometry = {header.decoderFirst, header.lineLength};
    return qv_emd_decoder_run(&data, &geometry, sensor, decoder_) == 0 ? S_OK : E_FAIL;
}

}  // namespace Engine
