// The NVM holder's conversions, the ISP buffers, the raw-frame makernote record and the
// dump file writer.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/setup/engine_files.h"
#include "engine/setup/isp_buffers.h"
#include "engine/setup/sensor_nvm.h"
#include "qv/qv_mkn.h"
#include "qv/qv_nvm.h"
#include "sim/sim_camera_files.h"
#include "sim/sim_driver.h"

namespace {

using Engine::SensorNvmHolder;

// A 432-byte module NVM: lens values at bytes 5..12, three calibration records whose first
// two bytes mark them written. Only the heads of the last record fit in the 432 bytes.
std::vector<uint8_t> ZnrtNvm(bool r0, bool r1, bool r2)
{
    std::vector<uint8_t> nvm(432, 0);
    const uint16_t lens[4] = {11, 22, 33, 44};
    std::memcpy(nvm.data() + 5, lens, sizeof(lens));
    const bool valid[3] = {r0, r1, r2};
    for (int i = 0; i < 3; ++i) {
        uint8_t* record = nvm.data() + 320 + 48 * i;
        if (valid[i])
            record[0] = record[1] = 1;
        if (i == 2)
            break;
        uint8_t* data = record + 16;
        data[0] = 1;  // versions 1.1
        data[1] = 1;
        const uint16_t positions[4] = {static_cast<uint16_t>(800 + i), 200, 100, 900};
        std::memcpy(data + 2, positions, sizeof(positions));
        data[10] = 100;
        data[11] = 80;
        data[12] = 110;
        data[13] = 90;
        for (int c = 0; c < 4; ++c) {
            const uint16_t sensitivity[2] = {static_cast<uint16_t>(500 + c), static_cast<uint16_t>(600 + c)};
            std::memcpy(data + 14 + 4 * c, sensitivity, sizeof(sensitivity));
        }
    }
    return nvm;
}

TEST(SensorNvm, ModuleRecordsTable)
{
    struct Case {
        bool r0, r1, r2;
        bool converted;
        uint16_t firstLens;
    } cases[] = {{false, true, true, false, 11},
                 {true, false, true, true, 800},
                 {true, true, false, true, 801},
                 {true, true, true, false, 0}};
    for (const Case& c : cases) {
        SensorNvmHolder holder;
        const std::vector<uint8_t> nvm = ZnrtNvm(c.r0, c.r1, c.r2);
        ASSERT_EQ(1, holder.StoreNvmBlob(nvm.data(), static_cast<uint32_t>(nvm.size())));
        ASSERT_EQ(S_OK, holder.LoadSensorNvm(Engine::kSensorZnrtNvm, "ZNRT0071"));
        EXPECT_EQ(c.firstLens, holder.LensValues()[0]);
        if (!c.converted) {
            EXPECT_EQ(432u, holder.Size());
            continue;
        }
        // The new blob is the library layout of the record.
        qv_binary_data blob = holder.View();
        qv_nvm* parsed = nullptr;
        ASSERT_EQ(0, qv_nvm_parse(&blob, &parsed));
        EXPECT_EQ(1, parsed->af_count);
        EXPECT_EQ(2, parsed->light_count);
        EXPECT_EQ(c.firstLens, parsed->af[0][0]);
        EXPECT_EQ(900, parsed->af[3][0]);
        EXPECT_EQ(80, parsed->cie_x[1]);
        EXPECT_EQ(603, parsed->awb[3][1]);
        qv_nvm_deinit(parsed);
    }
}

TEST(SensorNvm, OtherLengthsAndOtherSensors)
{
    SensorNvmHolder holder;
    std::vector<uint8_t> nvm = ZnrtNvm(true, false, false);
    nvm.pop_back();
    holder.StoreNvmBlob(nvm.data(), 431);
    EXPECT_EQ(S_OK, holder.LoadSensorNvm(Engine::kSensorZnrtNvm, "ZNRT0071"));
    EXPECT_EQ(431u, holder.Size());

    // The library layout needs no conversion; bytes of no known layout leave no NVM.
    const std::vector<uint8_t> library = Sim::SimSensorNvm();
    holder.StoreNvmBlob(library.data(), static_cast<uint32_t>(library.size()));
    EXPECT_EQ(S_OK, holder.LoadSensorNvm(Sim::kSimSensorGuid, "VMRC0001"));
    EXPECT_EQ(library.size(), holder.Size());
    const uint8_t junk[40] = {};
    holder.StoreNvmBlob(junk, sizeof(junk));
    EXPECT_EQ(E_FAIL, holder.LoadSensorNvm(Sim::kSimSensorGuid, "VMRC0001"));
    EXPECT_EQ(0u, holder.Size());
    EXPECT_EQ(E_POINTER, holder.LoadSensorNvm(Sim::kSimSensorGuid, "VMRC0001"));
    EXPECT_EQ(0, holder.StoreNvmBlob(nullptr, 4));
}

TEST(IspBuffers, VersionAllocAndARefusedFree)
{
    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    Engine::CAdvCIISP isp(driver);
    uint32_t a[2], b[2];
    EXPECT_EQ(S_OK, isp.GetVersion(a, b));
    EXPECT_EQ(2u, b[0]);
    EXPECT_EQ(1u, b[1]);
    driver->FailNext(Sim::KsKind::Property, Driver::KSPROPSETID_KSPlugin, 12, E_FAIL);
    EXPECT_EQ(E_FAIL, isp.GetVersion(a, b));
    EXPECT_EQ(24u, a[0]);
    EXPECT_EQ(2u, b[0]);

    driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_AccApi, 0, {S_OK, {}});
    Engine::IspBufferRecord* record = isp.AllocBuffer(4096, 1);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(4096u, record->size);
    // The simulated ISP serves buffers of its own, and takes them back.
    Engine::IspBufferRecord* served = isp.AllocBuffer(4096, 1);
    ASSERT_NE(nullptr, served);
    EXPECT_EQ(S_OK, isp.FreeBuffer(served));
    driver->FailNext(Sim::KsKind::Method, Driver::KSMETHODSETID_AccApi, 1, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, isp.FreeBuffer(record));
    EXPECT_EQ(4096u, record->size);  // still the caller's
    driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_AccApi, 1, {S_OK, {}});
    EXPECT_EQ(S_OK, isp.FreeBuffer(record));
    EXPECT_EQ(E_INVALIDARG, isp.FreeBuffer(nullptr));
    driver->Release();
}

