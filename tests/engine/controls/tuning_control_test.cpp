// The tuning control on the engine and the simulated camera: the makernote getters' two-call
// size protocol, the switches, the descriptor and the tuning-file names, per-frame values,
// and reloads that are refused or fail, after each of which the engine still runs its 3A.
// Then the variable photo sequence through the driver's queues and the 3A iteration.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/controls/tuning_control.h"
#include "engine/setup/engine_3a.h"
#include "qv/qv_mkn.h"
#include "sim/model/camera_model.h"
#include "sim/sim_camera_files.h"
#include "sim/sim_driver.h"
#include "support/sim_engine_test.h"

namespace {

using Engine::CopyByTwoCallProtocol;

// Checks two helpers without an engine, then the tuning control on an engine initialised against
// the simulated driver. The fixture attaches the camera model, starts the stream and runs three
// frames, so that the control has results to answer from. After a reload, RunsAFrame tells whether
// the engine still works, whatever the reload returned. The last test goes through the driver's
// queues instead of the control and reads the logged property calls. Tests that take an interface
// from Control release it before TearDown shuts the engine down.
TEST(TwoCallProtocol, AnswersAndCopiesOnlyIntoTheSizedBuffer)
{
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    const uint64_t address = 0x1000;  // never written through
    // Here size is what the caller claims and capacity is the room that really comes with the
    // call. The claim must equal the data size, so 5 and 7 are refused for 6 bytes of data, while
    // a capacity of 8 is accepted. A claim of 6 with a capacity of 4 is refused because the copy
    // would run past the buffer. Only the size query changes size, from 0 to 6; a refused call
    // leaves it as it was.
    const struct {
        const char* name;
        uint32_t dataSize;
        uint64_t address;
        LONG size;
        LONG capacity;
        bool buffer;
        HRESULT expected;
        LONG sizeAfter;
        bool copied;
    } cases[] = {
        {"size query", 6, 0, 0, 0, false, E_OUTOFMEMORY, 6, false},
        {"no address but a size", 6, 0, 6, 6, true, E_INVALIDARG, 6, false},
        {"exact size", 6, address, 6, 6, true, S_OK, 6, true},
        {"room beyond the size", 6, address, 6, 8, true, S_OK, 6, true},
        {"size too large", 6, address, 7, 8, true, E_INVALIDARG, 7, false},
        {"size too small", 6, address, 5, 8, true, E_INVALIDARG, 5, false},
        {"size beyond the carried room", 6, address, 6, 4, true, E_INVALIDARG, 6, false},
        {"no carried buffer", 6, address, 6, 6, false, E_INVALIDARG, 6, false},
        {"negative size", 6, address, -6, 8, true, E_INVALIDARG, -6, false},
        {"no data", 0, 0, 0, 0, false, E_FAIL, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[10];
        // 0xEE does not occur in data, so an untouched byte can be told from a copied one.
        std::memset(out, 0xEE, sizeof(out));
        ADVCI_BUFFER_DESC desc = {c.address, c.size, 0};
        EXPECT_EQ(c.expected, CopyByTwoCallProtocol(c.dataSize != 0 ? data : nullptr, c.dataSize, &desc, c.capacity,
                                                     c.buffer ? out : nullptr));
        EXPECT_EQ(c.sizeAfter, desc.size);
        EXPECT_EQ(c.address, desc.address);
        EXPECT_EQ(c.copied, std::memcmp(out, data, sizeof(data)) == 0);
        // After a copy the bytes from index 6 to 9 must be untouched; after a refusal, all ten.
        for (size_t i = c.copied ? sizeof(data) : 0; i < sizeof(out); ++i)
            EXPECT_EQ(0xEE, out[i]) << i;  // nothing past what the data needs
    }
}

TEST(TuningFolder, CalibrationPathsStayInTheFolder)
{
    const std::wstring folder = L"C:\\cam\\tuning\\";
    // An accepted path is rebuilt from the folder and the file name, so c:/CAM/Tuning/sensor.nvm
    // comes back in the folder's own spelling. Being below the folder is not enough: a file in a
    // subfolder is refused, and so are a drive-relative name, a stream name and the folder without
    // a file.
    const struct {
        const wchar_t* path;
        bool accepted;
        const wchar_t* confined;
    } cases[] = {
        {L"sensor.nvm", true, L"C:\\cam\\tuning\\sensor.nvm"},
        {L"C:\\cam\\tuning\\sensor.nvm", true, L"C:\\cam\\tuning\\sensor.nvm"},
        {L"c:/CAM/Tuning/sensor.nvm", true, L"C:\\cam\\tuning\\sensor.nvm"},
        {L"..\\sensor.nvm", false, nullptr},
        {L"C:\\cam\\tuning\\..\\sensor.nvm", false, nullptr},
        {L"C:\\cam\\tuning\\sub\\sensor.nvm", false, nullptr},
        {L"C:\\windows\\sensor.nvm", false, nullptr},
        {L"\\\\server\\share\\sensor.nvm", false, nullptr},
        {L"..", false, nullptr},
        {L"D:sensor.nvm", false, nullptr},
        {L"sensor.nvm:stream", false, nullptr},
        {L"C:\\cam\\tuning\\", false, nullptr},
        {L"", false, nullptr},
    };
    for (const auto& c : cases) {
        std::wstring confined;
        EXPECT_EQ(c.accepted, Engine::ConfineToTuningFolder(c.path, wcslen(c.path), folder, &confined))
            << std::string(c.path, c.path + wcslen(c.path));
        if (c.accepted) {
            EXPECT_EQ(std::wstring(c.confined), confined);
        }
    }
    // A NUL inside the counted string would cut the name the file system sees.
    const wchar_t embedded[] = L"ok.nvm\0..\\x";
    std::wstring confined;
    // The count of 11 covers the six characters of ok.nvm, the NUL and the four after it.
    // Measuring with wcslen would stop at 6 and hide the rest from the check.
    EXPECT_FALSE(Engine::ConfineToTuningFolder(embedded, 11, folder, &confined));
}

class TuningControlTest : public TestSupport::SimEngineTest {
protected:
    static void SetUpTestSuite() { StartSuite(L"qv_engine_tuning_control"); }

    void SetUp() override
    {
        SimEngineTest::SetUp();
        // The log stays off during set-up; the photo sequence test turns it on just before the
        // event it wants to observe.
        driver->SetCallLog(false);
        driver->AttachModel(std::make_shared<qvsim::CameraModel>(qvsim::Scene()));
        ASSERT_EQ(S_OK, engine.Init(driver));
        driver->StartStreamAt(0, 30);
        Notifications();
        for (int i = 0; i < 3; ++i)
            Frame();
    }
    void TearDown() override
    {
        // The engine was given the driver in Init, so it is shut down before the base class tears
        // down its own part.
        engine.Uninit();
        SimEngineTest::TearDown();
    }
    void Notifications() { DeliverNotices(engine); }
    void Frame() { StatisticsFrame(engine); }
    // One more frame reaches the ISP: the 3A iteration runs on whole libraries.
    bool RunsAFrame()
    {
        const size_t before = driver->ParameterBuffersReceived();
        Frame();
        // The count must rise by exactly one: no new buffer means that the iteration did not run,
        // and two would mean that it ran twice.
        return engine.Libraries().Made() && driver->ParameterBuffersReceived() == before + 1;
    }
    // The reference belongs to the caller, who must release it. If the query fails, the failure is
    // reported and the pointer returned is the null it started as.
    IAdvCITuningControl* Control()
    {
        IAdvCITuningControl* control = nullptr;
        EXPECT_EQ(S_OK, engine.QueryControlInterface(IID_IAdvCITuningControl, reinterpret_cast<void**>(&control)));
        return control;
    }
    // Puts the bytes in the suite's folder, replacing a file of the same name, and returns the
    // full path. Callers may ignore the path and pass the bare name to the reload.
    static std::wstring WriteTestFile(const wchar_t* name, const std::vector<uint8_t>& bytes)
    {
        const std::wstring path = SuiteFolder().wide + name;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        // The file was opened without sharing, so it must be closed before the engine can open it.
        CloseHandle(file);
        return path;
    }
    static ADVCI_SENSOR_DESCRIPTOR SimDescriptor()
    {
        ADVCI_SENSOR_DESCRIPTOR d = {};
        const std::vector<uint8_t> bytes = Sim::SimSensorDescriptor(0);
        // Copies as many bytes as the descriptor holds, so the simulated descriptor must be at
        // least that long.
        std::memcpy(d.data, bytes.data(), sizeof(d.data));
        return d;
    }

    Engine::CAdvCI3A engine{nullptr};
};

TEST_F(TuningControlTest, MakernoteComesInTwoCallsIntoTheSizedBuffer)
{
    IAdvCITuningControl* control = Control();
    ASSERT_NE(nullptr, control);
    ADVCI_BUFFER_DESC desc = {0, 0, 0};
    BYTE none = 0;
    // Address and size are both 0, which makes this the size query: the error code is the expected
    // answer and desc.size receives the length needed.
    ASSERT_EQ(E_OUTOFMEMORY, control->GetMakernote(&desc, 0, &none));
    ASSERT_GT(desc.size, 24);
    // The expected blob comes straight from the library for the same makernote, so both the length
    // and the content of the control's answer can be compared.
    const qv_binary_data blob = qv_mkn_prepare(engine.Makernote(), static_cast<int32_t>(QV_MKN_SECTION2));
    EXPECT_EQ(static_cast<LONG>(blob.size), desc.size);

    // Four spare bytes follow the data; the first of them is checked after the copy to catch a
    // write past the end.
    std::vector<BYTE> buffer(static_cast<size_t>(desc.size) + 4, 0xEE);
    // The second call needs a non-zero address as well as the exact size; with the address left at
    // 0 it would be refused.
    desc.address = reinterpret_cast<uintptr_t>(buffer.data());
    ASSERT_EQ(S_OK, control->GetMakernote(&desc, desc.size, buffer.data()));
    EXPECT_EQ(0, std::memcmp(buffer.data(), blob.data, blob.size));
    EXPECT_EQ(0xEE, buffer[blob.size]);
    EXPECT_EQ(E_POINTER, control->GetMakernote(nullptr, 0, nullptr));

    // The raw-frame makernote of a frame size, by the same protocol.
    ADVCI_BUFFER_DESC section = {0, 0, 0};
    // A width of zero and a negative one give different errors, E_POINTER and E_INVALIDARG. These
    // calls come before the size query, which still needs section.size to be 0.
    EXPECT_EQ(E_POINTER, control->GetMakernoteSection(&section, 0, 480, 0, &none));
    EXPECT_EQ(E_POINTER, control->GetMakernoteSection(nullptr, 640, 480, 0, &none));
    EXPECT_EQ(E_INVALIDARG, control->GetMakernoteSection(&section, -640, 480, 0, &none));
    ASSERT_EQ(E_OUTOFMEMORY, control->GetMakernoteSection(&section, 640, 480, 0, &none));
    ASSERT_GT(section.size, 0);
    std::vector<BYTE> raw(static_cast<size_t>(section.size));
    section.address = reinterpret_cast<uintptr_t>(raw.data());
    // The claimed size is right but the room is one byte short, so the call is refused.
    EXPECT_EQ(E_INVALIDARG, control->GetMakernoteSection(&section, 640, 480, section.size - 1, raw.data()));
    control->Release();
}

TEST_F(TuningControlTest, SwitchesStoreOneOrZeroAndSwitchCAnswersNotImplemented)
{
    IAdvCITuningControl* control = Control();
    // Switch C reports E_NOTIMPL when set, yet it stores the value like the others, so the loop
    // expects the same readings from it. A caller cannot take that error to mean that nothing
    // changed.
    const struct {
        const GUID* id;
        HRESULT setResult;
    } switches[] = {
        {&TUNING_PARAM_SWITCH_A, S_OK}, {&TUNING_PARAM_SWITCH_B, S_OK}, {&TUNING_PARAM_SWITCH_C, E_NOTIMPL},
        {&TUNING_PARAM_SWITCH_D, S_OK}, {&TUNING_PARAM_SWITCH_E, S_OK}, {&TUNING_PARAM_SWITCH_F, S_OK},
    };
    for (const auto& s : switches) {
        LONG value = -1;
        // Any non-zero value is kept as 1, so the 7 set here reads back as 1.
        EXPECT_EQ(s.setResult, control->SetParameter(s.id, 7));
        EXPECT_EQ(S_OK, control->GetParameter(s.id, &value));
        EXPECT_EQ(1, value);
        EXPECT_EQ(s.setResult, control->SetParameter(s.id, 0));
        EXPECT_EQ(S_OK, control->GetParameter(s.id, &value));
        EXPECT_EQ(0, value);
    }
    // A string's identifier is not a parameter's, and neither is an interface's; both are refused.
    EXPECT_EQ(E_INVALIDARG, control->SetParameter(&TUNING_STRING_FIRST, 1));
    LONG value = 0;
    EXPECT_EQ(E_INVALIDARG, control->GetParameter(&IID_IUnknown, &value));
    EXPECT_EQ(E_POINTER, control->GetParameter(&TUNING_PARAM_SWITCH_A, nullptr));
    control->Release();
}

TEST_F(TuningControlTest, DescriptorNamesAndPerFrameValues)
{
    IAdvCITuningControl* control = Control();
    ADVCI_SENSOR_DESCRIPTOR d = {};
    ASSERT_EQ(S_OK, control->GetSensorDescriptor(&d));
    EXPECT_EQ(0, std::memcmp(d.data, SimDescriptor().data, sizeof(d.data)));
    EXPECT_EQ(E_POINTER, control->GetSensorDescriptor(nullptr));

    BSTR name = nullptr;
    ASSERT_EQ(S_OK, control->GetString(&TUNING_STRING_FIRST, &name));
    // The text is copied by its counted length before the BSTR is freed, since the caller owns the
    // string that GetString returns.
    const std::wstring first(name, SysStringLen(name));
    SysFreeString(name);
    EXPECT_EQ(SuiteFolder().wide + Sim::kSimTuningBaseName + L".cpf", first);
    EXPECT_EQ(E_INVALIDARG, control->GetString(&TUNING_PARAM_SWITCH_A, &name));
    EXPECT_EQ(E_POINTER, control->GetString(&TUNING_STRING_FIRST, nullptr));

    // The sensor record of the current result slot, as the last run left it.
    Engine::ResultSlot* current = engine.GetResultSlot(engine.Results().Index());
    *current->result.exposures[0].sensor_exposure = {11, 1234, 56, 78, 3000, 1100};
    // The record was written directly into the slot, so these values can only come from there. The
    // first, second and last fields are compared, which would reveal a shifted layout.
    ADVCI_SENSOR_EXPOSURE exposure = {};
    EXPECT_EQ(S_OK, control->GetSensorExposure(&exposure));
    EXPECT_EQ(11, exposure.fine_integration_time);
    EXPECT_EQ(1234, exposure.coarse_integration_time);
    EXPECT_EQ(1100, exposure.frame_length_lines);
    EXPECT_EQ(E_POINTER, control->GetSensorExposure(nullptr));

    ADVCI_FRAME_OVERRIDE override = {12000, 2.0f, 1.0f, 2.8f, 400};
    ASSERT_EQ(S_OK, control->SetFrameOverride(&override));
    // The slot is looked up again after the call instead of reusing current, because the index may
    // have moved.
    const Engine::ResultSlot* slot = engine.GetResultSlot(engine.Results().Index());
    EXPECT_EQ(12000, slot->result.exposures[0].exposure->exposure_time_us);
    EXPECT_EQ(400, slot->result.exposures[0].exposure->iso);
    // This compares pointers, not values: the main parameters must refer to the slot's own
    // exposure, so that the overridden values are the ones they lead to.
    EXPECT_EQ(slot->result.exposures[0].exposure, engine.Loop().MainParams().exposure);
    EXPECT_EQ(E_POINTER, control->SetFrameOverride(nullptr));

    ADVCI_OVERRIDE_RECORD record = {{1, -2, 3, -4}, {5, 6, 7, 8}};
    // A null record gives E_FAIL here, unlike the E_POINTER that the neighbouring methods return.
    EXPECT_EQ(E_FAIL, control->SetFrameOverrideRecord(nullptr));
    ASSERT_EQ(S_OK, control->SetFrameOverrideRecord(&record));
    // The record is handed back as 12 raw bytes, so the comparison covers the negative values too.
    uint8_t kept[12] = {};
    ASSERT_TRUE(engine.TuningControl().OverrideRecord(kept));
    EXPECT_EQ(0, std::memcmp(kept, &record, sizeof(kept)));
    control->Release();
}

TEST(TuningControlBeforeInit, NoTuningNameAnswersFail)
{
    // Init is not called, so there is neither a tuning name nor a makernote to return.
    Engine::CAdvCI3A engine(nullptr);
    BSTR name = nullptr;
    EXPECT_EQ(E_FAIL, engine.TuningControl().GetString(&TUNING_STRING_SECOND, &name));
    EXPECT_EQ(nullptr, name);
    ADVCI_BUFFER_DESC desc = {0, 0, 0};
    // The descriptor looks like a size query, but without data the answer is E_FAIL, so a caller
    // does not go on to allocate a buffer.
    EXPECT_EQ(E_FAIL, engine.TuningControl().GetMakernote(&desc, 0, nullptr));
}

TEST_F(TuningControlTest, ReloadsThatAreRefusedOrFailLeaveARunningEngine)
{
    IAdvCITuningControl* control = Control();
    // The file really exists, so the refusals below that use its bare name come from the
    // descriptor and not from a missing file.
    const std::wstring nvm = WriteTestFile(L"reload.nvm", Sim::SimSensorNvm());
    ADVCI_SENSOR_DESCRIPTOR good = SimDescriptor();
    ADVCI_SENSOR_DESCRIPTOR missing = good;
    // Nine bytes are the eight characters and their terminator, written over the sensor name at
    // offset 16.
    std::memcpy(missing.data + 16, "VSIM9999", 9);  // no tuning of that name
    ADVCI_SENSOR_DESCRIPTOR escaping = good;
    std::memcpy(escaping.data + 96, "..\\..\\x", 8);  // module name leaving the folder
    ADVCI_SENSOR_DESCRIPTOR unterminated = good;
    // Sixteen characters leave no room for a terminator, so reading the name as a plain C string
    // would run on into the next field.
    std::memset(unterminated.data + 16, 'V', 16);  // sensor name filling its field

    // The refused and failing reloads come first and the two good ones last, so the good ones also
    // show that an engine which has been through the failures can still be reloaded.
    const struct {
        const char* name;
        const wchar_t* path;
        ADVCI_SENSOR_DESCRIPTOR* descriptor;
        HRESULT expected;
    } cases[] = {
        {"no descriptor", L"reload.nvm", nullptr, E_POINTER},
        {"parent folder", L"..\\reload.nvm", &good, E_INVALIDARG},
        {"other folder", L"C:\\windows\\reload.nvm", &good, E_INVALIDARG},
        {"stream name", L"reload.nvm:x", &good, E_INVALIDARG},
        {"empty path", L"", &good, E_INVALIDARG},
        {"module name with separators", L"reload.nvm", &escaping, E_INVALIDARG},
        {"unknown sensor", L"reload.nvm", &missing, E_FAIL},
        {"sensor name without terminator", L"reload.nvm", &unterminated, E_FAIL},
        {"missing calibration file", L"absent.nvm", &good, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
        {"bare name", L"reload.nvm", &good, S_OK},
        {"full path in the folder", nvm.c_str(), &good, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BSTR path = SysAllocString(c.path);
        EXPECT_EQ(c.expected, control->ReloadTuning(path, c.descriptor));
        SysFreeString(path);
        // Checked after each row, so that damage done by one reload is reported under its own name
        // and not under a later one.
        EXPECT_TRUE(RunsAFrame());
    }
    control->Release();
}

TEST_F(TuningControlTest, ReloadWhoseLibrariesCannotBeMadeRunsOnThePreviousTuning)
{
    IAdvCITuningControl* control = Control();
    WriteTestFile(L"broken.nvm", std::vector<uint8_t>(64, 0xA5));
    WriteTestFile(L"empty.nvm", std::vector<uint8_t>());
    ADVCI_SENSOR_DESCRIPTOR good = SimDescriptor();
    // Both are bare names, which the folder check accepts, so the contents of the file are what is
    // being tried. The result is only printed, because either outcome is allowed.
    for (const wchar_t* name : {L"broken.nvm", L"empty.nvm"}) {
        BSTR path = SysAllocString(name);
        const HRESULT hr = control->ReloadTuning(path, &good);
        SysFreeString(path);
        // Whether the libraries take the file or not, the engine goes on.
        EXPECT_TRUE(RunsAFrame()) << std::hex << hr;
    }
    control->Release();
}

TEST_F(TuningControlTest, PhotoSequenceRunsFromTheDriversQueuesThroughTheIteration)
{
    // The driver forwards the application's list, then the start request.
    std::vector<uint8_t> list(40 + 16 + 24, 0);
    // The list is 80 bytes long: a 40-byte header, 16 bytes for the one frame and 24 for its one
    // item. The first two header words give the total size and the number of frames.
    const uint32_t header[2] = {static_cast<uint32_t>(list.size()), 1};
    std::memcpy(list.data(), header, sizeof(header));
    // The frame starts after the header, at offset 40. Its own size of 40 includes the item that
    // follows it, and the last word is the number of items.
    const uint32_t frame[3] = {16 + 24, 0, 1};
    std::memcpy(list.data() + 40, frame, sizeof(frame));
    // The item starts at 40 + 16 = 56, and its flags and value follow at 64. The value of 200000
    // must reach the settings as 20000 microseconds, so ten units of the list make one
    // microsecond.
    const uint32_t item[2] = {24, Engine::kSequenceItemExposureTime};
    const uint64_t itemFlags[2] = {Engine::kSequenceFlagManual, 200000};
    std::memcpy(list.data() + 56, item, sizeof(item));
    std::memcpy(list.data() + 64, itemFlags, sizeof(itemFlags));
    Sim::KsReply reply;
    reply.payload = list;
    // The reply must be in place before OnPropertyEvent, during which the engine asks the driver
    // for the list.
    driver->ScriptNext(Sim::KsKind::Method, Driver::KSMETHODSETID_3AData, Driver::k3ADataPhotoSequenceList, reply);

    Driver::PropertyRecord set = {};
    set.id = Driver::MakeIdentifier(Driver::KSPROPSETID_VariablePhotoSequence, Driver::kVariablePhotoSequenceSet, 2);
    // The request carries just the two header words, size and frame count; the list itself comes
    // through the scripted method call.
    std::memcpy(set.value, header, sizeof(header));
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(set));
    Driver::PropertyRecord start = {};
    start.id = Driver::MakeIdentifier(PROPSETID_VIDCAP_VIDEOCONTROL, Driver::kVideoControlMode, 2);
    const uint32_t startFlag = Driver::kVideoModeStartSequence;
    // The flags lie at a byte offset within the record, hence the copy through a byte pointer.
    std::memcpy(reinterpret_cast<uint8_t*>(&start) + Driver::kVideoControlFlagsOffset, &startFlag, sizeof(startFlag));
    ASSERT_EQ(S_OK, driver->QueuePropertyRequest(start));
    driver->SetCallLog(true);
    // One event handles both queued requests, so the sequence is already active and in its load
    // state when the call returns.
    engine.OnPropertyEvent();
    ASSERT_TRUE(engine.PhotoSequence().Active());
    EXPECT_EQ(static_cast<uint32_t>(Engine::kSequenceLoad), engine.PhotoSequence().State());

    for (int i = 0; i < 12; ++i)
        Frame();
    // Five SETs of the frame (held 5), four finish SETs, then the frame-number-only ones.
    std::vector<int32_t> times;
    // The log holds other calls too, so only properties of the photo sequence set are kept, in the
    // order in which they were made.
    for (const Sim::KsCallRecord& call : driver->Calls()) {
        if (call.kind != Sim::KsKind::Property || !IsEqualGUID(call.set, Driver::KSPROPSETID_PhotoSequence))
            continue;
        Engine::PhotoSequencePayload p = {};
        // The size is checked before the copy, so a payload of another length ends the test
        // instead of being misread.
        ASSERT_EQ(sizeof(p), call.data.size());
        std::memcpy(&p, call.data.data(), sizeof(p));
        times.push_back(p.settings.exposureTimeUs);
    }
    // Five frame SETs and four finish SETs make nine, so ten or more means that at least one of
    // the last kind followed. The check also guards the indexing below.
    ASSERT_GE(times.size(), 10u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(20000, times[i]) << i;
    // Twelve frames are enough for the sequence to finish and return to idle by itself.
    EXPECT_EQ(static_cast<uint32_t>(Engine::kSequenceIdle), engine.PhotoSequence().State());
}

}  // namespace
