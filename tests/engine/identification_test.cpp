// What the set-up learns from the simulated driver and tells it from the tuning file: the
// descriptor, ring depth and IR flags, the NVM read, flash capabilities, the sensor settings
// record, the settings block's values and the control defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/setup/identification.h"
#include "engine/setup/sensor_nvm.h"
#include "sim/sim_camera_files.h"
#include "support/sim_camera_folder.h"
#include "sim/sim_driver.h"
#include "tuning/cpf_store.h"

namespace {

using Sim::KsKind;

// Copies a value's bytes in memory order, as the driver exchanges them: the word 0x00040000
// becomes 00 00 04 00. It suits plain data only, since pointers inside a value would be copied as
// addresses.
template <typename T>
std::vector<uint8_t> Bytes(const T& value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    return std::vector<uint8_t>(p, p + sizeof(value));
}

// Holds a simulated driver, an empty configuration and a ring depth of 0 for each test. The driver
// is created with the fixture and released in TearDown, so scripted answers and recorded calls
// don't leak between tests.
class IdentificationTest : public ::testing::Test {
protected:
    void TearDown() override { driver->Release(); }

    // Starts from the simulator's descriptor for the kind, zeroes bytes 16 to 95 and writes the
    // name at 16 and the ACPI id at 32. The terminators are not copied, so the zeroed bytes end
    // the strings; a name must stay under 16 characters to leave one. A given GUID replaces the
    // first 16 bytes.
    void SetDescriptor(int8_t kind, const char* name, const char* acpi, const GUID* sensor = nullptr)
    {
        std::vector<uint8_t> d = Sim::SimSensorDescriptor(kind);
        std::memset(d.data() + 16, 0, 80);
        std::memcpy(d.data() + 16, name, std::strlen(name));
        std::memcpy(d.data() + 32, acpi, std::strlen(acpi));
        if (sensor != nullptr)
            std::memcpy(d.data(), sensor, sizeof(GUID));
        driver->SetSensorDescriptor(d);
    }

    Sim::SimCameraDriver* driver = new Sim::SimCameraDriver();
    Engine::EngineConfig config;
    uint32_t depth = 0;
};

// The depth is taken from the upper 16 bits: 0x00040000 gives 4, while 0x00000004 has an upper
// half of 0 and gives the default of 3. A failed query also gives 3 without failing the
// identification, and the sensor kSensorDepthFour gets 4 even when the driver says 3.
TEST_F(IdentificationTest, RingDepthFollowsTheUpperHalfOfTheDriversWord)
{
    struct Case {
        bool answer;
        uint32_t word;
        bool forcedSensor;
        uint32_t depth;
    } cases[] = {
        {true, 0x00040000, false, 4}, {true, 0x00030000, false, 3}, {true, 0x00000004, false, 3},
        {false, 0, false, 3},         {true, 0x00030000, true, 4},
    };
    for (const Case& c : cases) {
        SetDescriptor(0, "VSIM1080", "VMRC0001", c.forcedSensor ? &Engine::kSensorDepthFour : nullptr);
        if (c.answer)
            driver->SetPropertyValue(Driver::KSPROPSETID_SensorControl, 8, Bytes(c.word));
        else
            driver->FailNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 8, E_FAIL);
        EXPECT_EQ(S_OK, Engine::IdentifySensor(driver, &config, &depth));
        EXPECT_EQ(c.depth, depth) << std::hex << c.word;
    }
}

TEST_F(IdentificationTest, DescriptorStringsEndInsideTheirFields)
{
    // No field contains a terminator, so each string must be cut to its field less one byte: 15
    // characters of 16 and 63 of 64. Otherwise strlen would run on into the next field. Byte 160
    // is zeroed so that the kind reads as Main.
    std::vector<uint8_t> d(164, 'A');
    d[160] = 0;
    driver->SetSensorDescriptor(d);
    ASSERT_EQ(S_OK, Engine::IdentifySensor(driver, &config, &depth));
    EXPECT_EQ(15u, std::strlen(config.descriptor.sensorName));
    EXPECT_EQ(63u, std::strlen(config.descriptor.acpiId));
    EXPECT_EQ(63u, std::strlen(config.descriptor.moduleName));
    EXPECT_EQ(DeviceKind::Main, config.deviceKind);
}

