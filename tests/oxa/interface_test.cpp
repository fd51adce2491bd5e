// The 3A interface over module doubles: creation and release order, the checks and answers of
// every run (module present and absent), the argument orders handed to the modules, the
// creation records and the persisted-data output.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "oxa/oxa_modules.h"
#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "qv/qv_log.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_statistics.h"
#include "support/nvm_builder.h"
#include "support/stats_generator.h"
#include "support/tuning_blob_writer.h"
#include "tuning/mkn_scramble.h"
#include "tuning/oxad_handler.h"

namespace {

std::vector<std::string> g_calls;

struct FakeState {
    void* first;  // AE and PA: points to the results record
    char results[64];
    char bracket_results[64];
    uint8_t header[8];
    uint8_t blob[40];
    oxa_statistics_slot* last_stats;
    std::vector<uint64_t> args;
};

FakeState* NewState(const char* name)
{
    g_calls.push_back(std::string(name) + "_init");
    FakeState* s = new FakeState();
    s->first = s->results;
    for (int i = 0; i < 8; ++i)
        s->header[i] = static_cast<uint8_t>(0xA0 + i);
    for (int i = 0; i < 40; ++i)
        s->blob[i] = static_cast<uint8_t>(i);
    return s;
}

void Free(void* state, const char* name)
{
    g_calls.push_back(std::string(name) + "_deinit");
    delete static_cast<FakeState*>(state);
}

void Pair(qv_binary_data* out, FakeState* s, uint32_t header_id, uint32_t data_id, uint32_t id)
{
    *out = {nullptr, 0};
    if (id == header_id)
        *out = {s->header, 8};
    else if (id == data_id)
        *out = {s->blob, 40};
}

const oxa_ae_ops kAe = {
    [](oxa_tuning_context*, oxad_handler*, oxa_statistics_store*, qv_mkn*, const char*) -> void* {
        return NewState("ae");
    },
    [](void* s) { Free(s, "ae"); },
    [](oxa_statistics_slot* stats, void* state, uint32_t a, uint32_t b, uint32_t c, const void* p3, const void* p2,
       uint32_t d, uint32_t e, uint32_t f, const void* p4, const qv_exc_sensor_descriptor* sensor, float f1,
       uint32_t w8, float f2, uint16_t w16, const void* p5, uint32_t n, float f3, uint32_t w9, uint32_t w10,
       float f4) -> int32_t {
        FakeState* s = static_cast<FakeState*>(state);
        s->last_stats = stats;
        s->args = {a, b, c, reinterpret_cast<uintptr_t>(p3), reinterpret_cast<uintptr_t>(p2), d, e, f,
                   reinterpret_cast<uintptr_t>(p4), reinterpret_cast<uintptr_t>(sensor),
                   static_cast<uint64_t>(f1), w8, static_cast<uint64_t>(f2), w16,
                   reinterpret_cast<uintptr_t>(p5), n, static_cast<uint64_t>(f3), w9, w10,
                   static_cast<uint64_t>(f4)};
        return 77;
    },
    [](qv_binary_data* out, void* s, uint32_t id) {
        Pair(out, static_cast<FakeState*>(s), OXAD_ID_AE_HEADER, OXAD_ID_AE_DATA, id);
    },
};

const oxa_af_ops kAf = {
    [](oxa_tuning_context*, oxad_handler*, qv_mkn*, const char*) -> void* { return NewState("af"); },
    [](void* s) { Free(s, "af"); },
    [](oxa_statistics_slot*, void* state, uint32_t w1, uint32_t m0, uint32_t m1, uint32_t m2, uint32_t m3,
       const oxa_af_rect* rect, uint32_t w2, const void* p1, const void* p2, uint8_t flag) -> int32_t {
        FakeState* s = static_cast<FakeState*>(state);
        s->args = {w1, m0, m1, m2, m3, w2, reinterpret_cast<uintptr_t>(p1), reinterpret_cast<uintptr_t>(p2), flag};
        if (rect != nullptr) {
            for (int32_t v : {rect->left, rect->top, rect->width, rect->height})
                s->args.push_back(static_cast<uint64_t>(static_cast<int64_t>(v)));
        }
        return 5;
    },
    [](void* state, uint8_t count, int32_t lens, int32_t mode) -> int32_t {
        static_cast<FakeState*>(state)->args = {count, static_cast<uint64_t>(lens), static_cast<uint64_t>(mode)};
        return 6;
    },
    [](void* s) { return reinterpret_cast<qv_oxa_af_results*>(static_cast<FakeState*>(s)->results); },
    [](void* s) {
        return reinterpret_cast<qv_oxa_af_bracket_results*>(static_cast<FakeState*>(s)->bracket_results);
    },
    [](qv_binary_data* out, void* s, uint32_t id) {
        Pair(out, static_cast<FakeState*>(s), OXAD_ID_AF_HEADER, OXAD_ID_AF_BLOCK1, id);
    },
};

const oxa_awb_ops kAwb = {
    [](oxa_tuning_context*, oxa_statistics_store*, void* third, uint32_t w, uint32_t h, qv_mkn*,
       const char* key) -> void* {
        EXPECT_EQ(third, nullptr);
        EXPECT_EQ(w, 80u);
        EXPECT_EQ(h, 60u);
        EXPECT_EQ(std::strlen(key), 16u);
        return NewState("awb");
    },
    [](void* s) { Free(s, "awb"); },
    [](oxa_statistics_slot*, void* state, uint32_t w1, uint32_t w2, const void* p1, const void* p2,
       float v) -> int32_t {
        static_cast<FakeState*>(state)->args = {w1, w2, reinterpret_cast<uintptr_t>(p1),
                                                reinterpret_cast<uintptr_t>(p2), static_cast<uint64_t>(v)};
        return 9;
    },
};

const oxa_gbce_ops kGbce = {
    [](oxa_tuning_context*, oxa_statistics_store*, qv_mkn*, const char*) -> void* { return NewState("gbce"); },
    [](void* s) { Free(s, "gbce"); },
    [](oxa_statistics_slot*, const qv_oxa_gbce_input*, void*) -> int32_t {
        g_calls.push_back("gbce_run");
        return 3;  // not passed on
    },
    [](void*, const qv_oxa_gbce_input*) { g_calls.push_back("gbce_tuned"); },
};

const oxa_dsd_ops kDsd = {
    [](oxa_statistics_store*) -> void* { return NewState("dsd"); },
    [](void* s) { Free(s, "dsd"); },
    [](void*, oxa_statistics_slot*, const void*, uint32_t requested) -> uint32_t { return requested & 0x5u; },
};

const oxa_pa_ops kPa = {
    [](oxa_tuning_context*, qv_mkn*, const char*) -> void* { return NewState("pa"); },
    [](void* s) { Free(s, "pa"); },
    [](oxa_statistics_store*, void* state, oxa_tuning_context*, oxa_statistics_slot*, const float* a1,
       const float* a2, const float* a3) -> int32_t {
        static_cast<FakeState*>(state)->args = {reinterpret_cast<uintptr_t>(a1), reinterpret_cast<uintptr_t>(a2),
                                                reinterpret_cast<uintptr_t>(a3)};
        return 4;
    },
};

const oxa_sa_ops kSa = {
    [](oxa_tuning_context*, oxad_handler*, uint32_t, uint32_t, qv_mkn*, const char*) -> void* {
        return NewState("sa");
    },
    [](void* s) { Free(s, "sa"); },
    [](oxa_statistics_store*, void* state, oxa_tuning_context*, oxa_statistics_slot*, const void* p, uint64_t v,
       uint32_t w) -> int32_t {
        static_cast<FakeState*>(state)->args = {reinterpret_cast<uintptr_t>(p), v, w};
        return 2;
    },
    [](void* s) { return reinterpret_cast<qv_oxa_sa_results*>(static_cast<FakeState*>(s)->results); },
    [](qv_binary_data* out, void* s, uint32_t id) {
        Pair(out, static_cast<FakeState*>(s), OXAD_ID_SA_HEADER, OXAD_ID_SA_DATA, id);
    },
};

const oxa_modules kAll = {&kAe, &kAf, &kAwb, &kGbce, &kDsd, &kPa, &kSa};
const oxa_modules kNone = {};

FakeState* Module(qv_oxa_handle* h, const void* results)
{
    // Every double's results record sits inside its state.
    return reinterpret_cast<FakeState*>(const_cast<char*>(static_cast<const char*>(results)) -
                                        offsetof(FakeState, results));
}

int g_log_lines = 0;
void CountLine(const char*, va_list) { ++g_log_lines; }

class OxaInterface : public testing::Test {
protected:
    void SetUp() override
    {
        g_calls.clear();
        qv_log_env env = {CountLine, CountLine, CountLine};
        qv_log_init(&env);
        g_log_lines = 0;
    }
    void TearDown() override { qv_log_deinit(); }

