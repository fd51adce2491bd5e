// The 3A interface over module doubles: creation and release order, the checks and answers of
// every run (module present and absent), the argument orders handed to the modules, the
// creation records, the persisted-data output and its start counter, and frames fed through.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "oxa/oxa_modules.h"
#include "oxa/statistics_colour.h"
#include "oxa/statistics_derived.h"
#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "qv/qv_log.h"
#include "qv/qv_mkn.h"
#include "qv/qv_nvm.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_statistics.h"
#include "support/nvm_builder.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"
#include "tuning/mkn_scramble.h"
#include "tuning/oxad_handler.h"

namespace {

// Inits, deinits and both brightness-contrast stages append here in call order; the other doubles'
// runs leave no entry. SetUp empties it, and a test clears it again when it wants to see just one
// phase, such as the release.
std::vector<std::string> g_calls;
// What the brightness-contrast double's second stage answers.
int32_t g_tuned_code = 0;

// What the module inits were handed.
struct InitSeen {
    // Borrowed from the handle and valid only while that handle lives. The brightness-contrast
    // test reaches through it to take the private records away and put them back.
    oxa_tuning_context* context = nullptr;
    oxa_statistics_store* store = nullptr;
    oxad_handler* oxad = nullptr;
    // True when the handler held a persisted entry for that module at its init, so a test can tell
    // a restored start from a fresh one without looking into the states.
    bool ae_input = false, af_input = false, sa_input = false;
};
InitSeen g_seen;

// One double for every module. AE and PA keep a pointer to their results record first; AWB and
// GBCE are their own results record; AF and SA hand theirs out through the table.
struct FakeState {
    // Must stay at offset zero. The AE and PA tables have no results getter, so the interface can
    // reach the record only through the start of the state; a null here stands for a lost record.
    void* first;
    char results[64];
    char bracket_results[64];
    // The sizes of this array and the two blocks are what the persisted records carry, and Load
    // takes a block back only at exactly these sizes.
    uint8_t header[8];
    uint8_t block1[40];
    uint8_t block2[24];
    // The slot the last AE run was given, null when the store had no current statistics. It is
    // borrowed, so a test looks at it before setting the next frame.
    oxa_statistics_slot* last_stats;
    uint32_t total_exposure;
    uint32_t share_count;
    float shares[OXA_CCM_LIGHTS_MAX];
    // The arguments of the last run, replaced as a whole by each run that records them. The vector
    // also means that a state must be made with new and deleted under its real type.
    std::vector<uint64_t> args;
};

// Logs the init and gives a state with zeroed fields, since the parentheses after the type
// value-initialise it. Ownership goes to the handle, which returns the state through the table's
// deinit to Free.
FakeState* NewState(const char* name)
{
    g_calls.push_back(std::string(name) + "_init");
    FakeState* s = new FakeState();
    s->first = s->results;
    // The three patterns share no value: the header holds 0xA0 to 0xA7, the first block 0 to 39
    // and the second 0x80 to 0x97. Persisted bytes can therefore be traced back to the array they
    // came from.
    for (int i = 0; i < 8; ++i)
        s->header[i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 0; i < 40; ++i)
        s->block1[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 24; ++i)
        s->block2[i] = static_cast<uint8_t>(0x80 + i);
    return s;
}

// The persisted blocks come back when the handler holds them at their sizes.
void Load(FakeState* s, const uint8_t* header, const oxad_block& b1, const oxad_block* b2)
{
    // The header comes without a size, so the caller must hand in at least 8 readable bytes.
    std::memcpy(s->header, header, 8);
    // A block that is missing or of another size leaves the init pattern in place; there is no
    // partial copy. With 40 bytes expected, a block of 39 is ignored.
    if (b1.data != nullptr && b1.size == sizeof s->block1)
        std::memcpy(s->block1, b1.data, b1.size);
    // Modules with a single block pass a null pointer for the second one, so the pointer is tested
    // before its fields.
    if (b2 != nullptr && b2->data != nullptr && b2->size == sizeof s->block2)
        std::memcpy(s->block2, b2->data, b2->size);
}

// The counterpart of NewState. The cast back to FakeState is needed because deleting a void
// pointer would not run the destructor of the args vector.
void Free(void* state, const char* name)
{
    g_calls.push_back(std::string(name) + "_deinit");
    delete static_cast<FakeState*>(state);
}

// Walks back from a results pointer to the state around it, so a test can read what a run
// recorded. It fits the outputs of AE, AF, PA and SA; the bracket results lie elsewhere in the
// state, and the AWB output is already the state.
FakeState* FromResults(const void* results)
{
    // The distance is measured once on a temporary object, because offsetof is guaranteed only for
    // standard-layout types and a vector member does not promise that. With 8-byte pointers it
    // comes to 8, the size of the first member.
    static const ptrdiff_t offset = [] {
        FakeState s;
        return reinterpret_cast<char*>(s.results) - reinterpret_cast<char*>(&s);
    }();
    return reinterpret_cast<FakeState*>(const_cast<char*>(static_cast<const char*>(results)) - offset);
}

// Answers a persisted-data request with a view into the state, so the bytes stay valid until
// deinit and show whatever the runs have changed since. An unknown id yields a null pointer and
// size 0. An id2 of 0 means there is no second block; without that test, a request for id 0 would
// hand out block2.
void Pair(qv_binary_data* out, FakeState* s, uint32_t id, uint32_t header_id, uint32_t id1, uint32_t id2)
{
    *out = {nullptr, 0};
    if (id == header_id)
        *out = {s->header, sizeof s->header};
    else if (id == id1)
        *out = {s->block1, sizeof s->block1};
    else if (id == id2 && id2 != 0)
        *out = {s->block2, sizeof s->block2};
}

// The entries are matched by position: init, deinit, run and the getter for persisted data. The
// init notes what it was handed before it restores the block, and the run records its arguments
// instead of computing an exposure.
const oxa_ae_ops kAe = {
    [](oxa_tuning_context* context, oxad_handler* oxad, oxa_statistics_store* store, qv_mkn*,
       const char*) -> void* {
        g_seen.context = context;
        g_seen.store = store;
        g_seen.oxad = oxad;
        FakeState* s = NewState("ae");
        // Both the handler and its AE entry may be null, so the handler is tested first.
        g_seen.ae_input = oxad != nullptr && oxad->ae != nullptr;
        if (g_seen.ae_input)
            Load(s, oxad->ae->header, oxad->ae->data, nullptr);
        return s;
    },
    [](void* s) { Free(s, "ae"); },
    [](oxa_statistics_slot* stats, void* state, uint32_t frame_kind, uint32_t program_mode, uint32_t metering_mode,
       const int32_t* point, const qv_oxa_rect* window, uint32_t priority_mode, uint32_t flicker_mode,
       int32_t flash_mode, const int32_t* features, const qv_exc_sensor_descriptor* sensor, float ev_shift,
       int32_t manual_time, float manual_gain, int16_t manual_iso, const qv_oxa_ae_manual_limits* limits,
       uint32_t exposure_count, uint32_t drive_command, float damping_time) -> int32_t {
        FakeState* s = static_cast<FakeState*>(state);
        s->last_stats = stats;
        s->total_exposure = oxa_statistics_total_exposure_get(stats, 0);
        // Changes the byte from its initial 0 to 0x55, so persisted data written after a run
        // differs from that of a fresh state.
        s->block1[0] = 0x55;  // learnt something
        // Everything is flattened to 64-bit words in parameter order: pointers as addresses,
        // floats cut to whole numbers. Tests therefore use whole values such as 21 for the shift,
        // since 21.5 would also be recorded as 21.
        s->args = {frame_kind, program_mode, metering_mode, reinterpret_cast<uintptr_t>(point),
                   reinterpret_cast<uintptr_t>(window), priority_mode, flicker_mode,
                   static_cast<uint64_t>(flash_mode), reinterpret_cast<uintptr_t>(features),
                   reinterpret_cast<uintptr_t>(sensor), static_cast<uint64_t>(ev_shift),
                   static_cast<uint64_t>(manual_time), static_cast<uint64_t>(manual_gain),
                   static_cast<uint64_t>(manual_iso), reinterpret_cast<uintptr_t>(limits), exposure_count,
                   drive_command, static_cast<uint64_t>(damping_time)};
        // Each double's run answers with its own number, so a code that reaches the caller names
        // the module it came from.
        return 77;
    },
    [](qv_binary_data* out, void* s, uint32_t id) {
        Pair(out, static_cast<FakeState*>(s), id, OXAD_ID_AE_HEADER, OXAD_ID_AE_DATA, 0);
    },
};

// Unlike the AE table this one carries two results getters and a second run for bracketing. Both
// runs write to the same args, so a test reads them before it starts the other.
const oxa_af_ops kAf = {
    [](oxa_tuning_context*, oxad_handler* oxad, qv_mkn*, const char*) -> void* {
        FakeState* s = NewState("af");
        g_seen.af_input = oxad != nullptr && oxad->af != nullptr;
        if (g_seen.af_input)
            Load(s, oxad->af->header, oxad->af->block1, &oxad->af->block2);
        return s;
    },
    [](void* s) { Free(s, "af"); },
    [](oxa_statistics_slot*, void* state, uint32_t trigger, uint32_t mode, uint32_t range_word,
       uint32_t metering_word, uint32_t assist_mode, const oxa_af_rect* rect, int32_t lens_position,
       uint64_t lens_timestamp, const qv_oxa_af_manual* manual, uint8_t reset) -> int32_t {
        FakeState* s = static_cast<FakeState*>(state);
        s->args = {trigger, mode, range_word, metering_word, assist_mode, static_cast<uint64_t>(lens_position),
                   lens_timestamp, reinterpret_cast<uintptr_t>(manual), reset};
        // The rectangle is appended only when one was given, so nine words mean no region and
        // thirteen mean a region.
        if (rect != nullptr) {
            // The detour through a signed 64-bit value keeps the sign: a left edge of -5 is
            // recorded as the same word as -5 cast straight to 64 bits.
            for (int32_t v : {rect->left, rect->top, rect->width, rect->height})
                s->args.push_back(static_cast<uint64_t>(static_cast<int64_t>(v)));
        }
        return 5;
    },
    [](void* state, uint8_t count, int32_t lens, uint32_t mode) -> int32_t {
        static_cast<FakeState*>(state)->args = {count, static_cast<uint64_t>(lens), static_cast<uint64_t>(mode)};
        return 6;
    },
    [](void* s) { return reinterpret_cast<qv_oxa_af_results*>(static_cast<FakeState*>(s)->results); },
    [](void* s) {
        // A separate array from the ordinary results, so that handing out the wrong one shows up
        // as a different address.
        return reinterpret_cast<qv_oxa_af_bracket_results*>(static_cast<FakeState*>(s)->bracket_results);
    },
    [](qv_binary_data* out, void* s, uint32_t id) {
        Pair(out, static_cast<FakeState*>(s), id, OXAD_ID_AF_HEADER, OXAD_ID_AF_BLOCK1, OXAD_ID_AF_BLOCK2);
    },
};

// The init verifies its own arguments: the two maxima are the 80 and 60 used by the tests that
// build this table, and the key is expected even when the handle gets no container. EXPECT is used
// since the ASSERT macros cannot return from a function with a result.
const oxa_awb_ops kAwb = {
    [](oxa_tuning_context*, oxa_statistics_store*, void* third, uint32_t w, uint32_t h, qv_mkn*,
       const char* key) -> void* {
        EXPECT_EQ(third, nullptr);
        EXPECT_EQ(w, 80u);
        EXPECT_EQ(h, 60u);
        EXPECT_STREQ(key, qv_mkn_scramble_build_key());
        return NewState("awb");
    },
    [](void* s) { Free(s, "awb"); },
    [](oxa_statistics_slot* stats, void* state, uint32_t frame_kind, uint32_t mode, const uint32_t* cct_range,
       const int32_t* white_point, float damping_time) -> int32_t {
        FakeState* s = static_cast<FakeState*>(state);
        // Asks for the light mix during the run, while the slot is current, and keeps the answer
        // in the state for the test to read afterwards.
        s->share_count = oxa_light_source_mix_get(stats, s->shares);
        s->args = {frame_kind, mode, reinterpret_cast<uintptr_t>(cct_range), reinterpret_cast<uintptr_t>(white_point),
                   static_cast<uint64_t>(damping_time)};
        return 9;
    },
};

// Two stages with different rules: the first one's 3 is dropped, while the second one's code
// reaches the caller and decides whether results are handed out. The state is the last parameter
// of the first stage but the first parameter of the second.
const oxa_gbce_ops kGbce = {
    [](oxa_tuning_context*, oxa_statistics_store*, qv_mkn*, const char*) -> void* { return NewState("gbce"); },
    [](void* s) { Free(s, "gbce"); },
    [](oxa_statistics_slot*, const qv_oxa_gbce_input*, void*) -> int32_t {
        g_calls.push_back("gbce_run");
        return 3;  // not passed on
    },
    [](void*, const qv_oxa_gbce_input*) -> int32_t {
        g_calls.push_back("gbce_tuned");
        return g_tuned_code;
    },
};

// With focus results the answer is the request masked with 5, so 0xF gives 5. Without them it is
// 0x100, a bit the mask cannot produce, so a lost focus pointer is recognisable.
const oxa_dsd_ops kDsd = {
    [](oxa_statistics_store*) -> void* { return NewState("dsd"); },
    [](void* s) { Free(s, "dsd"); },
    [](void*, oxa_statistics_slot*, const qv_oxa_af_results* af_results, uint32_t requested) -> uint32_t {
        return af_results != nullptr ? requested & 0x5u : 0x100u;
    },
};

// There is no results getter here, so the record is found through the state's first word. The
// answer 4 serves to show that the interface does not pass this module's code on.
const oxa_pa_ops kPa = {
    [](oxa_tuning_context*, qv_mkn*, const char*) -> void* { return NewState("pa"); },
    [](void* s) { Free(s, "pa"); },
    [](oxa_statistics_store*, void* state, oxa_tuning_context*, oxa_statistics_slot*, const qv_oxa_awb_results* awb,
       const void* exposure, const float* factors) -> int32_t {
        static_cast<FakeState*>(state)->args = {reinterpret_cast<uintptr_t>(awb), reinterpret_cast<uintptr_t>(exposure),
                                                reinterpret_cast<uintptr_t>(factors)};
        return 4;
    },
};

// A parameter adaptor that has lost its results record.
const oxa_pa_ops kPaWithoutResults = {
    [](oxa_tuning_context*, qv_mkn*, const char*) -> void* {
        FakeState* s = NewState("pa");
        // The state itself is valid and still has to be released; only the pointer to its record
        // is gone. This differs from an absent module, which has no state at all.
        s->first = nullptr;
        return s;
    },
    kPa.deinit,
    kPa.run,
};

// Has a results getter of its own and one persisted block. Its answer of 2 is dropped by the
// interface, as is that of the parameter adaptor.
const oxa_sa_ops kSa = {
    [](oxa_tuning_context*, oxad_handler* oxad, uint32_t, uint32_t, qv_mkn*, const char*) -> void* {
        FakeState* s = NewState("sa");
        g_seen.sa_input = oxad != nullptr && oxad->sa != nullptr;
        if (g_seen.sa_input)
            Load(s, oxad->sa->header, oxad->sa->data, nullptr);
        return s;
    },
    [](void* s) { Free(s, "sa"); },
    [](oxa_statistics_store*, void* state, oxa_tuning_context*, oxa_statistics_slot*, const qv_oxa_awb_results* awb,
       const void* crop, uint32_t frame_use) -> int32_t {
        static_cast<FakeState*>(state)->args = {reinterpret_cast<uintptr_t>(awb), reinterpret_cast<uintptr_t>(crop),
                                                frame_use};
        return 2;
    },
    [](void* s) { return reinterpret_cast<qv_oxa_sa_results*>(static_cast<FakeState*>(s)->results); },
    [](qv_binary_data* out, void* s, uint32_t id) {
        Pair(out, static_cast<FakeState*>(s), id, OXAD_ID_SA_HEADER, OXAD_ID_SA_DATA, 0);
    },
};

// The order here is that of the struct's fields: AE, AF, AWB, GBCE, DSD, PA, SA. It is not the
// order of creation, which starts with AWB, so a new double has to go by field position.
const oxa_modules kAll = {&kAe, &kAf, &kAwb, &kGbce, &kDsd, &kPa, &kSa};
const oxa_modules kNone = {};

// Counts the lines of the three log callbacks together, whatever their level or text. SetUp sets
// it back to 0.
int g_log_lines = 0;
void CountLine(const char*, va_list) { ++g_log_lines; }

// The unit's NVM: valid focus values and two lights near D50 and D65 of the default tuning.
std::vector<uint8_t> UnitNvm(uint16_t near_ = 500)
{
    // Same content for the same argument, so two calls with 500 describe one unit. Another near
    // value changes the bytes and with them the CRC, which makes it a different unit for the
    // persisted data.
    qvtest::NvmContent content;
    content.focus = {{near_, 300, 100, 700}};
    content.w = 9;
    content.h = 7;
    content.lights = {qvtest::BowlLight(9, 7, 8, 128, 2, {669, 400, 400, 652}, 88, 103),
                      qvtest::BowlLight(9, 7, 8, 128, 2, {733, 400, 400, 568}, 49, 69)};
    return qvtest::LibraryNvm(content);
}

// Needed before a handle is released or asked for its data again, because the blob belongs to the
// handle and a second request rewrites the same memory. The source must have a data pointer.
std::vector<uint8_t> Copy(const qv_binary_data& b)
{
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    return std::vector<uint8_t>(p, p + b.size);
}

// Borrows the vector's memory, so the vector must outlive the view and must not grow meanwhile.
// The non-const reference keeps a temporary from being passed.
qv_binary_data View(std::vector<uint8_t>& bytes)
{
    return {bytes.data(), static_cast<uint32_t>(bytes.size())};
}

struct Record {
    uint8_t format;
    bool scrambled;
    // The payload alone, without the 8 header bytes.
    uint32_t size;
};

// Asks twice: first without an array to learn the count, then with one of that size. A blob that
// cannot be read gives an empty map. Names are the keys, so of two records with one name the later
// stays, and the map's size counts distinct names.
std::map<uint16_t, Record> Records(const qv_binary_data& blob)
{
    int32_t count = 0;
    std::map<uint16_t, Record> out;
    if (qv_mkn_get_record_headers(&blob, &count, nullptr) != 0)
        return out;
    std::vector<qv_mkn_record_header> headers(count);
    qv_mkn_get_record_headers(&blob, &count, headers.data());
    for (const auto& r : headers)
        if (r.name != 0)  // the filler
            out[r.name] = {r.format, r.tag != 0, r.size - 8};
    // The size in a listed header includes the header itself: a record listed with 32 bytes holds
    // 24 of payload. A tag other than 0 marks a scrambled payload.
    return out;
}

// Finishes the container and lists what it holds. The map keeps plain values and no pointers, so
// it stays usable after the container is reset.
std::map<uint16_t, Record> Records(qv_mkn* mkn)
{
    return Records(qv_mkn_prepare(mkn, 0));
}

template <typename T>
T Value(const qv_binary_data& blob, uint8_t format, uint16_t name, const char* key = nullptr)
{
    // The size in a query is that of the payload, unlike the size in a listed header, which has 8
    // bytes more. For a 32-bit value it is 4.
    qv_mkn_record_header query = {sizeof(T), format, 0, name};
    T v{};
    // A failed read is reported under the record's name, and the zeroed value is returned so that
    // the test can go on.
    EXPECT_EQ(qv_mkn_get_record(&blob, key, &query, &v), 0) << name;
    return v;
}

uint32_t Counter(const std::vector<uint8_t>& bytes)
{
    qv_binary_data blob = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    return Value<uint32_t>(blob, QV_MKN_FORMAT_U32, OXAD_ID_START_COUNTER);
}

// Gives each test the default tuning, counted log lines and empty call records. The handles belong
// to the tests, which release them before TearDown releases the characterisation they were made
// with.
class OxaInterface : public testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        g_seen = InitSeen();
        qv_log_env env = {CountLine, CountLine, CountLine};
        qv_log_init(&env);
        // Reset after the log is set up, so that lines from the setup itself do not count.
        g_log_lines = 0;
    }
    void TearDown() override
    {
        qv_log_deinit();
        qv_cmc_parser_deinit(cmc_);
    }

    // Mind the order: the container comes first here, and the persisted data stands before the
    // NVM, while the init call takes the NVM first. The 3 is the maximum that the frame of four
    // entries exceeds later. Clearing tuning_.data makes the handle start without tuning.
    qv_oxa_handle* Make(const oxa_modules* m, qv_mkn* mkn = nullptr, const qv_binary_data* oxad = nullptr,
                        const qv_binary_data* nvm = nullptr, const qv_cmc_t* cmc = nullptr)
    {
        return oxa_init_with_modules(m, tuning_.data ? &tuning_ : nullptr, nvm, oxad, 80, 60, 3, cmc, mkn);
    }
    // The engine's characterisation of the default tuning.
    const qv_cmc_t* Cmc()
    {
        // Parsed on first use and kept, so repeated calls return the same object. The fixture owns
        // it, and tests must not release it.
        if (cmc_ == nullptr)
            cmc_ = qv_cmc_parser_init(&tuning_);
        return cmc_;
    }

    // Must be declared before tuning_, since members are initialised in declaration order and the
    // view points into these bytes.
    std::vector<uint8_t> tuning_bytes_ = qvtest::DefaultTuningBlob();
    qv_binary_data tuning_ = qvtest::View(tuning_bytes_);
    qv_cmc_t* cmc_ = nullptr;
};

