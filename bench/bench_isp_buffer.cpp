// Per frame: the driver statistics converted for 80 x 60 RGBS and AF grids, and a full parameter
// buffer filled and finished for its send; each beside memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "engine/converter/statistics_converter.h"
#include "engine/isp/parameter_buffer.h"

namespace {

namespace DS = qv::DriverStatistics;
namespace IB = qv::IspBuffer;

// 80 x 60 RGBS cells of 64 pixels and a 40 x 30 AF grid of 128 pixels over the same area (the
// AF cells the buffer holds stop short of 80 x 60): coverage 100, copied cell by cell.
std::vector<uint8_t> StatisticsBuffer()
{
    std::vector<uint8_t> b(DS::kBufferBytes);
    // 131 is odd, so the low byte runs through all 256 values before it repeats: 7, 138, 13 (269 -
    // 256) and so on. The kernels therefore read varied data instead of one constant.
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(i * 131 + 7);
    const uint8_t header[] = {80, 60, 7, 7, 0, 0, 0, 0, 40, 30, 8, 8, 0, 0, 0, 0};
    // Written after the fill, since these 16 bytes replace the pattern at offsets 34 to 49; in the
    // other order the grid sizes would be lost.
    std::memcpy(b.data() + 34, header, sizeof(header));
    return b;
}

constexpr size_t kRgbsBytes = size_t{80} * 60 * DS::kRgbsCellBytes;
constexpr size_t kAfBytes = size_t{40} * 30 * DS::kAfCellBytes;

// range(0) = 1: the reference kernels, for the gain of the fast ones.
void BM_ConvertFrame(benchmark::State& state)
{
    qv::StatisticsConverter::UseReferenceKernels(state.range(0) == 1);
    const std::vector<uint8_t> b = StatisticsBuffer();
    qv::Hemvo2500_StatisticsConverter converter;
    if (converter.Init() != 0) {
        state.SkipWithError("init");
        return;
    }
    // The record only points into b, so b has to stay alive and unresized for as long as the loop
    // converts from it.
    const qv::DriverStatisticsRecord record = {b.data() + DS::kHeaderOffset, b.data() + DS::kGridOffset};
    qv_oxa_rgbs_grid* rgbs = nullptr;
    qv_oxa_af_grid* af = nullptr;
    for (auto _ : state) {
        if (converter.Convert(&record, 0, &rgbs, &af, nullptr) != 0) {
            state.SkipWithError("convert");
            return;
        }
        benchmark::DoNotOptimize(rgbs->cells);
        benchmark::DoNotOptimize(af->planes[0]);
    }
    // The kernel choice is not made on this converter object, so it is put back here and does not
    // carry over into benchmarks that run later.
    qv::StatisticsConverter::UseReferenceKernels(false);
    // Counts the cell bytes of the two grids, not the whole statistics buffer. The copy floor uses
    // the same sum, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kRgbsBytes + kAfBytes));
}
BENCHMARK(BM_ConvertFrame)->Arg(0)->Arg(1);

void BM_ConvertFrameCopyFloor(benchmark::State& state)
{
    const std::vector<uint8_t> b = StatisticsBuffer();
    std::vector<uint8_t> out(kRgbsBytes + kAfBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), b.data() + DS::kGridOffset, kRgbsBytes);
        std::memcpy(out.data() + kRgbsBytes, b.data() + DS::kAfOffset, kAfBytes);
        benchmark::DoNotOptimize(out.data());
        // Makes the compiler treat the copied bytes as read; without it, repeated identical copies
        // could be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (kRgbsBytes + kAfBytes));
}
BENCHMARK(BM_ConvertFrameCopyFloor);

// Input for every block of the parameter buffer, built once before timing. The results pointers
// refer to this object's own storage, so a copy would still point into the original.
struct AllBlocks {
    std::vector<uint8_t> storage[IB::kBlocks];
    const void* results[IB::kBlocks] = {};
    size_t bytes = 0;
    AllBlocks()
    {
        for (int i = 0; i < IB::kBlocks; ++i) {
            // Block 0 is filled with 1, block 1 with 2, so the first blocks differ from the zeroed
            // destination and from each other.
            storage[i].assign(IB::PlaceOf(i)->size, static_cast<uint8_t>(i + 1));
            results[i] = storage[i].data();
            bytes += storage[i].size();
        }
    }
};

void BM_ApplyAndSend(benchmark::State& state)
{
    AllBlocks blocks;
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    for (auto _ : state) {
        IB::ApplyBlocks(buffer.data(), blocks.results, 0);
        IB::WriteFrameKind(buffer.data(), 1);
        benchmark::DoNotOptimize(buffer.data());
        // Comes after the point where the filled buffer counts as used, so the next pass fills the
        // same buffer again with its flags cleared.
        IB::ClearValidFlags(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blocks.bytes));
}
BENCHMARK(BM_ApplyAndSend);

void BM_ApplyAndSendCopyFloor(benchmark::State& state)
{
    AllBlocks blocks;
    std::vector<uint8_t> buffer(IB::kBytes, 0);
    for (auto _ : state) {
        // Uses the same offsets and sizes as the real layout, but writes no frame kind and clears
        // no flags.
        for (int i = 0; i < IB::kBlocks; ++i)
            std::memcpy(buffer.data() + IB::PlaceOf(i)->offset, blocks.results[i], blocks.storage[i].size());
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(blocks.bytes));
}
BENCHMARK(BM_ApplyAndSendCopyFloor);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