    qv_oxa_handle* Make(const oxa_modules* m, qv_mkn* mkn = nullptr, const qv_binary_data* oxad = nullptr,
                        const qv_binary_data* nvm = nullptr, const qv_cmc_t* cmc = nullptr)
    {
        return oxa_init_with_modules(m, tuning_.data ? &tuning_ : nullptr, nvm, oxad, 80, 60, 3, cmc, mkn);
    }

    std::vector<uint8_t> tuning_bytes_ = qvtest::DefaultTuningBlob();
    qv_binary_data tuning_ = qvtest::View(tuning_bytes_);
};

TEST_F(OxaInterface, ZeroMaximumGivesNoHandleAndLogsNothing)
{
    for (int which = 0; which < 3; ++which) {
        uint32_t max[3] = {80, 60, 3};
        max[which] = 0;
        EXPECT_EQ(oxa_init_with_modules(&kAll, nullptr, nullptr, nullptr, max[0], max[1], max[2], nullptr,
                                        nullptr),
                  nullptr);
    }
    EXPECT_EQ(g_log_lines, 0);
    EXPECT_TRUE(g_calls.empty());
    EXPECT_STREQ(qv_oxa_get_version(), "TRN_v2.0_015.005");
}

TEST_F(OxaInterface, BuildsAndReleasesTheModulesInTheirOrder)
{
    qv_oxa_handle* h = Make(&kAll);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"awb_init", "ae_init", "af_init", "dsd_init", "gbce_init",
                                                  "pa_init", "sa_init"}));
    g_calls.clear();
    qv_oxa_deinit(h);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"ae_deinit", "awb_deinit", "af_deinit", "gbce_deinit",
                                                  "pa_deinit", "dsd_deinit", "sa_deinit"}));
    qv_oxa_deinit(nullptr);
}