TEST_F(OxaInterface, ZeroMaximumGivesNoHandleAndLogsNothing)
{
    // Zeroes one of the three maxima per round and tries both entry points. The empty log and call
    // list show that the refusal comes before the version line and before the first module is
    // made.
    for (int which = 0; which < 3; ++which) {
        uint32_t max[3] = {80, 60, 3};
        max[which] = 0;
        EXPECT_EQ(oxa_init_with_modules(&kAll, nullptr, nullptr, nullptr, max[0], max[1], max[2], nullptr,
                                        nullptr),
                  nullptr);
        EXPECT_EQ(qv_oxa_init(nullptr, nullptr, nullptr, max[0], max[1], max[2], nullptr, nullptr), nullptr);
    }
    EXPECT_EQ(g_log_lines, 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_STREQ(qv_oxa_get_version(), "TRN_v2.0_015.005");
}

TEST_F(OxaInterface, BuildsAndReleasesTheModulesInTheirOrder)
{
    qv_oxa_handle* h = Make(&kAll);
    ASSERT_NE(h, nullptr);
    // Creation order is neither the table's order nor the reverse of the release order below, so
    // both lists are spelled out in full.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"awb_init", "ae_init", "af_init", "dsd_init", "gbce_init",
                                                  "pa_init", "sa_init"}));
    // Every module gets the context, the store and the persisted data, made before them.
    EXPECT_NE(g_seen.context, nullptr);
    EXPECT_NE(g_seen.store, nullptr);
    EXPECT_NE(g_seen.oxad, nullptr);
    EXPECT_EQ(g_log_lines, 1);  // the version line
    // Drops the init entries so that the next comparison sees the release alone.
    g_calls.clear();
    qv_oxa_deinit(h);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ae_deinit", "awb_deinit", "af_deinit", "gbce_deinit",
                                                  "pa_deinit", "dsd_deinit", "sa_deinit"}));
    qv_oxa_deinit(nullptr);
}