TEST(RawFrameMakernote, EightBayerCodesAndAnUnknownOne)
{
    struct Case {
        uint32_t format;
        uint8_t eightBit, order, container, bits;
    } cases[] = {{9, 0, 2, 16, 10}, {10, 0, 1, 16, 10}, {11, 0, 0, 16, 10}, {12, 0, 3, 16, 10},
                 {13, 1, 2, 8, 8},  {14, 1, 1, 8, 8},   {15, 1, 0, 8, 8},   {16, 1, 3, 8, 8},
                 {17, 0, 0, 16, 10}};
    for (const Case& c : cases) {
        const Engine::RawFrameRecord r = Engine::MakeRawFrameRecord(100, 60, c.format);
        EXPECT_EQ(c.eightBit, r.eightBit) << c.format;
        EXPECT_EQ(c.order, r.bayerOrder) << c.format;
        EXPECT_EQ(c.container, r.containerBits) << c.format;
        EXPECT_EQ(c.bits, r.significantBits) << c.format;
        EXPECT_EQ(28u, r.paddingPixels);
        EXPECT_EQ(c.container == 16 ? 56 : 28, r.paddingBytes);
    }
    EXPECT_EQ(0u, Engine::MakeRawFrameRecord(256, 2, 9).paddingPixels);
}

