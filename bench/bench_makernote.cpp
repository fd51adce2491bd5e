// Cost of one frame's makernote: the 3A modules add about 300 records to the engine's frame
// container (56000-byte section 1, section 2 up to 0x1B000), then the engine prepares the joined
// blob. Steady state replaces every record in place; after a reset every add appends. The copy
// of the same payload bytes into a flat buffer is the floor any container pays.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qv/qv_mkn.h"

namespace {

constexpr int kRecords = 300;

struct FrameRecord {
    uint8_t format;
    uint32_t name;
    uint32_t count;
};

// A mix of the formats the modules use, 1 to 48 elements, one record in ten in section 2.
std::vector<FrameRecord> FrameRecords()
{
    const uint8_t formats[] = {2, 4, 5, 6, 14};
    std::vector<FrameRecord> records;
    for (int i = 0; i < kRecords; ++i) {
        uint32_t name = static_cast<uint32_t>(i + 1) | (i % 10 == 0 ? QV_MKN_SECTION2 : 0);
        records.push_back({formats[i % 5], name, 1 + static_cast<uint32_t>(i * 37 % 48)});
    }
    return records;
}

const std::vector<uint8_t>& Payload()
{
    static std::vector<uint8_t> payload = [] {
        std::vector<uint8_t> p(48 * 8);
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<uint8_t>(i * 13);
        return p;
    }();
    return payload;
}

void AddFrame(qv_mkn* m, const std::vector<FrameRecord>& records, uint32_t frame)
{
    std::vector<uint8_t> payload = Payload();
    std::memcpy(payload.data(), &frame, sizeof(frame));
    for (const FrameRecord& r : records)
        qv_mkn_add_record(m, r.format, r.name, payload.data(), r.count, nullptr);
}

void BM_MakernoteFrameSteadyState(benchmark::State& state)
{
    const std::vector<FrameRecord> records = FrameRecords();
    qv_mkn* m = qv_mkn_init(1, 56000, 0x1B000);
    AddFrame(m, records, 0);
    uint32_t frame = 1;
    size_t bytes = 0;
    for (auto _ : state) {
        AddFrame(m, records, frame++);
        qv_binary_data blob = qv_mkn_prepare(m, static_cast<int32_t>(QV_MKN_SECTION2));
        benchmark::DoNotOptimize(blob.data);
        bytes = blob.size;
    }
    state.counters["blob_bytes"] = static_cast<double>(bytes);
    qv_mkn_uninit(m);
}
BENCHMARK(BM_MakernoteFrameSteadyState)->Unit(benchmark::kMicrosecond);

void BM_MakernoteFrameAfterReset(benchmark::State& state)
{
    const std::vector<FrameRecord> records = FrameRecords();
    qv_mkn* m = qv_mkn_init(1, 56000, 0x1B000);
    uint32_t frame = 0;
    for (auto _ : state) {
        qv_mkn_reset(m);
        AddFrame(m, records, frame++);
        qv_binary_data blob = qv_mkn_prepare(m, static_cast<int32_t>(QV_MKN_SECTION2));
        benchmark::DoNotOptimize(blob.data);
    }
    qv_mkn_uninit(m);
}
BENCHMARK(BM_MakernoteFrameAfterReset)->Unit(benchmark::kMicrosecond);

void BM_MakernotePrepareOnly(benchmark::State& state)
{
    const std::vector<FrameRecord> records = FrameRecords();
    qv_mkn* m = qv_mkn_init(1, 56000, 0x1B000);
    AddFrame(m, records, 0);
    for (auto _ : state) {
        qv_binary_data blob = qv_mkn_prepare(m, static_cast<int32_t>(QV_MKN_SECTION2));
        benchmark::DoNotOptimize(blob.data);
    }
    qv_mkn_uninit(m);
}
BENCHMARK(BM_MakernotePrepareOnly)->Unit(benchmark::kMicrosecond);

// Floor: the same payload bytes copied back to back with their 8-byte headers.
void BM_FlatCopyBaseline(benchmark::State& state)
{
    const std::vector<FrameRecord> records = FrameRecords();
    const uint32_t sizes[] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 1, 1, 1, 1, 1, 4};
    std::vector<uint8_t> out(56000 + 0x1B000);
    std::vector<uint8_t> payload = Payload();
    for (auto _ : state) {
        size_t off = 0;
        for (const FrameRecord& r : records) {
            const uint32_t n = sizes[r.format] * r.count;
            std::memcpy(out.data() + off, &n, 4);
            std::memcpy(out.data() + off + 8, payload.data(), n);
            off += 8 + n;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FlatCopyBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
