// Cost of reading the tuning blob at start-up: the engine parses the characterisation once, the
// 3A tuning context and the embedded-metadata decoder each take a deep copy, and the context
// reads the private records. The blob is the simulated camera's tuning (a 4208 x 3120 sensor,
// four lights, 63 x 47 shading grids: about 190 KB). The floor is what any reader pays: one
// copy of the bytes and one pass over them for the checksum.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"
#include "tuning/oxa_tuning_records.h"

namespace {

std::vector<uint8_t>& Blob()
{
    static std::vector<uint8_t> blob = qvtest::DefaultTuningBlob();
    return blob;
}

void BM_CmcParse(benchmark::State& state)
{
    qv_binary_data v = qvtest::View(Blob());
    for (auto _ : state) {
        qv_cmc_t* c = qv_cmc_parser_init(&v);
        benchmark::DoNotOptimize(c);
        qv_cmc_parser_deinit(c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * v.size);
}
BENCHMARK(BM_CmcParse)->Unit(benchmark::kMicrosecond);

void BM_CmcDeepCopy(benchmark::State& state)
{
    qv_binary_data v = qvtest::View(Blob());
    qv_cmc_t* src = qv_cmc_parser_init(&v);
    for (auto _ : state) {
        qv_cmc_t* c = qv_cmc_deep_copy(src);
        benchmark::DoNotOptimize(c);
        qv_cmc_parser_deinit(c);
    }
    qv_cmc_parser_deinit(src);
}
BENCHMARK(BM_CmcDeepCopy)->Unit(benchmark::kMicrosecond);

void BM_TuningRecordsParse(benchmark::State& state)
{
    qv_binary_data v = qvtest::View(Blob());
    for (auto _ : state) {
        oxa_tuning_records* r = oxa_tuning_records_create();
        benchmark::DoNotOptimize(oxa_tuning_records_parse(&v, r));
        oxa_tuning_records_free(r);
    }
}
BENCHMARK(BM_TuningRecordsParse)->Unit(benchmark::kMicrosecond);

// The start-up road as the engine takes it: parse, two deep copies, the private records.
void BM_StartUp(benchmark::State& state)
{
    qv_binary_data v = qvtest::View(Blob());
    for (auto _ : state) {
        qv_cmc_t* c = qv_cmc_parser_init(&v);
        qv_cmc_t* context = qv_cmc_deep_copy(c);
        qv_cmc_t* decoder = qv_cmc_deep_copy(c);
        oxa_tuning_records* r = oxa_tuning_records_create();
        oxa_tuning_records_parse(&v, r);
        benchmark::DoNotOptimize(decoder);
        oxa_tuning_records_free(r);
        qv_cmc_parser_deinit(decoder);
        qv_cmc_parser_deinit(context);
        qv_cmc_parser_deinit(c);
    }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMicrosecond);

void BM_CopyAndSumFloor(benchmark::State& state)
{
    const std::vector<uint8_t>& blob = Blob();
    std::vector<uint8_t> copy(blob.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), blob.data(), blob.size());
        uint32_t sum = 0;
        for (size_t i = 0; i + 4 <= copy.size(); i += 4) {
            uint32_t w;
            std::memcpy(&w, copy.data() + i, 4);
            sum += w;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * blob.size());
}
BENCHMARK(BM_CopyAndSumFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