// The fixture's depth starts at 0, so the 3 shows that IdentifySensor sets the default even when
// it returns the descriptor's error.
TEST_F(IdentificationTest, DescriptorFailureIsReturnedAndTheDepthStaysThree)
{
    driver->FailNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 4, E_ACCESSDENIED);
    EXPECT_EQ(E_ACCESSDENIED, Engine::IdentifySensor(driver, &config, &depth));
    EXPECT_EQ(3u, depth);
}

// Property 18 is read for kind 6 whatever the ACPI id is, and its answer of 7 goes to
// infraredFlag. The id alone decides irSensorFlag, but only within kind 6: the matching id on kind
// 0 gives neither the flag nor a read.
TEST_F(IdentificationTest, TheInfraredSensorIsKnownOnlyOnKindSix)
{
    struct Case {
        int8_t kind;
        const char* acpi;
        uint32_t irFlag;
        size_t reads;
    } cases[] = {{6, "ZNRT0072", 1, 1}, {6, "ZNRT0071", 0, 1}, {0, "ZNRT0072", 0, 0}};
    for (const Case& c : cases) {
        config = {};
        // The call count and the index into Calls() below are per case, so the record has to start
        // empty.
        driver->ClearCalls();
        SetDescriptor(c.kind, "OV7251", c.acpi);
        if (c.reads != 0)
            driver->ScriptNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 18, {S_OK, Bytes(uint32_t{7})});
        ASSERT_EQ(S_OK, Engine::IdentifySensor(driver, &config, &depth));
        EXPECT_EQ(c.irFlag, config.irSensorFlag) << c.acpi;
        EXPECT_EQ(c.reads, driver->CountCalls(KsKind::Property, Driver::KSPROPSETID_SensorControl, 18));
        if (c.reads != 0) {
            EXPECT_EQ(7u, config.infraredFlag);
            // Index 1 is the second call of this identification; the one before it is not the read
            // being checked.
            const std::vector<uint8_t>& request = driver->Calls()[1].request;
            ASSERT_EQ(32u, request.size());
            EXPECT_EQ(40u, request[24]);
        }
    }
}

// The first read reports more data and the size needed, and the second fetches the whole content,
// hence two calls. The holder must then have the driver's bytes unchanged.
TEST_F(IdentificationTest, NvmIsReadWithOneRetryAndHandedToTheHolder)
{
    Engine::SensorNvmHolder holder;
    const std::vector<uint8_t> nvm = Sim::SimSensorNvm();
    ASSERT_EQ(S_OK, Engine::ReadSensorNvm(driver, &holder, Engine::SensorDescriptor{}));
    EXPECT_EQ(2u, driver->CountCalls(KsKind::Property, Driver::KSPROPSETID_SensorControl, 6));
    ASSERT_EQ(nvm.size(), holder.Size());
    EXPECT_EQ(0, std::memcmp(nvm.data(), holder.Data(), nvm.size()));

    // Small enough for the first answer: no retry.
    driver->ClearCalls();
    driver->SetSensorNvm({1, 2, 3});
    // Three bytes fit into the first answer, so there is one call. The failure comes from the
    // content, not from the read.
    EXPECT_EQ(E_FAIL, Engine::ReadSensorNvm(driver, &holder, Engine::SensorDescriptor{}));  // no known layout
    EXPECT_EQ(1u, driver->CountCalls(KsKind::Property, Driver::KSPROPSETID_SensorControl, 6));

    // A failed retry keeps nothing.
    driver->SetSensorNvm(nvm);
    // The first answer is scripted to ask for a bigger buffer, and the failure is meant for the
    // retry. The holder must end up empty rather than keep a partial or earlier content.
    driver->ScriptNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 6,
                       {Driver::kMoreData, Bytes(static_cast<uint32_t>(nvm.size()))});
    driver->FailNext(KsKind::Property, Driver::KSPROPSETID_SensorControl, 6, E_FAIL);
    EXPECT_EQ(E_FAIL, Engine::ReadSensorNvm(driver, &holder, Engine::SensorDescriptor{}));
    EXPECT_EQ(0u, holder.Size());
}