// Every run on a handle without modules, once over an empty module list and once over the list
// built into the library (whose exposure module is present).
TEST_F(OxaInterface, AbsentModulesAnswerAsTheirRowsSay)
{
    std::vector<uint8_t> nvm_bytes = UnitNvm();
    qv_binary_data nvm = View(nvm_bytes);
    qv_oxa_handle* handles[2] = {
        Make(&kNone, nullptr, nullptr, &nvm, Cmc()),
        qv_oxa_init(&tuning_, &nvm, nullptr, 80, 60, 3, Cmc(), nullptr),
    };
    for (qv_oxa_handle* h : handles) {
        ASSERT_NE(h, nullptr);
        qv_oxa_ae_input ae{};
        qv_oxa_af_input af{};
        qv_oxa_af_bracket_input br{};
        qv_oxa_awb_input awb{};
        qv_oxa_pa_input pa{};
        qv_oxa_sa_input sa{};
        qv_oxa_dsd_input dsd{0, 0xFFu};
        // Some address other than null, never read through. It lets the test tell an output that
        // was cleared from one that was left alone.
        void* sentinel = &ae;
        qv_oxa_ae_results* ae_out = static_cast<qv_oxa_ae_results*>(sentinel);
        qv_oxa_af_results* af_out = static_cast<qv_oxa_af_results*>(sentinel);
        qv_oxa_af_bracket_results* br_out = static_cast<qv_oxa_af_bracket_results*>(sentinel);
        qv_oxa_awb_results* awb_out = static_cast<qv_oxa_awb_results*>(sentinel);
        qv_oxa_gbce_results* gbce_out = static_cast<qv_oxa_gbce_results*>(sentinel);
        qv_oxa_pa_results* pa_out = static_cast<qv_oxa_pa_results*>(sentinel);
        qv_oxa_sa_results* sa_out = static_cast<qv_oxa_sa_results*>(sentinel);
        // A value no case expects, so the 0 below must have been written by the call.
        uint32_t detected = 99;

        if (h == handles[0]) {
            EXPECT_EQ(qv_oxa_ae_run(h, &ae, &ae_out), 0);
            EXPECT_EQ(ae_out, nullptr);
        }
        // Exposure, focus, white balance and the parameter adaptor are built in: only the empty
        // list lacks them.
        const bool built_in = h == handles[1];
        // Absent modules fall into two groups. Focus, bracketing and the parameter adaptor answer
        // 8; exposure, white balance, brightness-contrast, shading and dsd answer 0 and merely
        // leave no results.
        EXPECT_EQ(qv_oxa_af_run(h, &af, &af_out), built_in ? 0 : 8);
        EXPECT_EQ(af_out != nullptr, built_in);
        EXPECT_EQ(qv_oxa_af_bracket(h, &br, &br_out), built_in ? 0 : 8);
        EXPECT_EQ(br_out != nullptr, built_in);
        EXPECT_EQ(qv_oxa_awb_run(h, &awb, &awb_out), 0);
        if (!built_in) {
            EXPECT_EQ(awb_out, nullptr);
        }
        EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &gbce_out), 0);
        // The built-in library holds brightness-contrast, which hands out curves on its tuning.
        EXPECT_EQ(gbce_out != nullptr, built_in);
        if (!built_in) {
            EXPECT_EQ(qv_oxa_pa_run(h, &pa, &pa_out), 8);
            EXPECT_EQ(pa_out, nullptr);
        }
        EXPECT_EQ(qv_oxa_sa_run(h, &sa, &sa_out), 0);
        // The shading adaptor is built in: it answers with its planes on the built-in list.
        EXPECT_EQ(sa_out == nullptr, h == handles[0]);
        EXPECT_EQ(qv_oxa_dsd_run(h, &dsd, &detected), 0);
        // The request asked for the low eight bits, yet nothing is reported: without a module the
        // output is set to 0 and not to the request.
        EXPECT_EQ(detected, 0u);
        qv_oxa_deinit(h);
    }
}