TEST_F(OxaInterface, AbsentModulesAnswerAsTheirRowsSay)
{
    qv_oxa_handle* h = Make(&kNone);
    ASSERT_NE(h, nullptr);
    qv_oxa_ae_input ae{};
    qv_oxa_af_input af{};
    qv_oxa_af_bracket_input br{};
    qv_oxa_awb_input awb{};
    qv_oxa_pa_input pa{};
    qv_oxa_sa_input sa{};
    qv_oxa_dsd_input dsd{};
    void* sentinel = &ae;
    qv_oxa_ae_results* ae_out = static_cast<qv_oxa_ae_results*>(sentinel);
    qv_oxa_af_results* af_out = static_cast<qv_oxa_af_results*>(sentinel);
    qv_oxa_af_bracket_results* br_out = static_cast<qv_oxa_af_bracket_results*>(sentinel);
    qv_oxa_awb_results* awb_out = static_cast<qv_oxa_awb_results*>(sentinel);
    qv_oxa_gbce_results* gbce_out = static_cast<qv_oxa_gbce_results*>(sentinel);
    qv_oxa_pa_results* pa_out = static_cast<qv_oxa_pa_results*>(sentinel);
    qv_oxa_sa_results* sa_out = static_cast<qv_oxa_sa_results*>(sentinel);
    uint32_t detected = 99;

    EXPECT_EQ(qv_oxa_ae_run(h, &ae, &ae_out), 0);
    EXPECT_EQ(ae_out, nullptr);
    EXPECT_EQ(qv_oxa_af_run(h, &af, &af_out), 8);
    EXPECT_EQ(af_out, nullptr);
    EXPECT_EQ(qv_oxa_af_bracket(h, &br, &br_out), 8);
    EXPECT_EQ(br_out, nullptr);
    EXPECT_EQ(qv_oxa_awb_run(h, &awb, &awb_out), 0);
    EXPECT_EQ(awb_out, nullptr);
    EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &gbce_out), 0);
    EXPECT_EQ(gbce_out, nullptr);
    EXPECT_EQ(qv_oxa_pa_run(h, &pa, &pa_out), 8);
    EXPECT_EQ(pa_out, nullptr);
    EXPECT_EQ(qv_oxa_sa_run(h, &sa, &sa_out), 0);
    EXPECT_EQ(sa_out, nullptr);
    EXPECT_EQ(qv_oxa_dsd_run(h, &dsd, &detected), 0);
    EXPECT_EQ(detected, 0u);
    qv_oxa_deinit(h);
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
    qv_oxa_ae_results* ae_out = nullptr;
    qv_oxa_af_results* af_out = nullptr;
    qv_oxa_awb_results* awb_out = nullptr;
    qv_oxa_sa_results* sa_out = nullptr;
    uint32_t detected = 0;
    qv_binary_data blob{};

    EXPECT_EQ(qv_oxa_ae_run(nullptr, &ae, &ae_out), 32);
    EXPECT_EQ(qv_oxa_ae_run(h, nullptr, &ae_out), 32);
    EXPECT_EQ(qv_oxa_ae_run(h, &ae, nullptr), 32);
    EXPECT_EQ(qv_oxa_af_run(h, nullptr, &af_out), 32);
    EXPECT_EQ(qv_oxa_awb_run(h, &awb, nullptr), 32);
    EXPECT_EQ(qv_oxa_sa_run(nullptr, &sa, &sa_out), 32);
    EXPECT_EQ(qv_oxa_dsd_run(h, nullptr, &detected), 32);
    EXPECT_EQ(qv_oxa_dsd_run(h, &dsd, nullptr), 32);
    EXPECT_EQ(qv_oxa_statistics_set(h, nullptr), 32);
    EXPECT_EQ(qv_oxa_statistics_set(nullptr, qvtest::StatsFrame().input()), 32);
    EXPECT_EQ(qv_oxa_sensor_events_set(h, nullptr), 32);
    EXPECT_EQ(qv_oxa_get_oxad_data(h, nullptr), 32);
    EXPECT_EQ(qv_oxa_get_oxad_data(nullptr, &blob), 32);

    // The runs that clear *out first have done so before answering 32.
    void* sentinel = &ae;
    qv_oxa_af_bracket_results* br_out = static_cast<qv_oxa_af_bracket_results*>(sentinel);
    EXPECT_EQ(qv_oxa_af_bracket(h, nullptr, &br_out), 32);
    EXPECT_EQ(br_out, nullptr);
    qv_oxa_gbce_results* gbce_out = static_cast<qv_oxa_gbce_results*>(sentinel);
    EXPECT_EQ(qv_oxa_gbce_run(nullptr, nullptr, &gbce_out), 32);
    EXPECT_EQ(gbce_out, nullptr);
    qv_oxa_pa_results* pa_out = static_cast<qv_oxa_pa_results*>(sentinel);
    EXPECT_EQ(qv_oxa_pa_run(h, nullptr, &pa_out), 32);
    EXPECT_EQ(pa_out, nullptr);
    qv_oxa_deinit(h);
}