// A successful query supplies the value itself, 1 here. When it fails, kSensorAssumedFlash gets 3,
// unless the error is E_NOINTERFACE, which gives 0 as for any other sensor in the table. The GUID
// is taken from the configuration, so it is set before each call.
TEST_F(IdentificationTest, FlashCapabilitiesAndTheirFallback)
{
    Engine::ReadFlashCapabilities(driver, &config);
    EXPECT_EQ(1u, config.flashCapabilities);
    struct Case {
        const GUID* sensor;
        HRESULT failure;
        uint32_t caps;
    } cases[] = {{&Engine::kSensorAssumedFlash, E_FAIL, 3},
                 {&Engine::kSensorAssumedFlash, E_NOINTERFACE, 0},
                 {&Sim::kSimSensorGuid, E_FAIL, 0}};
    for (const Case& c : cases) {
        config.descriptor.sensorGuid = *c.sensor;
        driver->FailNext(KsKind::Property, Driver::KSPROPSETID_P0C2AF61E, 0, c.failure);
        Engine::ReadFlashCapabilities(driver, &config);
        EXPECT_EQ(c.caps, config.flashCapabilities);
    }
}

// A store with only a settings block.
struct BlockStore {
    BlockStore(uint32_t present)
    {
        store.has_settings = true;
        store.settings.present = present;
    }
    // Addresses the block as an array of 32-bit words. There is no bounds check, so the index must
    // stay inside the settings structure.
    uint32_t& Word(size_t w) { return reinterpret_cast<uint32_t*>(&store.settings)[w]; }
    CpfStore store;
};

// The ISO range from words 91 and 92 goes into the configuration, and the driver gets a 48-byte
// record under property 11 with a mask made for that range.
TEST_F(IdentificationTest, SensorSettingsCarryTheIsoRangeAndItsMask)
{
    BlockStore block(0x81);
    block.Word(1) = 11;
    block.Word(2) = 22;
    block.Word(91) = 150;
    block.Word(92) = 900;
    ASSERT_EQ(S_OK, Engine::SendSensorSettings(driver, &block.store, &config));
    std::vector<uint8_t> sent;
    ASSERT_TRUE(driver->GetPropertyValue(Driver::KSPROPSETID_SensorControl, 11, &sent));
    ASSERT_EQ(48u, sent.size());
    Engine::SensorSettingsRecord record;
    std::memcpy(&record, sent.data(), sizeof(record));
    EXPECT_EQ(5u, record.validFlags);
    EXPECT_EQ(11u, record.settingsWord1);
    EXPECT_EQ(22u, record.settingsWord2);
    EXPECT_EQ(0x71u, record.isoFlags);
    EXPECT_EQ(150u, config.isoMin);
    EXPECT_EQ(900u, config.isoMax);

    // Without a block the range goes back to its defaults and nothing is sent.
    driver->ClearCalls();
    // The configuration still holds 150 to 900 from the first call, so this also shows that an old
    // range doesn't survive a missing block.
    EXPECT_EQ(0, Engine::SendSensorSettings(driver, nullptr, &config));
    EXPECT_EQ(100u, config.isoMin);
    EXPECT_EQ(3200u, config.isoMax);
    EXPECT_EQ(0u, driver->CallCount());
}