TEST_F(OxaInterface, NullArgumentsAnswer32)
{
    qv_oxa_handle* h = Make(&kAll);
    ASSERT_NE(h, nullptr);
    qv_oxa_ae_input ae{};
    qv_oxa_af_input af{};
    qv_oxa_af_bracket_input br{};
    qv_oxa_awb_input awb{};
    qv_oxa_pa_input pa{};
    qv_oxa_sa_input sa{};
    qv_oxa_dsd_input dsd{};
    qv_oxa_sensor_events events{};
    qv_oxa_ae_results* ae_out = nullptr;
    qv_oxa_af_results* af_out = nullptr;
    qv_oxa_awb_results* awb_out = nullptr;
    qv_oxa_sa_results* sa_out = nullptr;
    uint32_t detected = 0;
    qv_binary_data blob{};
    qvtest::StatsFrame frame;

    // Each call lacks one required pointer, and the rest are valid. A failure prints the index,
    // counted from 0 along the rows: case 10 is the brightness-contrast run without an output. Its
    // null input is allowed, as other tests show, so the 32 there comes from the missing output.
    const int32_t answers[] = {
        qv_oxa_ae_run(nullptr, &ae, &ae_out),      qv_oxa_ae_run(h, nullptr, &ae_out),
        qv_oxa_ae_run(h, &ae, nullptr),            qv_oxa_af_run(nullptr, &af, &af_out),
        qv_oxa_af_run(h, nullptr, &af_out),        qv_oxa_af_run(h, &af, nullptr),
        qv_oxa_af_bracket(h, &br, nullptr),        qv_oxa_awb_run(nullptr, &awb, &awb_out),
        qv_oxa_awb_run(h, nullptr, &awb_out),      qv_oxa_awb_run(h, &awb, nullptr),
        qv_oxa_gbce_run(h, nullptr, nullptr),      qv_oxa_pa_run(h, &pa, nullptr),
        qv_oxa_sa_run(nullptr, &sa, &sa_out),      qv_oxa_sa_run(h, nullptr, &sa_out),
        qv_oxa_sa_run(h, &sa, nullptr),            qv_oxa_dsd_run(nullptr, &dsd, &detected),
        qv_oxa_dsd_run(h, nullptr, &detected),     qv_oxa_dsd_run(h, &dsd, nullptr),
        qv_oxa_statistics_set(h, nullptr),         qv_oxa_statistics_set(nullptr, frame.input()),
        qv_oxa_sensor_events_set(h, nullptr),      qv_oxa_sensor_events_set(nullptr, &events),
        qv_oxa_get_oxad_data(h, nullptr),          qv_oxa_get_oxad_data(nullptr, &blob),
    };
    for (size_t i = 0; i < sizeof answers / sizeof answers[0]; ++i)
        EXPECT_EQ(answers[i], 32) << "case " << i;
    // Seven is the number of init entries left by Make.
    EXPECT_TRUE(g_calls.size() == 7u) << "no module ran";

    // The runs that clear *out first have done so before answering 32.
    void* sentinel = &ae;
    qv_oxa_af_bracket_results* br_out = static_cast<qv_oxa_af_bracket_results*>(sentinel);
    EXPECT_EQ(qv_oxa_af_bracket(h, nullptr, &br_out), 32);
    EXPECT_EQ(br_out, nullptr);
    br_out = static_cast<qv_oxa_af_bracket_results*>(sentinel);
    EXPECT_EQ(qv_oxa_af_bracket(nullptr, &br, &br_out), 32);
    EXPECT_EQ(br_out, nullptr);
    qv_oxa_gbce_results* gbce_out = static_cast<qv_oxa_gbce_results*>(sentinel);
    EXPECT_EQ(qv_oxa_gbce_run(nullptr, nullptr, &gbce_out), 32);
    EXPECT_EQ(gbce_out, nullptr);
    qv_oxa_pa_results* pa_out = static_cast<qv_oxa_pa_results*>(sentinel);
    EXPECT_EQ(qv_oxa_pa_run(h, nullptr, &pa_out), 32);
    EXPECT_EQ(pa_out, nullptr);
    pa_out = static_cast<qv_oxa_pa_results*>(sentinel);
    EXPECT_EQ(qv_oxa_pa_run(nullptr, &pa, &pa_out), 32);
    EXPECT_EQ(pa_out, nullptr);
    // The others leave *out as it was.
    ae_out = static_cast<qv_oxa_ae_results*>(sentinel);
    EXPECT_EQ(qv_oxa_ae_run(h, nullptr, &ae_out), 32);
    EXPECT_EQ(ae_out, sentinel);
    qv_oxa_deinit(h);
}