TEST_F(OxaInterface, RunsHandTheFieldsOnInTheModulesOrder)
{
    qv_oxa_handle* h = Make(&kAll);
    ASSERT_NE(h, nullptr);
    const char p[5] = {};
    qv_oxa_ae_input ae{};
    ae.exposure_count = 3;
    for (uint32_t i = 0; i < 6; ++i)
        ae.request[i] = 10 + i;  // second to seventh u32
    ae.sensor = reinterpret_cast<const qv_exc_sensor_descriptor*>(&p[0]);
    ae.pointer2 = &p[1];
    ae.pointer3 = &p[2];
    ae.float1 = 21;
    ae.word8 = 22;
    ae.float2 = 23;
    ae.word16 = 24;
    ae.pointer4 = &p[3];
    ae.pointer5 = &p[4];
    ae.float3 = 25;
    ae.word9 = 26;
    ae.word10 = 27;
    ae.float4 = 28;
    qv_oxa_ae_results* ae_out = nullptr;
    EXPECT_EQ(qv_oxa_ae_run(h, &ae, &ae_out), 77);
    FakeState* s = Module(h, ae_out);
    auto at = [&](int i) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&p[i])); };
    EXPECT_EQ(s->args, (std::vector<uint64_t>{10, 12, 13, at(2), at(1), 14, 15, 11, at(3), at(0), 21, 22, 23, 24,
                                              at(4), 3, 25, 26, 27, 28}));

    qv_oxa_rect rect = {100, 50, 40, 90};  // right < left: width 0
    qv_oxa_af_input af = {1, 2, &p[0], {3, 4, 5, 6}, &rect, &p[1], 7};
    qv_oxa_af_results* af_out = nullptr;
    EXPECT_EQ(qv_oxa_af_run(h, &af, &af_out), 5);
    s = Module(h, af_out);
    EXPECT_EQ(s->args, (std::vector<uint64_t>{1, 3, 4, 5, 6, 2, at(0), at(1), 7, 100, 50, 0, 40}));
    af.focus_rect = nullptr;
    EXPECT_EQ(qv_oxa_af_run(h, &af, &af_out), 5);
    EXPECT_EQ(s->args.size(), 9u);  // no rectangle reached the run

    qv_oxa_af_bracket_input br = {12, 300, 2};
    qv_oxa_af_bracket_results* br_out = nullptr;
    EXPECT_EQ(qv_oxa_af_bracket(h, &br, &br_out), 6);
    EXPECT_EQ(reinterpret_cast<char*>(br_out), s->bracket_results);
    EXPECT_EQ(s->args, (std::vector<uint64_t>{12, 300, 2}));

    qv_oxa_awb_input awb = {1, 2, &p[0], &p[1], 3};
    qv_oxa_awb_results* awb_out = nullptr;
    EXPECT_EQ(qv_oxa_awb_run(h, &awb, &awb_out), 9);
    EXPECT_EQ(Module(h, awb_out)->args.size(), 5u);

    const float a1[1] = {}, a3[1] = {};
    qv_oxa_pa_input pa = {a1, nullptr, a3};
    qv_oxa_pa_results* pa_out = nullptr;
    EXPECT_EQ(qv_oxa_pa_run(h, &pa, &pa_out), 0);  // the module's code does not reach the caller
    EXPECT_EQ(Module(h, pa_out)->args,
              (std::vector<uint64_t>{reinterpret_cast<uintptr_t>(a1), 0, reinterpret_cast<uintptr_t>(a3)}));

    qv_oxa_sa_input sa = {7, 0x123456789ull, &p[2]};
    qv_oxa_sa_results* sa_out = nullptr;
    EXPECT_EQ(qv_oxa_sa_run(h, &sa, &sa_out), 0);
    EXPECT_EQ(Module(h, sa_out)->args, (std::vector<uint64_t>{at(2), 0x123456789ull, 7}));

    qv_oxa_dsd_input dsd = {nullptr, 0xFu};
    uint32_t detected = 0;
    EXPECT_EQ(qv_oxa_dsd_run(h, &dsd, &detected), 0);
    EXPECT_EQ(detected, 0x5u);
    qv_oxa_deinit(h);
}