// The results match b / a rounded to the nearest whole number, 25 / 10 = 2.5 to 3 and 24 / 10 =
// 2.4 to 2. They are 0 when a is zero, which also avoids the division, or when a is not below b.
TEST_F(IdentificationTest, SkipIntervalFromTheRates)
{
    struct Case {
        uint32_t a, b, skip;
    } cases[] = {{10, 25, 3}, {0, 25, 0}, {25, 25, 0}, {30, 10, 0}, {10, 24, 2}};
    for (const Case& c : cases) {
        BlockStore block(0x8);
        block.Word(5) = c.a;
        block.Word(6) = c.b;
        // A value no case expects, so that a result of 0 must have been written and not left over.
        config.skipInterval = 99;
        EXPECT_EQ(0, Engine::ApplyTuningSettings(driver, &block.store, &config, nullptr));
        EXPECT_EQ(c.skip, config.skipInterval) << c.a << "/" << c.b;
    }
}

// Follows one block to its three destinations: the callback, two driver records in a fixed order,
// and the configuration.
TEST_F(IdentificationTest, TuningSettingsSendFaceDetectionThenPhotoModeAndKeepTheTable)
{
    BlockStore block(0x4 | 0x10 | 0x40 | 0x100);
    block.Word(3) = 33;
    block.Word(4) = 44;
    block.Word(7) = 7;
    block.Word(8) = 8;
    block.Word(90) = 1;
    // The table has five rows of five, filled from words 94 to 118, so a count of 6 must be
    // limited to 5. The last entry checked is word 94 + 24 = 118.
    block.Word(93) = 6;  // more than the table holds
    for (uint32_t w = 94; w < 119; ++w)
        block.Word(w) = w;
    std::vector<uint8_t> applied;
    ASSERT_EQ(S_OK, Engine::ApplyTuningSettings(driver, &block.store, &config,
                                                [&](const uint8_t* p, size_t n) { applied.assign(p, p + n); }));
    ASSERT_GE(applied.size(), 12u);
    EXPECT_EQ(44u, applied[0]);
    EXPECT_EQ(33u, applied[8]);
    const std::vector<Driver::PropertyRecord> records = driver->SubmittedRecords();
    ASSERT_EQ(2u, records.size());
    EXPECT_TRUE(IsEqualGUID(Driver::KSPROPSETID_FaceDetection, records[0].id.set));
    EXPECT_EQ(44u, records[0].value[12]);
    EXPECT_TRUE(IsEqualGUID(Engine::KSPROPERTYSETID_ExtendedCameraControl, records[1].id.set));
    EXPECT_EQ(1u, records[1].value[8]);
    EXPECT_EQ(7u, config.settingsWordA);
    EXPECT_EQ(1u, config.settingsWordC);
    EXPECT_EQ(94u, config.fiveEntryTable[0][0]);
    EXPECT_EQ(118u, config.fiveEntryTable[4][4]);

    // A refused face-detection record keeps the photo mode back and is the result.
    driver->FailNext(KsKind::Method, Driver::KSMETHODSETID_DriverQueue, 2, E_FAIL);
    // The count of 2 is from the first call: neither the refused record nor the photo mode was
    // added. The null callback here is accepted.
    EXPECT_EQ(E_FAIL, Engine::ApplyTuningSettings(driver, &block.store, &config, nullptr));
    EXPECT_EQ(2u, driver->SubmittedRecords().size());
}