// Gives the fields distinct values and compares what the doubles recorded, so that two arguments
// swapped on the way show up as a wrong position.
TEST_F(OxaInterface, RunsHandTheFieldsOnInTheModulesOrder)
{
    qv_oxa_handle* h = Make(&kAll);
    ASSERT_NE(h, nullptr);
    // Serves only as a source of addresses. The doubles store them without reading what lies
    // there, so the interface has to pass these pointers on untouched.
    const char p[4] = {};
    auto at = [](const void* q) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(q)); };
    const qv_oxa_rect window = {1, 2, 3, 4};
    const int32_t point[2] = {5, 6};
    const int32_t features[5] = {};
    const qv_oxa_ae_manual_limits limits = {};
    qv_oxa_ae_input ae{};
    ae.exposure_count = 3;
    ae.frame_kind = 10;
    ae.flash_mode = 11;
    ae.program_mode = 12;
    ae.metering_mode = 13;
    ae.priority_mode = 14;
    ae.flicker_mode = 15;
    ae.sensor_descriptor = reinterpret_cast<const qv_exc_sensor_descriptor*>(&p[0]);
    ae.exposure_window = &window;
    ae.exposure_point = point;
    ae.ev_shift = 21;
    ae.manual_exposure_time_us = 22;
    ae.manual_analog_gain = 23;
    ae.manual_iso = 24;
    ae.features = features;
    ae.manual_limits = &limits;
    ae.reserved_88 = 99;  // not read
    ae.drive_command = 26;
    ae.reserved_96 = 98;  // not read
    ae.damping_time = 28;
    qv_oxa_ae_results* ae_out = nullptr;
    EXPECT_EQ(qv_oxa_ae_run(h, &ae, &ae_out), 77);  // the module's code reaches the caller
    FakeState* s = FromResults(ae_out);
    // The run's order differs from the struct's: the exposure count 3, set first above, arrives as
    // the sixteenth word, after the manual limits. The reserved 99 and 98 must not appear.
    EXPECT_EQ(s->args, (std::vector<uint64_t>{10, 12, 13, at(point), at(&window), 14, 15, 11, at(features), at(p), 21,
                                              22, 23, 24, at(&limits), 3, 26, 28}));

    // Regions {left, top, right, bottom} reach the run as {left, top, width, height}, a
    // negative extent as 0.
    const qv_oxa_af_manual manual = {};
    // Extents are right minus left and bottom minus top. The first case has 40 - 100 = -60, which
    // becomes 0, and 90 - 50 = 40. The third has 5 - (-5) = 10 and 10 - 30 = -20, again 0. A
    // negative left edge itself is kept.
    struct RectCase {
        qv_oxa_rect in;
        std::vector<uint64_t> out;
    } rects[] = {
        {{100, 50, 40, 90}, {100, 50, 0, 40}},
        {{10, 20, 110, 70}, {10, 20, 100, 50}},
        {{-5, 30, 5, 10}, {static_cast<uint64_t>(-5), 30, 10, 0}},
    };
    // The timestamp needs more than 32 bits and the lens position is negative, so a narrowed or
    // unsigned step on the way would change the recorded words.
    const std::vector<uint64_t> af_fields = {1, 3, 4, 5, 6, static_cast<uint64_t>(-2), 0x123456789ull, at(&manual), 7};
    for (const RectCase& c : rects) {
        qv_oxa_af_input af = {1, -2, 0x123456789ull, 3, 4, 5, 6, &c.in, &manual, 7};
        qv_oxa_af_results* af_out = nullptr;
        EXPECT_EQ(qv_oxa_af_run(h, &af, &af_out), 5);
        s = FromResults(af_out);
        std::vector<uint64_t> expected = af_fields;
        expected.insert(expected.end(), c.out.begin(), c.out.end());
        EXPECT_EQ(s->args, expected);
    }
    qv_oxa_af_input af = {1, -2, 0x123456789ull, 3, 4, 5, 6, nullptr, &manual, 7};
    qv_oxa_af_results* af_out = nullptr;
    EXPECT_EQ(qv_oxa_af_run(h, &af, &af_out), 5);
    // The pointer s from the loop still holds, because the handle keeps one focus state for its
    // whole life. Nine words and no rectangle show that the run got a null pointer and not an
    // empty region.
    EXPECT_EQ(s->args, af_fields);  // no region reached the run

    qv_oxa_af_bracket_input br = {12, 300, 2};
    qv_oxa_af_bracket_results* br_out = nullptr;
    EXPECT_EQ(qv_oxa_af_bracket(h, &br, &br_out), 6);
    // Compared by address and not with FromResults, whose offset fits only the ordinary results
    // array.
    EXPECT_EQ(reinterpret_cast<char*>(br_out), s->bracket_results);
    EXPECT_EQ(s->args, (std::vector<uint64_t>{12, 300, 2}));

    const uint32_t range[2] = {2800, 6500};
    const int32_t white_point[2] = {4096, 4096};
    qv_oxa_awb_input awb = {1, 8, range, white_point, 3};
    qv_oxa_awb_results* awb_out = nullptr;
    EXPECT_EQ(qv_oxa_awb_run(h, &awb, &awb_out), 9);
    ASSERT_NE(awb_out, nullptr);  // the state itself
    EXPECT_EQ(reinterpret_cast<FakeState*>(awb_out)->args, (std::vector<uint64_t>{1, 8, at(range), at(white_point), 3}));

    const float factors[4] = {};
    // The exposure pointer is left null and must arrive as 0; the interface puts nothing in its
    // place.
    qv_oxa_pa_input pa = {awb_out, nullptr, factors};
    qv_oxa_pa_results* pa_out = nullptr;
    EXPECT_EQ(qv_oxa_pa_run(h, &pa, &pa_out), 0);  // the module's code does not reach the caller
    EXPECT_EQ(FromResults(pa_out)->args, (std::vector<uint64_t>{at(awb_out), 0, at(factors)}));

    // The fields are passed on in reverse: frame use, crop and white-balance results arrive as
    // results, crop and frame use.
    qv_oxa_sa_input sa = {7, &p[2], awb_out};
    qv_oxa_sa_results* sa_out = nullptr;
    EXPECT_EQ(qv_oxa_sa_run(h, &sa, &sa_out), 0);
    EXPECT_EQ(FromResults(sa_out)->args, (std::vector<uint64_t>{at(awb_out), at(&p[2]), 7}));

    qv_oxa_dsd_input dsd = {af_out, 0xFu};
    uint32_t detected = 0;
    EXPECT_EQ(qv_oxa_dsd_run(h, &dsd, &detected), 0);
    EXPECT_EQ(detected, 0x5u);
    qv_oxa_deinit(h);
}