TEST_F(OxaInterface, BrightnessContrastSecondStageNeedsThePrivateRecords)
{
    qv_oxa_gbce_results* out = nullptr;
    qv_oxa_handle* h = Make(&kAll);  // the default tuning blob carries the private records
    ASSERT_NE(h, nullptr);
    g_calls.clear();
    EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &out), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"gbce_run", "gbce_tuned"}));
    EXPECT_NE(out, nullptr);
    qv_oxa_deinit(h);

    tuning_ = {nullptr, 0};
    h = Make(&kAll);
    ASSERT_NE(h, nullptr);
    g_calls.clear();
    EXPECT_EQ(qv_oxa_gbce_run(h, nullptr, &out), 0);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"gbce_run"}));
    EXPECT_EQ(out, nullptr);
    qv_oxa_deinit(h);
}

struct Record {
    uint8_t format;
    bool scrambled;
    uint32_t size;
};

std::map<uint16_t, Record> Records(qv_mkn* mkn)
{
    qv_binary_data blob = qv_mkn_prepare(mkn, 0);
    int32_t count = 0;
    std::map<uint16_t, Record> out;
    if (qv_mkn_get_record_headers(&blob, &count, nullptr) != 0)
        return out;
    std::vector<qv_mkn_record_header> headers(count);
    qv_mkn_get_record_headers(&blob, &count, headers.data());
    for (const auto& r : headers)
        out[r.name] = {r.format, r.tag != 0, r.size - 8};
    return out;
}