TEST(RawFrameMakernote, TheRecordGoesIntoTheMakernoteAndTheFormatIsKept)
{
    qv_mkn* makernote = qv_mkn_init(1, 56000, 0x1B000);
    ASSERT_NE(nullptr, makernote);
    qv_binary_data blob = {};
    uint32_t current = 0;
    ASSERT_EQ(S_OK, Engine::BuildRawFrameMakernote(makernote, &blob, 100, 60, 14, &current));
    EXPECT_EQ(14u, current);
    ASSERT_EQ(S_OK, Engine::BuildRawFrameMakernote(makernote, &blob, 100, 60, 0, &current));
    EXPECT_EQ(14u, current);
    qv_mkn_record_header query = {};
    query.format = 2;
    query.name = 256;
    query.size = sizeof(Engine::RawFrameRecord);
    Engine::RawFrameRecord stored = {};
    ASSERT_EQ(0, qv_mkn_get_record(&blob, nullptr, &query, &stored));
    EXPECT_EQ(1u, stored.eightBit);
    EXPECT_EQ(1u, stored.bayerOrder);
    EXPECT_EQ(E_INVALIDARG, Engine::BuildRawFrameMakernote(makernote, nullptr, 1, 1, 9, &current));
    EXPECT_EQ(E_FAIL, Engine::BuildRawFrameMakernote(nullptr, &blob, 1, 1, 9, &current));
    qv_mkn_uninit(makernote);
}

TEST(DumpFiles, APartialFileIsRemovedOnAWriteError)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"qv_engine_dump.bin";
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_EQ(S_OK, Engine::WriteDumpFile(path.c_str(), bytes, sizeof(bytes)));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));

    // A buffer the write cannot read.
    void* unreadable = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
    ASSERT_NE(nullptr, unreadable);
    EXPECT_TRUE(FAILED(Engine::WriteDumpFile(path.c_str(), unreadable, 4096)));
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path.c_str()));
    VirtualFree(unreadable, 0, MEM_RELEASE);
    EXPECT_EQ(E_POINTER, Engine::WriteDumpFile(path.c_str(), bytes, 0));
}

TEST(DumpFiles, NamesStartWithASafeSensorName)
{
    Engine::SensorDescriptor d = {};
    std::strcpy(d.sensorName, "VSIM1080");
    EXPECT_EQ(L"VSIM1080_3_64x48_7_99.raw", Engine::RawDumpName(Engine::DumpPrefix(d), 3, 64, 48, 7, 99));
    EXPECT_EQ(L"VSIM1080_7_99_makernote.bin", Engine::MakernoteDumpName(Engine::DumpPrefix(d), 7, 99));
    for (const char* name : {"", "..\\x", "a/b"}) {
        std::memset(d.sensorName, 0, sizeof(d.sensorName));
        std::strcpy(d.sensorName, name);
        EXPECT_EQ(L"Unknown", Engine::DumpPrefix(d));
    }
}

TEST(NvmFile, IsReadWholeAndParentPartsAreRefused)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"qv_engine_nvm.bin";
    const uint8_t bytes[5] = {9, 8, 7, 6, 5};
    ASSERT_EQ(S_OK, Engine::WriteDumpFile(path.c_str(), bytes, sizeof(bytes)));
    SensorNvmHolder holder;
    ASSERT_EQ(S_OK, Engine::ReadNvmFile(path.c_str(), path.size(), &holder));
    ASSERT_EQ(5u, holder.Size());
    EXPECT_EQ(5, holder.Data()[4]);
    const std::wstring up = std::wstring(folder) + L"..\\qv_engine_nvm.bin";
    EXPECT_EQ(E_ACCESSDENIED, Engine::ReadNvmFile(up.c_str(), up.size(), &holder));
    const std::wstring missing = std::wstring(folder) + L"qv_engine_none.bin";
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), Engine::ReadNvmFile(missing.c_str(), missing.size(), &holder));
    DeleteFileW(path.c_str());
}

}  // namespace