TEST_F(OxaInterface, ParameterAdaptorWithoutResultsRecordAnswers8)
{
    // The adaptor is the sixth field; the others stay null, so just one module is created.
    const oxa_modules modules = {nullptr, nullptr, nullptr, nullptr, nullptr, &kPaWithoutResults, nullptr};
    qv_oxa_handle* h = Make(&modules);
    ASSERT_NE(h, nullptr);
    qv_oxa_pa_input pa{};
    qv_oxa_pa_results* out = nullptr;
    // The same answer as for an absent adaptor, although this one has a state and its run is
    // present.
    EXPECT_EQ(qv_oxa_pa_run(h, &pa, &out), 8);
    EXPECT_EQ(out, nullptr);
    qv_oxa_deinit(h);
}

TEST_F(OxaInterface, BrightnessContrastSecondStageNeedsThePrivateRecords)
{
    // Records are always there (their defaults without a tuning blob), so the second stage runs.
    for (bool with_tuning : {true, false}) {
        // This change to the fixture lasts for the rest of the test, which is why the round with
        // tuning must come first.
        if (!with_tuning)
            tuning_ = {nullptr, 0};
        qv_oxa_gbce_results* out = nullptr;
        qv_oxa_handle* h = Make(&kAll);
        ASSERT_NE(h, nullptr);
        // Removes the init entries, so the two stages stand alone in the comparison.
        g_calls.clear();
        EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &out), 0);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"gbce_run", "gbce_tuned"}));
        EXPECT_NE(out, nullptr);

        // A second stage that could not build its curves says so and hands out nothing.
        g_tuned_code = 32;
        EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &out), 32);
        EXPECT_EQ(out, nullptr);
        // SetUp does not reset this global. Left at 32, it would make the second stage fail in the
        // next round and in later tests.
        g_tuned_code = 0;

        // A context that could not make its records: only the first stage, no results.
        oxa_tuning_records* records = g_seen.context->records;
        g_seen.context->records = nullptr;
        g_calls.clear();
        EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &out), 0);
        EXPECT_EQ(g_calls, (std::vector<std::string>{"gbce_run"}));
        EXPECT_EQ(out, nullptr);
        // Put back before the release, so that the context goes down with the records it was made
        // with.
        g_seen.context->records = records;
        qv_oxa_deinit(h);
    }
}