TEST_F(OxaInterface, CreationRecords)
{
    qvtest::NvmContent content;
    content.focus = {{300, 500, 100, 700}};
    std::vector<uint8_t> nvm_bytes = qvtest::LibraryNvm(content);
    qv_binary_data nvm = qvtest::NvmView(nvm_bytes);
    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning_);
    ASSERT_NE(cmc, nullptr);
    ASSERT_NE(cmc->general_name, nullptr);
    qv_mkn* mkn = qv_mkn_init(0, 1 << 20, 0);

    qv_oxa_handle* h = Make(&kNone, mkn, nullptr, &nvm, cmc);
    ASSERT_NE(h, nullptr);
    auto records = Records(mkn);
    ASSERT_TRUE(records.count(10));
    EXPECT_EQ(records[10].format, QV_MKN_FORMAT_U8);
    EXPECT_FALSE(records[10].scrambled);
    EXPECT_EQ(records[10].size, nvm.size);
    ASSERT_TRUE(records.count(118));
    EXPECT_TRUE(records[118].scrambled);
    EXPECT_EQ(records[118].size, 16u);
    ASSERT_TRUE(records.count(50));
    EXPECT_TRUE(records[50].scrambled);
    EXPECT_EQ(records[50].size, 16u);
    ASSERT_TRUE(records.count(152));
    EXPECT_TRUE(records[152].scrambled);
    EXPECT_EQ(records[152].size, std::strlen(cmc->general_name));
    ASSERT_TRUE(records.count(165));
    EXPECT_FALSE(records[165].scrambled);
    EXPECT_EQ(records[165].format, QV_MKN_FORMAT_U32);
    qv_oxa_deinit(h);

    // The version text reads back with the library's key.
    qv_binary_data blob = qv_mkn_prepare(mkn, 0);
    qv_mkn_record_header query = {16, QV_MKN_FORMAT_CHAR, 0, 118};
    char text[17] = {};
    EXPECT_EQ(qv_mkn_get_record(&blob, qv_mkn_scramble_build_key(), &query, text), 0);
    EXPECT_STREQ(text, "TRN_v2.0_015.005");
    qv_mkn_uninit(mkn);
    qv_cmc_parser_deinit(cmc);

    // Without a container nothing is written and the handle still comes.
    h = Make(&kNone, nullptr, nullptr, &nvm, nullptr);
    EXPECT_NE(h, nullptr);
    qv_oxa_deinit(h);
}

std::vector<uint8_t> Copy(const qv_binary_data& b)
{
    const uint8_t* p = static_cast<const uint8_t*>(b.data);
    return std::vector<uint8_t>(p, p + b.size);
}

uint32_t Counter(const std::vector<uint8_t>& bytes)
{
    qv_binary_data blob = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    qv_mkn_record_header query = {4, QV_MKN_FORMAT_U32, 0, OXAD_ID_START_COUNTER};
    uint32_t counter = 0;
    EXPECT_EQ(qv_mkn_get_record(&blob, nullptr, &query, &counter), 0);
    return counter;
}

TEST_F(OxaInterface, PersistedDataRoundTrip)
{
    qvtest::NvmContent content;
    content.focus = {{300, 500, 100, 700}};
    std::vector<uint8_t> nvm_bytes = qvtest::LibraryNvm(content);
    qv_binary_data nvm = qvtest::NvmView(nvm_bytes);

    qv_oxa_handle* h = Make(&kAll, nullptr, nullptr, &nvm);
    qv_binary_data out{};
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    ASSERT_GE(out.size, 24u);
    std::vector<uint8_t> first = Copy(out);
    // Called again: the same container with its records replaced in place.
    qv_binary_data again{};
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &again), 0);
    EXPECT_EQ(again.data, out.data);
    EXPECT_EQ(Copy(again), first);
    EXPECT_EQ(Counter(first), 1u);
    qv_oxa_deinit(h);

    // The next start reads it back: the counter rises by one, the module blocks come back.
    qv_binary_data stored = {first.data(), static_cast<uint32_t>(first.size())};
    h = Make(&kAll, nullptr, &stored, &nvm);
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    std::vector<uint8_t> second = Copy(out);
    EXPECT_EQ(Counter(second), 2u);
    EXPECT_EQ(second.size(), first.size());
    qv_oxa_deinit(h);

    // Without modules only the two core records are written.
    h = Make(&kNone, nullptr, &stored, &nvm);
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    qv_mkn* copy = qv_mknt_to_mkn(&out);
    auto core = Records(copy);
    EXPECT_EQ(core.size(), 2u);
    EXPECT_TRUE(core.count(OXAD_ID_START_COUNTER) && core.count(OXAD_ID_NVM_CRC));
    qv_mkn_uninit(copy);
    qv_oxa_deinit(h);
}

