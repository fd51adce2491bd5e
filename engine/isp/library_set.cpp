/*
 * Creates, hands out and tears down the library instances of one camera. Create first releases any
 * earlier set, then works in order of dependence: the characterisation comes from the tuning, and
 * the TRN_WEX instances and the 3A handle are made with it. The 3A handle is made last, so testing
 * that handle alone tells whether the primary set is complete. The infrared channel is added on
 * top and shares the makernote container, so Release takes it down first. Select only records a
 * channel, and the Selected calls look up its instances each time.
 */
#include "engine/isp/library_set.h"

#include <cstring>
#include <new>

#include "base/trace.h"
#include "engine/isp/library_files.h"
#include "engine/setup/engine_environment.h"

namespace Engine {

namespace {

void TraceMissing(const char* what)
{
    Trace::Write(Trace::kError, 0, "libraries: no %s", what);
}

// The optics record's seventh u16 (the header's four included).
uint16_t OpticsLensValue(const qv_cmc_t* cmc)
{
    // The seventh u16 occupies bytes 12 and 13, so the record must be at least 14 bytes long.
    if (!cmc || !cmc->optics || cmc->optics->header.size < 14)
        return 0;
    uint16_t value = 0;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(cmc->optics) + 12, sizeof(value));
    return value;
}

constexpr uint8_t kBackCameraPosition = 5;

}  // namespace

LibrarySet::LibrarySet()
{
    mainParams.sensor_mode_word = 1;
    secondParams.sensor_mode_word = 1;
    ResetSensorEvents();
}

LibrarySet::~LibrarySet()
{
    ReleaseAll();
}

void LibrarySet::ResetSensorEvents()
{
    // The list points at the event in this same object, which stays valid because the set cannot
    // be copied.
    sensorEvents = {};
    sensorEvents.event.values[3] = 1.0f;  // event byte 20
    sensorEvents.events.lists[0].events = &sensorEvents.event;
    sensorEvents.events.lists[0].count = 1;
}

HRESULT LibrarySet::Create(const LibrarySources& sources)
{
    Release();
    const LibraryFactory factory = CurrentLibraryFactory();
    // Every failure below releases what was made before it.
    struct Undo {
        LibrarySet* set;
        bool keep = false;
        ~Undo()
        {
            // Release leaves the converter alone, so a failed creation does not cost its grids.
            if (!keep)
                set->Release();
        }
    } undo{this};

    try {
        driverBuffer_.assign(qv::IspBuffer::kBytes, 0);
    } catch (const std::bad_alloc&) {
        TraceMissing("driver buffer");
        return E_OUTOFMEMORY;
    }
    if (!sources.tuning.data || sources.tuning.size == 0) {
        TraceMissing("tuning");
        return E_FAIL;
    }
    if (!sources.nvm.data || sources.nvm.size == 0)
        Trace::Write(Trace::kWarning, 0, "libraries: no NVM");

    makernote_ = factory.makeMakernote(kMakernoteType, kMakernoteSection1, kMakernoteSection2End);
    if (!makernote_)
        Trace::Write(Trace::kWarning, 0, "libraries: no makernote container, none are written");

    cmc_ = factory.parseCharacterisation(&sources.tuning);
    if (!cmc_) {
        TraceMissing("characterisation");
        return E_FAIL;
    }
    lensValue = OpticsLensValue(cmc_);
    platformLensValue = 0;
    if (sources.dvk1Platform)
        platformLensValue = sources.cameraPosition == kBackCameraPosition ? 30 : 23;

    // Set before wex_.Create, which takes the main and second records; the Release above left
    // these pointers null.
    for (NPX3WEXRuntimeParams* record : {&mainParams, &secondParams, &multiParams[0], &multiParams[1]})
        record->characterisation = cmc_;
    dumpCount = 0;
    uint32_t dumps = 0;
    if (ReadCameraSetting(L"WexDumpsCount", &dumps))
        dumpCount = dumps;
    HRESULT hr = wex_.Create(sources.driver, cmc_, &sources.tuning, mainParams, secondParams, dumpCount);
    if (FAILED(hr))
        return hr;

    // Made once: its grids outlive a new creation, so statistics handed over before it stay valid.
    if (!converter_) {
        converter_.reset(new (std::nothrow) qv::Hemvo2500_StatisticsConverter());
        // A converter whose Init failed is dropped, so the next creation tries again rather than
        // finding it half made.
        if (!converter_ || converter_->Init() != 0) {
            converter_.reset();
            TraceMissing("statistics converter");
            return E_OUTOFMEMORY;
        }
    }
    for (uint32_t e = 0; e < kExposures; ++e) {
        rgbsGrids[e] = nullptr;
        afGrids[e] = nullptr;
    }

    if (factory.initLog(&sources.log) != 0) {
        TraceMissing("log");
        return E_FAIL;
    }

    // The driver's persisted 3A data counts only with its container mark.
    std::vector<uint8_t> persisted;
    // A failed read is not fatal: persisted stays empty and the 3A handle is made without it.
    const HRESULT read = ReadPersistedData(sources.driver, &persisted);
    if (FAILED(read))
        Trace::Write(Trace::kInfo, 0, "libraries: no persisted data 0x%08lx", static_cast<unsigned long>(read));
    // The accepted bytes move into the member, which keeps them until Release. Release emptied it
    // before, so rejected data leaves it empty and make3A gets null.
    if (IsUsablePersistedData(persisted.data(), persisted.size()))
        persisted_.swap(persisted);
    else if (!persisted.empty())
        Trace::Write(Trace::kWarning, 0, "libraries: persisted data of %u bytes ignored",
                     static_cast<unsigned>(persisted.size()));
    const qv_binary_data oxad = {persisted_.data(), static_cast<uint32_t>(persisted_.size())};

    const qv_binary_data* nvm = sources.nvm.data && sources.nvm.size ? &sources.nvm : nullptr;
    oxa_ = factory.make3A(&sources.tuning, nvm, persisted_.empty() ? nullptr : &oxad, kGridMax, kGridMax, kInputs,
                          cmc_, makernote_);
    ResetSensorEvents();
    if (!oxa_) {
        TraceMissing("3A library instance");
        return E_FAIL;
    }
    // Only from here on does leaving the function keep the set.
    undo.keep = true;
    return S_OK;
}

