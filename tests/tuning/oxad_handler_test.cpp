/*
 * Checks how oxad_handler_init turns a persisted blob and an NVM record into a start counter and
 * the af, ae and sa modules. Tests that need input chain records onto a PersistedData, take the
 * bytes with Blob and read the handler's fields before oxad_handler_deinit. Between them they
 * cover absent input, a matching and a differing CRC, unusual header records and a damaged
 * container.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qv/qv_mkn.h"
#include "tuning/oxad_handler.h"

namespace {

// Persisted data as the writer leaves it: records added to a fresh container, section 1 prepared.
class PersistedData {
public:
    PersistedData() : mkn_(qv_mkn_init(0, 0x10000, 0)) {}
    ~PersistedData() { qv_mkn_uninit(mkn_); }
    PersistedData& U32(uint32_t id, uint32_t v) { return Add(QV_MKN_FORMAT_U32, id, &v, 1); }
    PersistedData& U16(uint32_t id, uint16_t v) { return Add(QV_MKN_FORMAT_U16, id, &v, 1); }
    PersistedData& Bytes(uint32_t id, std::vector<uint8_t> b)
    {
        return Add(QV_MKN_FORMAT_U8, id, b.data(), static_cast<uint32_t>(b.size()));
    }
    // The result points into bytes_, not into the container, so it holds only while this object
    // lives and until the next Blob call refills the vector.
    qv_binary_data Blob()
    {
        qv_binary_data b = qv_mkn_prepare(mkn_, 0);
        bytes_.assign(static_cast<uint8_t*>(b.data), static_cast<uint8_t*>(b.data) + b.size);
        return qv_binary_data{bytes_.data(), static_cast<uint32_t>(bytes_.size())};
    }

private:
    PersistedData& Add(uint8_t format, uint32_t id, const void* data, uint32_t count)
    {
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
        // this one returns the object for chaining.
        EXPECT_EQ(qv_mkn_add_record(mkn_, format, id, data, count, nullptr), 0);
        return *this;
    }
    qv_mkn* mkn_;
    std::vector<uint8_t> bytes_;
};

qv_nvm NvmWithCrc(uint16_t crc)
{
    qv_nvm nvm;
    // Clearing the whole struct leaves the CRC as the only value that differs between tests.
    std::memset(&nvm, 0, sizeof(nvm));
    nvm.crc = crc;
    return nvm;
}

const std::vector<uint8_t> kAeHeader = {0x30, 0x10, 0x14, 0x00, 0, 0, 0, 0};  // version 0x141030
const std::vector<uint8_t> kAeData(40, 0xAE);

// Adds neither a counter nor a CRC record, so each test decides whether the modules count as data
// of the same unit.
void FillAllModules(PersistedData& d)
{
    d.Bytes(OXAD_ID_AF_HEADER, {1, 6, 0x15, 0, 1, 6, 0x15, 0})
        .Bytes(OXAD_ID_AF_BLOCK1, {1, 2, 3})
        .Bytes(OXAD_ID_AF_BLOCK2, {4, 5})
        .Bytes(OXAD_ID_AE_HEADER, kAeHeader)
        .Bytes(OXAD_ID_AE_DATA, kAeData)
        .Bytes(OXAD_ID_SA_HEADER, {100, 0, 0, 0, 0, 0, 0, 0})
        .Bytes(OXAD_ID_SA_DATA, std::vector<uint8_t>(16, 0x5A));
}

TEST(OxadHandler, WithoutInputTheCounterIsOneAndModulesAreEmpty)
{
    qv_nvm nvm = NvmWithCrc(0x1234);
    oxad_handler* h = oxad_handler_init(nullptr, &nvm);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->core, nullptr);
    EXPECT_EQ(h->core->start_counter, 1u);
    EXPECT_EQ(h->core->nvm_crc, 0x1234);
    EXPECT_EQ(h->af, nullptr);
    EXPECT_EQ(h->ae, nullptr);
    EXPECT_EQ(h->sa, nullptr);
    EXPECT_NE(h->output, nullptr);
    oxad_handler_deinit(h);
}

TEST(OxadHandler, SameUnitGetsEveryModuleBlockAndTheCounterPlusOne)
{
    PersistedData d;
    // The stored CRC equals the one in the NVM below, which is what lets the modules through; the
    // counter goes from 41 to 42.
    d.U32(OXAD_ID_START_COUNTER, 41).U16(OXAD_ID_NVM_CRC, 0xBEEF);
    FillAllModules(d);
    qv_binary_data blob = d.Blob();
    qv_nvm nvm = NvmWithCrc(0xBEEF);
    oxad_handler* h = oxad_handler_init(&blob, &nvm);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->core->start_counter, 42u);
    ASSERT_NE(h->af, nullptr);
    EXPECT_EQ(h->af->block1.size, 3u);
    EXPECT_EQ(h->af->block1.data[2], 3);
    EXPECT_EQ(h->af->block2.size, 2u);
    ASSERT_NE(h->ae, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(h->ae->header, h->ae->header + 8), kAeHeader);
    ASSERT_EQ(h->ae->data.size, 40u);
    EXPECT_EQ(std::vector<uint8_t>(h->ae->data.data, h->ae->data.data + 40), kAeData);
    ASSERT_NE(h->sa, nullptr);
    EXPECT_EQ(h->sa->header[0], 100);
    EXPECT_EQ(h->sa->data.size, 16u);
    oxad_handler_deinit(h);
}

TEST(OxadHandler, DataOfAnotherUnitKeepsTheCounterAndDropsEveryModule)
{
    PersistedData d;
    d.U32(OXAD_ID_START_COUNTER, 7).U16(OXAD_ID_NVM_CRC, 0x1111);
    FillAllModules(d);
    qv_binary_data blob = d.Blob();
    // The blob carries CRC 0x1111, so a null NVM, taken as 0, is already a mismatch. The counter
    // still advances from 7 to 8.
    for (const qv_nvm* nvm : {static_cast<const qv_nvm*>(nullptr)}) {  // no NVM counts as CRC 0
        oxad_handler* h = oxad_handler_init(&blob, nvm);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->core->start_counter, 8u);
        EXPECT_EQ(h->core->nvm_crc, 0);
        EXPECT_EQ(h->af, nullptr);
        EXPECT_EQ(h->ae, nullptr);
        EXPECT_EQ(h->sa, nullptr);
        oxad_handler_deinit(h);
    }
    // A real but different CRC must drop the modules too, not just a missing NVM.
    qv_nvm other = NvmWithCrc(0x2222);
    oxad_handler* h = oxad_handler_init(&blob, &other);
    EXPECT_EQ(h->core->nvm_crc, 0x2222);
    EXPECT_EQ(h->ae, nullptr);
    oxad_handler_deinit(h);
}

TEST(OxadHandler, HeaderRulesPerModule)
{
    // Exposure: header longer than 8 bytes is not copied, its data is still read.
    // Shading: data without its header record is not read. No CRC record: usable.
    PersistedData d;
    // Nine bytes are one too many for the header, so it stays all zero while the 40 data bytes
    // still arrive.
    d.Bytes(OXAD_ID_AE_HEADER, std::vector<uint8_t>(9, 0xFF)).Bytes(OXAD_ID_AE_DATA, kAeData);
    d.Bytes(OXAD_ID_SA_DATA, std::vector<uint8_t>(16, 0x5A));
    d.Bytes(OXAD_ID_AF_HEADER, {1, 2, 3});  // short header: copied into the front
    qv_binary_data blob = d.Blob();
    oxad_handler* h = oxad_handler_init(&blob, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->core->start_counter, 1u);
    ASSERT_NE(h->ae, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(h->ae->header, h->ae->header + 8), std::vector<uint8_t>(8, 0));
    EXPECT_EQ(h->ae->data.size, 40u);
    EXPECT_EQ(h->sa, nullptr);
    ASSERT_NE(h->af, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(h->af->header, h->af->header + 8), (std::vector<uint8_t>{1, 2, 3, 0, 0, 0, 0, 0}));
    // A header record alone creates the module; without block records its blocks stay null with
    // size 0.
    EXPECT_EQ(h->af->block1.data, nullptr);
    EXPECT_EQ(h->af->block1.size, 0u);
    oxad_handler_deinit(h);
}

TEST(OxadHandler, InputFailingTheHeaderTestIsLikeNoInput)
{
    PersistedData d;
    // A stored 9 would give 10 if the blob were read, so the expected 1 shows that it was ignored.
    d.U32(OXAD_ID_START_COUNTER, 9);
    FillAllModules(d);
    qv_binary_data good = d.Blob();
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(good.data), static_cast<uint8_t*>(good.data) + good.size);
    // The corrupt field selects the byte to damage: 0 spoils the first byte, 4 the size field
    // through byte 5. SIZE_MAX matches neither branch, so that case keeps its bytes and only
    // passes a length of 16.
    const struct { const char* what; size_t size; size_t corrupt; } cases[] = {
        {"magic", bytes.size(), 0},
        {"total size past the data", bytes.size(), 4},
        {"truncated", 16, SIZE_MAX},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps one case's damage out of the next.
        std::vector<uint8_t> b = bytes;
        if (c.corrupt == 0)
            b[0] = 0x01;  // not printable
        else if (c.corrupt == 4)
            b[5] = 0x7F;
        qv_binary_data blob{b.data(), static_cast<uint32_t>(c.size)};
        oxad_handler* h = oxad_handler_init(&blob, nullptr);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(h->core->start_counter, 1u) << c.what;
        EXPECT_EQ(h->af, nullptr) << c.what;
        EXPECT_EQ(h->ae, nullptr) << c.what;
        EXPECT_EQ(h->sa, nullptr) << c.what;
        oxad_handler_deinit(h);
    }
    // Deinit must accept null.
    oxad_handler_deinit(nullptr);
}

}  // namespace