TEST_F(OxaInterface, AnotherUnitsNvmStartsTheModulesEmpty)
{
    qvtest::NvmContent content;
    content.focus = {{300, 500, 100, 700}};
    std::vector<uint8_t> nvm_a = qvtest::LibraryNvm(content);
    content.focus[0].near_ = 310;
    std::vector<uint8_t> nvm_b = qvtest::LibraryNvm(content);
    qv_binary_data a = qvtest::NvmView(nvm_a), b = qvtest::NvmView(nvm_b);

    qv_oxa_handle* h = Make(&kAll, nullptr, nullptr, &a);
    qv_binary_data out{};
    ASSERT_EQ(qv_oxa_get_oxad_data(h, &out), 0);
    std::vector<uint8_t> stored_bytes = Copy(out);
    qv_oxa_deinit(h);

    qv_binary_data stored = {stored_bytes.data(), static_cast<uint32_t>(stored_bytes.size())};
    oxad_handler* other = oxad_handler_init(&stored, nullptr);
    ASSERT_NE(other, nullptr);
    oxad_handler_deinit(other);
    oxad_handler* handler = nullptr;
    {
        qv_nvm* parsed = nullptr;
        ASSERT_EQ(qv_nvm_parse(&b, &parsed), 0);
        handler = oxad_handler_init(&stored, parsed);
        qv_nvm_deinit(parsed);
    }
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->core->start_counter, 2u);
    EXPECT_EQ(handler->ae, nullptr);
    EXPECT_EQ(handler->af, nullptr);
    EXPECT_EQ(handler->sa, nullptr);
    oxad_handler_deinit(handler);
}

TEST_F(OxaInterface, FramesReachTheModulesAsCurrentStatistics)
{
    qv_mkn* mkn = qv_mkn_init(0, 1 << 20, 0);
    qv_oxa_handle* h = Make(&kAll, mkn);
    ASSERT_NE(h, nullptr);
    qv_oxa_ae_input ae{};
    ae.exposure_count = 1;
    qv_oxa_ae_results* out = nullptr;
    for (uint64_t frame = 1; frame <= 30; ++frame) {
        qvtest::StatsFrame f(frame, frame * 33333);
        f.add_entry(0, 10000 + static_cast<int32_t>(frame));
        f.add_rgbs(80, 60);
        f.fill_ramp(0);
        f.add_histogram(256, 4800);
        ASSERT_EQ(qv_oxa_statistics_set(h, f.input()), 0);
        ASSERT_EQ(qv_oxa_ae_run(h, &ae, &out), 77);
        EXPECT_NE(Module(h, out)->last_stats, nullptr) << frame;
    }
    testing::internal::CaptureStdout();
    qv_binary_data blob = qv_mkn_prepare(mkn, 0);
    EXPECT_EQ(qv_mkn_print_record(&blob, nullptr, nullptr, 0, 0, nullptr), 0);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(printed.empty());

    // A frame the store rejects (more entries than inputs) leaves no current statistics.
    qvtest::StatsFrame big(31, 31 * 33333);
    for (uint32_t i = 0; i < 4; ++i)
        big.add_entry(i);
    EXPECT_EQ(qv_oxa_statistics_set(h, big.input()), 0);
    ASSERT_EQ(qv_oxa_ae_run(h, &ae, &out), 77);
    EXPECT_EQ(Module(h, out)->last_stats, nullptr);
    qv_oxa_deinit(h);
    qv_mkn_uninit(mkn);
}

}  // namespace