// Needs the primary set, whose makernote container and main runtime record it uses. A failure
// returns with the primary channel intact.
HRESULT LibrarySet::CreateInfrared(const LibrarySources& sources)
{
    ReleaseInfrared();
    if (!Made())
        return E_FAIL;
    const LibraryFactory factory = CurrentLibraryFactory();
    if (!sources.tuning.data || sources.tuning.size == 0) {
        TraceMissing("infrared tuning");
        return E_FAIL;
    }
    infraredCmc_ = factory.parseCharacterisation(&sources.tuning);
    if (!infraredCmc_) {
        TraceMissing("infrared characterisation");
        return E_FAIL;
    }
    unsigned dumps = 0;
    uint32_t value = 0;
    if (ReadCameraSetting(L"WexDumpsCount", &value))
        dumps = value;
    // A copy, so mainParams keeps the primary characterisation.
    NPX3WEXRuntimeParams record = mainParams;
    record.characterisation = infraredCmc_;
    HRESULT hr = wex_.CreateInfrared(sources.driver, infraredCmc_, &sources.tuning, record, dumps);
    if (SUCCEEDED(hr)) {
        const qv_binary_data* nvm = sources.nvm.data && sources.nvm.size ? &sources.nvm : nullptr;
        infraredOxa_ = factory.make3A(&sources.tuning, nvm, nullptr, kGridMax, kGridMax, kInfraredInputs,
                                      infraredCmc_, makernote_);
        if (!infraredOxa_) {
            TraceMissing("infrared 3A library instance");
            hr = E_FAIL;
        }
    }
    // Covers a failed TRN_WEX creation and a failed handle alike, releasing the characterisation
    // made above.
    if (FAILED(hr))
        ReleaseInfrared();
    return hr;
}

void LibrarySet::ReleaseInfrared()
{
    qv_oxa_deinit(infraredOxa_);
    infraredOxa_ = nullptr;
    qv_cmc_parser_deinit(infraredCmc_);
    infraredCmc_ = nullptr;
    wex_.ReleaseInfrared();
}

// The records outlive the handles, so pointers borrowed from them are cleared. The sensor mode
// word is left as it was, since Create does not set it again.
void LibrarySet::ClearLibraryResults()
{
    for (NPX3WEXRuntimeParams* record : {&mainParams, &secondParams, &multiParams[0], &multiParams[1]}) {
        record->characterisation = nullptr;
        record->gbce_results = nullptr;
        record->pa_results = nullptr;
        record->sa_results = nullptr;
    }
}

void LibrarySet::Release()
{
    // The handles borrow the characterisations and the makernote container: they go first; each
    // TRN_WEX before the pipes it writes into.
    ReleaseInfrared();
    qv_oxa_deinit(oxa_);
    oxa_ = nullptr;
    ClearLibraryResults();
    qv_cmc_parser_deinit(cmc_);
    cmc_ = nullptr;
    wex_.Release();
    if (makernote_)
        qv_mkn_uninit(makernote_);
    makernote_ = nullptr;
    for (uint32_t e = 0; e < kExposures; ++e) {
        rgbsGrids[e] = nullptr;
        afGrids[e] = nullptr;
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<uint8_t>().swap(persisted_);
    std::vector<uint8_t>().swap(driverBuffer_);
    lensValue = 0;
    platformLensValue = 0;
}

void LibrarySet::ReleaseAll()
{
    Release();
    converter_.reset();
}

bool LibrarySet::Select(int32_t mode)
{
    // Modes 0 and 2 are accepted even before a set is made, while mode 1 needs the infrared
    // handle, so an early request for it leaves the earlier choice.
    if (mode == 0 || mode == 2) {
        selected_ = Channel::Primary;
        return true;
    }
    if (mode == 1 && infraredOxa_) {
        selected_ = Channel::Infrared;
        return true;
    }
    Trace::Write(Trace::kWarning, 0, "libraries: no instance for mode %d", static_cast<int>(mode));
    return false;
}

// There is no fall-back to the primary channel: with infrared selected and that channel released,
// this gives null until it is made again or another mode is selected.
qv_oxa_handle* LibrarySet::Selected3A() const
{
    return selected_ == Channel::Infrared ? infraredOxa_ : oxa_;
}

TRN_WEX* LibrarySet::SelectedWex() const
{
    return selected_ == Channel::Infrared ? wex_.Infrared() : wex_.Main();
}

ConfigurationPipe* LibrarySet::SelectedPipe() const
{
    return selected_ == Channel::Infrared ? wex_.InfraredPipe() : wex_.PipeAt(WexInstances::kMain);
}

}  // namespace Engine