// Uses a handle without modules, so that the records found come from creation itself. Both name
// and size matter: sizes here are payload sizes, and the 16 of record 118 is the version text
// without a terminator.
TEST_F(OxaInterface, CreationRecords)
{
    std::vector<uint8_t> nvm_bytes = UnitNvm();
    qv_binary_data nvm = View(nvm_bytes);
    ASSERT_NE(Cmc(), nullptr);
    ASSERT_NE(Cmc()->general_name, nullptr);
    qv_mkn* mkn = qv_mkn_init(1, 56000, 0x1B000);

    qv_oxa_handle* h = Make(&kNone, mkn, nullptr, &nvm, Cmc());
    ASSERT_NE(h, nullptr);
    qv_binary_data blob = qv_mkn_prepare(mkn, 0);
    auto records = Records(blob);
    struct Expected {
        uint16_t name;
        uint8_t format;
        bool scrambled;
        uint32_t size;
    } expected[] = {
        {10, QV_MKN_FORMAT_U8, false, nvm.size},
        {118, QV_MKN_FORMAT_CHAR, true, 16},
        {50, QV_MKN_FORMAT_CHAR, true, 16},
        {152, QV_MKN_FORMAT_CHAR, true, static_cast<uint32_t>(std::strlen(Cmc()->general_name))},
        {165, QV_MKN_FORMAT_U32, false, 4},
    };
    for (const Expected& e : expected) {
        ASSERT_TRUE(records.count(e.name)) << e.name;
        EXPECT_EQ(records[e.name].format, e.format) << e.name;
        EXPECT_EQ(records[e.name].scrambled, e.scrambled) << e.name;
        EXPECT_EQ(records[e.name].size, e.size) << e.name;
    }
    EXPECT_EQ(Value<uint32_t>(blob, QV_MKN_FORMAT_U32, 165), 1u);  // first start
    std::vector<uint8_t> stored_nvm(nvm.size);
    qv_mkn_record_header query = {nvm.size, QV_MKN_FORMAT_U8, 0, 10};
    ASSERT_EQ(qv_mkn_get_record(&blob, nullptr, &query, stored_nvm.data()), 0);
    EXPECT_EQ(stored_nvm, nvm_bytes);

    // The scrambled ones read back with the library's key.
    const char* key = qv_mkn_scramble_build_key();
    // One byte longer than the record and zeroed, which supplies the terminator that the stored 16
    // characters lack.
    char text[17] = {};
    query = {16, QV_MKN_FORMAT_CHAR, 0, 118};
    EXPECT_EQ(qv_mkn_get_record(&blob, key, &query, text), 0);
    EXPECT_STREQ(text, "TRN_v2.0_015.005");
    uint8_t general[16] = {};
    query = {16, QV_MKN_FORMAT_CHAR, 0, 50};
    EXPECT_EQ(qv_mkn_get_record(&blob, key, &query, general), 0);
    // Compared as bytes because the record goes on after the ten characters of the name with zero
    // bytes and a 1; a string comparison would stop at the first zero.
    EXPECT_EQ(std::memcmp(general, "VMC13A4208\0\0\1\0\0\0", 16), 0);
    // Sized to the exact length of the name, since the query must state the payload size and no
    // terminator is stored.
    std::string name(std::strlen(Cmc()->general_name), '\0');
    query = {static_cast<uint32_t>(name.size()), QV_MKN_FORMAT_CHAR, 0, 152};
    EXPECT_EQ(qv_mkn_get_record(&blob, key, &query, &name[0]), 0);
    EXPECT_EQ(name, "VMC13A 4208x3120 RGGB10 camera module");
    qv_oxa_deinit(h);

    // Without NVM and characterisation only the version and the persisted-data records come.
    qv_mkn_reset(mkn);
    // The container was reset just before. Otherwise the NVM and name records of the first handle
    // would still be found, and the absence below would prove nothing.
    h = Make(&kNone, mkn, nullptr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    records = Records(mkn);
    EXPECT_TRUE(records.count(118) && records.count(165));
    EXPECT_FALSE(records.count(10) || records.count(50) || records.count(152));
    qv_oxa_deinit(h);
    qv_mkn_uninit(mkn);

    // Without a container nothing is written and the handle still comes.
    h = Make(&kNone, nullptr, nullptr, &nvm, Cmc());
    EXPECT_NE(h, nullptr);
    qv_oxa_deinit(h);
}

// The engine's start: generated tuning with its characterisation, the unit's NVM and the data
// persisted at the last start, through the library's own entry point.
TEST_F(OxaInterface, InitFromTuningNvmAndPersistedData)
{
    std::vector<uint8_t> nvm_bytes = UnitNvm();
    qv_binary_data nvm = View(nvm_bytes);
    qv_oxa_handle* first = qv_oxa_init(&tuning_, &nvm, nullptr, 80, 60, 3, Cmc(), nullptr);
    ASSERT_NE(first, nullptr);
    qv_binary_data out{};
    ASSERT_EQ(qv_oxa_get_oxad_data(first, &out), 0);
    // Taken before the first handle is released, since the blob goes with it.
    std::vector<uint8_t> persisted = Copy(out);
    qv_oxa_deinit(first);

    qv_mkn* mkn = qv_mkn_init(1, 56000, 0x1B000);
    qv_binary_data stored = View(persisted);
    qv_oxa_handle* h = qv_oxa_init(&tuning_, &nvm, &stored, 80, 60, 3, Cmc(), mkn);
    ASSERT_NE(h, nullptr);
    qv_binary_data blob = qv_mkn_prepare(mkn, 0);
    auto records = Records(blob);
    // The first handle stored 1, and starting from its data makes this start number 2.
    EXPECT_EQ(Value<uint32_t>(blob, QV_MKN_FORMAT_U32, 165), 2u);
    // The context corrected the unit's white balance and tells where the shading came from;
    // the store logged the colour matrices of the characterisation and of the private tuning.
    for (uint16_t name : {123, 124, 144, 122, 167, 168})
        EXPECT_TRUE(records.count(name)) << name;
    // Nine floats of four bytes make 36 bytes per matrix, so four lights need 144. The two records
    // below also come to 144, from two sets of two matrices each.
    EXPECT_EQ(records[122].size, 4u * 9 * 4);            // four lights, one matrix each
    EXPECT_EQ(records[167].size, 2u * (1 + 1) * 9 * 4);  // two sets of one further matrix
    EXPECT_EQ(records[168].size, 2u * (1 + 1) * 9 * 4);
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    EXPECT_EQ(Counter(Copy(out)), 2u);
    qv_oxa_deinit(h);
    qv_mkn_uninit(mkn);
}

// Offsets of the start counter's payload and of the checksum word in a persisted blob.
size_t CounterOffset(const std::vector<uint8_t>& b)
{
    // Records follow the 24 bytes of blob header. Each starts with its size in four bytes, the
    // format at offset 4 and the name at offset 6; the payload begins at offset 8. A counter
    // record at 24 thus gives 32. The loop condition keeps the header reads within the blob.
    for (size_t at = 24; at + 8 <= b.size();) {
        uint32_t size;
        std::memcpy(&size, &b[at], 4);
        uint16_t name;
        std::memcpy(&name, &b[at + 6], 2);
        if (b[at + 4] == QV_MKN_FORMAT_U32 && name == OXAD_ID_START_COUNTER)
            return at + 8;
        // The size counts the record's own 8-byte header, so a smaller one is malformed. A size of
        // 0 would otherwise keep the loop on the same spot for good.
        if (size < 8)
            break;
        at += size;
    }
    // Marks the test as failed but still returns, as a function with a result has to; the 0 is not
    // a usable offset.
    ADD_FAILURE() << "no counter record";
    return 0;
}
// The four bytes directly before the first record.
constexpr size_t kChecksumOffset = 20;

TEST_F(OxaInterface, PersistedDataRoundTrip)
{
    std::vector<uint8_t> nvm_bytes = UnitNvm();
    qv_binary_data nvm = View(nvm_bytes);

    qv_oxa_handle* h = Make(&kAll, nullptr, nullptr, &nvm, Cmc());
    ASSERT_NE(h, nullptr);
    // No persisted data was handed in, so none of the three modules may have seen an input.
    EXPECT_FALSE(g_seen.ae_input || g_seen.af_input || g_seen.sa_input);
    qv_oxa_ae_input ae{};
    qv_oxa_ae_results* ae_out = nullptr;
    qv_oxa_ae_run(h, &ae, &ae_out);  // the exposure double learns something
    qv_binary_data out{};
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    ASSERT_GE(out.size, 24u);
    std::vector<uint8_t> first = Copy(out);
    // Called again: the same container with its records replaced in place.
    qv_binary_data again{};
    // Asking again must not count as another start: the copies are equal, counter included.
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &again), 0);
    EXPECT_EQ(again.data, out.data);
    EXPECT_EQ(Copy(again), first);
    EXPECT_EQ(Counter(first), 1u);
    auto records = Records(out);
    const uint16_t order[] = {OXAD_ID_START_COUNTER, OXAD_ID_NVM_CRC, OXAD_ID_AF_HEADER, OXAD_ID_AF_BLOCK1,
                              OXAD_ID_AF_BLOCK2, OXAD_ID_AE_HEADER, OXAD_ID_AE_DATA, OXAD_ID_SA_HEADER,
                              OXAD_ID_SA_DATA};
    // Together with the presence of each id below, the number shows that nothing else was written:
    // two core records, three for focus and two each for exposure and shading.
    EXPECT_EQ(records.size(), 9u);
    for (uint16_t id : order)
        EXPECT_TRUE(records.count(id)) << id;
    EXPECT_EQ(records[OXAD_ID_AF_BLOCK2].size, 24u);
    qv_oxa_deinit(h);

    // The next start reads it back: every module gets its blocks, and what they write is the
    // same data but for the counter, which rises by one.
    qv_binary_data stored = View(first);
    h = Make(&kAll, nullptr, &stored, &nvm, Cmc());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(g_seen.ae_input && g_seen.af_input && g_seen.sa_input);
    // The exposure double is not run on this handle. A fresh state would write 0 as the first byte
    // of its block, so the match with the 0x55 from before shows that the block was really loaded.
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    std::vector<uint8_t> second = Copy(out);
    EXPECT_EQ(Counter(second), 2u);
    ASSERT_EQ(second.size(), first.size());
    // Both blobs must have the counter at the same place, otherwise the comparison below would
    // skip the wrong bytes in one of them.
    const size_t counter = CounterOffset(second);
    ASSERT_EQ(counter, CounterOffset(first));
    for (size_t i = 0; i < second.size(); ++i) {
        // The checksum covers the counter, so the four bytes of each may differ; the rest must
        // match byte for byte.
        const bool varies = (i >= counter && i < counter + 4) || (i >= kChecksumOffset && i < kChecksumOffset + 4);
        if (!varies) {
            ASSERT_EQ(second[i], first[i]) << "byte " << i;
        }
    }
    qv_oxa_deinit(h);

    // Without modules only the two core records are written.
    h = Make(&kNone, nullptr, &stored, &nvm, Cmc());
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    records = Records(out);
    // The stored blob held module blocks too, but a handle without modules does not carry them
    // over.
    EXPECT_EQ(records.size(), 2u);
    EXPECT_TRUE(records.count(OXAD_ID_START_COUNTER) && records.count(OXAD_ID_NVM_CRC));
    EXPECT_EQ(Value<uint32_t>(out, QV_MKN_FORMAT_U32, OXAD_ID_START_COUNTER), 2u);
    qv_oxa_deinit(h);
}