// Each list goes out as a 32-bit count followed by pairs of 32-bit words, all little-endian. One
// pair makes 4 + 8 = 12 bytes: 0x3000 with 1 under property 13, and 0x3002 with 2 under property
// 17.
TEST_F(IdentificationTest, PairListsGoOutWithTheirCount)
{
    TestSupport::SimCameraFolder folder;
    ASSERT_TRUE(SUCCEEDED(TestSupport::MakeSimCameraFolder(L"qv_identification", &folder)));
    CpfStore* store = nullptr;
    ASSERT_EQ(0, cpf_store_open(folder.narrow.c_str(), "VSIM1080_VMRC0001", &store));
    EXPECT_EQ(0, Engine::SendPairLists(driver, store));
    EXPECT_EQ(S_OK, Engine::SendPairList17(driver, store));
    std::vector<uint8_t> head, tail;
    ASSERT_TRUE(driver->GetPropertyValue(Driver::KSPROPSETID_SensorControl, 13, &head));
    ASSERT_TRUE(driver->GetPropertyValue(Driver::KSPROPSETID_SensorControl, 17, &tail));
    const std::vector<uint8_t> one3000 = {1, 0, 0, 0, 0x00, 0x30, 0, 0, 1, 0, 0, 0};
    const std::vector<uint8_t> one3002 = {1, 0, 0, 0, 0x02, 0x30, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(one3000, head);
    EXPECT_EQ(one3002, tail);
    // The caller owns the store that cpf_store_open returned. With no store at all, sending the
    // lists is not an error.
    delete store;
    EXPECT_EQ(0, Engine::SendPairLists(driver, nullptr));
}

// Brightness and contrast keep their low byte, so 0x1FF becomes 0xFF and 0x102 becomes 2. The
// flash flags are then tried one combination at a time.
TEST_F(IdentificationTest, ControlDefaultsSetProcAmpFlickerAndFlash)
{
    Engine::ControlDefaults defaults = {};
    ASSERT_EQ(S_OK, Engine::ReadControlDefaults(driver, &defaults));
    EXPECT_EQ(E_POINTER, Engine::ReadControlDefaults(driver, nullptr));

    struct Case {
        uint32_t flags;
        uint32_t code, state, redEye;
    } cases[] = {{0, 2, 1, 0}, {1, 1, 2, 0}, {4, 0, 0, 0}, {0x21, 1, 2, 1}, {0x40, 7, 7, 0}};
    for (const Case& c : cases) {
        Engine::EngineControls controls;
        // Start values that differ from the expected results show what is written. Flags 0x40
        // leave code and state at 7, yet red-eye is cleared there too; 0x21 is case 1 with red-eye
        // added.
        controls.flashModeCode = 7;
        controls.flashState = 7;
        controls.redEye = 1;
        Engine::ControlDefaults d = {0x1FF, 0x102, 3, 2, c.flags, 0};
        Engine::ApplyControlDefaults(&d, 1, &controls);
        EXPECT_EQ(0xFF, controls.brightness);
        EXPECT_EQ(2, controls.contrast);
        EXPECT_EQ(2u, controls.flickerMode);
        EXPECT_EQ(c.code, controls.flashModeCode) << c.flags;
        EXPECT_EQ(c.state, controls.flashState) << c.flags;
        EXPECT_EQ(c.redEye, controls.redEye) << c.flags;
    }
    // Without a flash the flash fields stay; a power-line mode outside 0..3 is automatic.
    Engine::EngineControls controls;
    // Flags of 1 would set the state to 2 if a flash were present, so the 1 shows the field was
    // left alone.
    Engine::ControlDefaults d = {0, 0, 0, 9, 1, 0};
    Engine::ApplyControlDefaults(&d, 0, &controls);
    EXPECT_EQ(1u, controls.flashState);
    EXPECT_EQ(3u, controls.flickerMode);
}

// Replaces the system's information sources with fixed answers. Position 5 asks for the main
// firmware, and its string is stored even though the failing BIOS product name makes the whole
// call return E_FAIL.
TEST_F(IdentificationTest, VersionStringsComeFromTheSystemInformation)
{
    Engine::SystemInformation information;
    information.firmwareVersion = [](bool main, char (&v)[Engine::kVersionChars]) {
        std::strcpy(v, main ? "main-1.2" : "sub-3.4");
        return S_OK;
    };
    information.biosProductName = [](char (&)[Engine::kVersionChars]) { return E_FAIL; };
    Engine::SetSystemInformation(information);
    config.descriptor.cameraPosition = 5;
    EXPECT_EQ(E_FAIL, Engine::ReadFirmwareVersions(&config));
    EXPECT_STREQ("main-1.2", config.firmwareVersion);
    EXPECT_EQ(E_FAIL, Engine::ReadDisplayDriverVersion(&config));
    // The sources are set outside the fixture, so the platform's own are put back; otherwise later
    // tests in the same process would get these answers.
    Engine::SetSystemInformation(Engine::PlatformSystemInformation());
}

}  // namespace
