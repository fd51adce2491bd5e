// The sensor's embedded data of each frame: read from the driver into a buffer behind a
// 32-byte header, the exposure-result slot the frame was exposed with taken from the header,
// and the data decoded into the frame's exposure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/driver_protocol.h"
#include "qv/qv_emd.h"

namespace Engine {

struct EmbeddedDataHeader {
    uint32_t reserved0;
    uint32_t decoderThird;
    uint32_t lineLength;  // bytes
    uint32_t dataSize;    // bytes
    uint32_t dataAddressLow;
    uint32_t decoderFirst;
    uint32_t slotWord;  // bits 1 to 3: the exposure-result slot
    uint32_t reserved28;
};
static_assert(sizeof(EmbeddedDataHeader) == 32, "driver record");
static_assert(offsetof(EmbeddedDataHeader, dataSize) == 12, "driver record");
static_assert(offsetof(EmbeddedDataHeader, slotWord) == 24, "driver record");

class EmbeddedData {
public:
    // Largest data the engine takes from the driver.
    static constexpr uint32_t kMaximumData = 1u << 20;
    // Layout kind of a sensor once a layout is chosen.
    static constexpr uint32_t kLayoutChosen = 2;

    EmbeddedData() = default;
    ~EmbeddedData();
    EmbeddedData(const EmbeddedData&) = delete;
    EmbeddedData& operator=(const EmbeddedData&) = delete;

    void SetEnabled(bool enabled) { enabled_ = enabled; }
    bool Enabled() const { return enabled_; }
    bool Present() const { return present_; }

    // Frees the buffer; a decoder when the characterisation has an embedded-data descriptor.
    void InitDecoder(const qv_cmc_t* cmc);
    void DeinitDecoder();
    const qv_emd_decoder* Decoder() const { return decoder_; }

    // Only when enabled: a fresh header-only buffer and the sensor's layout. 1, or 0 when
    // disabled.
    int SelectLayout(const GUID& sensor);
    // 0..3: which of the known sensors' layouts, 4 the default one.
    uint32_t LayoutIndex() const { return layoutIndex_; }
    uint32_t LayoutKind() const { return layoutKind_; }

    // One frame's data (KSMETHODSETID_3AData id 6, grow and retry once). The call's result,
    // or S_FALSE when the slot the driver named is not below depth (the slot is then 0).
    HRESULT Read(IKsControl* driver, uint32_t depth);
    uint32_t SlotIndex() const { return slotIndex_; }
    const EmbeddedDataHeader& Header() const;
    // Data bytes the driver wrote, within what the buffer holds.
    uint32_t DataSize() const;

    // E_FAIL when disabled, without data or decoder, or when the decoder refuses the data.
    HRESULT Decode(const qv_exc_sensor_descriptor* sensor);

private:
    bool Allocate(uint32_t dataBytes);

    bool enabled_ = false;
    bool present_ = false;
    qv_emd_decoder* decoder_ = nullptr;
    std::vector<uint8_t> buffer_;  // header and data
    uint32_t slotIndex_ = 0;
    uint32_t layoutIndex_ = 0;
    uint32_t layoutKind_ = 0;
};

}  // namespace Engine