// The start counter and the modules' persisted inputs by what the engine hands in.
TEST_F(OxaInterface, StartCounterRule)
{
    std::vector<uint8_t> nvm_a = UnitNvm(500);
    std::vector<uint8_t> nvm_b = UnitNvm(510);  // another unit: another CRC
    qv_binary_data a = View(nvm_a), b = View(nvm_b);

    qv_oxa_handle* h = Make(&kAll, nullptr, nullptr, &a);
    qv_binary_data out{};
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    // Data after one start, holding counter 1. Fed back in below, it yields the data after two
    // starts.
    std::vector<uint8_t> once = Copy(out);
    qv_oxa_deinit(h);
    qv_binary_data stored_once = View(once);
    h = Make(&kAll, nullptr, &stored_once, &a);
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    std::vector<uint8_t> twice = Copy(out);
    qv_oxa_deinit(h);
    std::vector<uint8_t> corrupt = once;
    corrupt[0] = 0;  // no printable magic: not a makernote
    std::vector<uint8_t> empty;
    qv_binary_data stored_twice = View(twice), stored_corrupt = View(corrupt), no_data = {nullptr, 0};

    // The expected counter is the one written by the new handle, so it is the stored one plus 1,
    // or 1 when nothing readable was stored. Data from one start under another unit's NVM
    // therefore gives 2, but no inputs.
    struct Case {
        const char* what;
        const qv_binary_data* oxad;
        const qv_binary_data* nvm;
        uint32_t counter;
        bool inputs;
    } cases[] = {
        {"no persisted data", nullptr, &a, 1, false},
        {"no data pointer", &no_data, &a, 1, false},
        {"one start before", &stored_once, &a, 2, true},
        {"two starts before", &stored_twice, &a, 3, true},
        {"not a makernote", &stored_corrupt, &a, 1, false},
        {"another unit's NVM", &stored_once, &b, 2, false},
        {"no NVM now", &stored_once, nullptr, 2, false},
    };
    for (const Case& c : cases) {
        g_seen = InitSeen();
        h = Make(&kAll, nullptr, c.oxad, c.nvm);
        ASSERT_NE(h, nullptr) << c.what;
        EXPECT_EQ(g_seen.ae_input, c.inputs) << c.what;
        EXPECT_EQ(g_seen.af_input, c.inputs) << c.what;
        EXPECT_EQ(g_seen.sa_input, c.inputs) << c.what;
        ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0) << c.what;
        EXPECT_EQ(Counter(Copy(out)), c.counter) << c.what;
        qv_oxa_deinit(h);
    }
}

// Runs thirty frames from the input through the store to the doubles. It then looks at the records
// the container collected, and last at a frame the store turns away.
TEST_F(OxaInterface, FramesReachTheModulesAsCurrentStatistics)
{
    std::vector<uint8_t> nvm_bytes = UnitNvm();
    qv_binary_data nvm = View(nvm_bytes);
    qv_mkn* mkn = qv_mkn_init(1, 56000, 0x1B000);
    qv_oxa_handle* h = Make(&kAll, mkn, nullptr, &nvm, Cmc());
    ASSERT_NE(h, nullptr);
    qv_oxa_ae_input ae{};
    ae.exposure_count = 1;
    qv_oxa_ae_results* ae_out = nullptr;
    qv_oxa_awb_input awb{};
    qv_oxa_awb_results* awb_out = nullptr;
    std::vector<qv_oxa_sensor_event> accel(3);
    for (uint64_t frame = 1; frame <= 30; ++frame) {
        qvtest::StatsFrame f(frame, frame * 33333);
        // f/4 against the module's f/2.0: a quarter of the light.
        f.add_entry(0, 10000).aperture_fn = 4.0f;
        f.add_rgbs(40, 30);
        f.fill_ramp(0);
        f.add_af(40, 30);
        f.fill_af_texture(0, 1000, 500, static_cast<uint32_t>(frame), static_cast<int>(frame % 3));
        f.add_histogram(256, 4800);
        // A white point on the first light source of the characterisation's list.
        f.set_white_point(458.0f / 1024.0f, 417.0f / 1024.0f);
        // Newest event first, 1000 apart: for frame 1 the stamps are 33333, 32333 and 31333. The
        // smallest stays above 0, which matters as the arithmetic is unsigned.
        for (size_t i = 0; i < accel.size(); ++i)
            accel[i].timestamp = frame * 33333 - 1000 * i;
        qv_oxa_sensor_events events{};
        events.lists[0].events = accel.data();
        events.lists[0].count = static_cast<uint32_t>(accel.size());
        ASSERT_EQ(qv_oxa_sensor_events_set(h, &events), 0);
        ASSERT_EQ(qv_oxa_statistics_set(h, f.input()), 0);
        ASSERT_EQ(qv_oxa_ae_run(h, &ae, &ae_out), 77);
        FakeState* s = FromResults(ae_out);
        ASSERT_NE(s->last_stats, nullptr) << frame;
        EXPECT_EQ(s->last_stats->frame_id, frame);
        // The entry's exposure of 10000 is scaled by the square of the f-number ratio: (2 / 4)^2
        // is a quarter, which leaves 2500. Without the optics record from the characterisation
        // there would be no f/2.0 to compare with.
        EXPECT_EQ(s->total_exposure, 2500u) << frame;
        ASSERT_EQ(qv_oxa_awb_run(h, &awb, &awb_out), 9);
        const FakeState* w = reinterpret_cast<FakeState*>(awb_out);
        // One share for each light source of the characterisation. The white point lies exactly on
        // the first, so nearly the whole 100 goes to it.
        ASSERT_EQ(w->share_count, 4u);
        EXPECT_GT(w->shares[0], 99.9f);  // the others near 0
    }
    qv_binary_data blob = qv_mkn_prepare(mkn, 0);
    auto records = Records(blob);
    for (uint16_t name : {146, 129, 163, 161, 162, 130, 131, 132, 133, 134, 135})
        EXPECT_TRUE(records.count(name)) << name;
    // The grid of 40 by 30 cells takes five bytes per cell, 6000 in total.
    EXPECT_EQ(records[146].size, 40u * 30 * 5);
    // From here the output goes into a buffer, and it must be fetched before the loop below
    // prints, or those lines would be captured as well.
    testing::internal::CaptureStdout();
    EXPECT_EQ(qv_mkn_print_record(&blob, nullptr, nullptr, 0, 0, qv_mkn_scramble_build_key()), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("146"), std::string::npos);
    // One line per record, cut short, for whoever reads the test log.
    for (size_t at = 0; at < printed.size();) {
        size_t end = printed.find('\n', at);
        // The last line may come without a newline; then it runs to the end of the text.
        if (end == std::string::npos)
            end = printed.size();
        std::printf("%s\n", printed.substr(at, std::min<size_t>(end - at, 96)).c_str());
        at = end + 1;
    }

    // A frame the store rejects (more entries than inputs) leaves no current statistics.
    qvtest::StatsFrame big(31, 31 * 33333);
    for (uint32_t i = 0; i < 4; ++i)
        big.add_entry(i);
    // The rejection does not show in the return code, which is still 0. It shows only in the null
    // slot that the next run gets, so frame 30 must not linger as the current one.
    EXPECT_EQ(qv_oxa_statistics_set(h, big.input()), 0);
    ASSERT_EQ(qv_oxa_ae_run(h, &ae, &ae_out), 77);
    EXPECT_EQ(FromResults(ae_out)->last_stats, nullptr);
    qv_oxa_deinit(h);
    // The test owns the container and releases it after the handle that was given it.
    qv_mkn_uninit(mkn);
}

}  // namespace
