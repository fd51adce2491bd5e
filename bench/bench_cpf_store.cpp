// Cost of loading a camera's parameter file from disk, once per camera start: a 256 KiB tuning
// blob, a settings tree with every group and 64 driver pairs. The first load of a file in the
// process tests the checksums (the file, then the nested container each extraction finds); a
// later load of the unchanged file skips them. Reading the same bytes with plain stdio is the
// floor any loader pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "qv/qv_log.h"
#include "support/cpf_writer.h"
#include "tuning/cpf_store.h"

namespace {

namespace fs = std::filesystem;

// The blob's size is the product of the two constants: 64 records of 4 KiB make 256 KiB.
constexpr uint32_t kTuningRecords = 64;
constexpr uint32_t kWordsPerRecord = 1022;  // 4 KiB records

std::vector<uint8_t> CameraFile()
{
    std::vector<uint16_t> ids;
    // Ids come out distinct with a gap between two runs: i = 0..39 gives 1..40, and i = 40..63
    // gives 104..127.
    for (uint32_t i = 0; i < kTuningRecords; ++i)
        ids.push_back(static_cast<uint16_t>(i < 40 ? i + 1 : 64 + i));
    // Group 111 is entered twice with different values, so the tree also holds a repeated group.
    const auto tree = qvtest::SettingsTreeWriter()
                          .Group(105, {{2, 0, 100}, {3, 0, 3200}})
                          .Group(106, {{14, qvtest::kKindFixed, 0x00018000}, {15, qvtest::kKindFixed, 0x00020000}})
                          .Group(108, {{21, 0, 7}, {3, 0, 8}})
                          .Group(109, {{22, 0, 9}, {23, 0, 10}})
                          .Group(110, {{21, 0, 11}, {24, 0, 12}})
                          .Group(111, {{21, 0, 1}, {30, 0, 2}, {31, 0, 3}, {25, 0, 33000}, {26, 0, 66000}})
                          .Group(111, {{21, 0, 4}, {30, 0, 5}, {31, 0, 6}, {27, 0, 16000}})
                          .Group(112, {{21, 0, 1}})
                          .Group(113, {{30, 0, 1}, {31, 0, 2}, {12, 0, 3}, {13, 0, 4}, {32, 0, 50}})
                          .Payload();
    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    // Entry 40 is a separator in both halves, so the 64 entries hold 63 real pairs, 40 before it
    // and 23 after. Entry 41, for example, is 0x3029 with the value 287.
    for (uint32_t i = 0; i < 64; ++i)
        pairs.emplace_back(i == 40 ? qvtest::kCpfSeparator : 0x3000 + i, i == 40 ? qvtest::kCpfSeparator : i * 7);
    return qvtest::CpfWriter()
        .Tuning(qvtest::OxabBlob(ids, kWordsPerRecord))
        .Settings(qvtest::SettingsContainer(tree))
        .Driver(qvtest::DriverContainer(qvtest::PairPayload(pairs)))
        .Bytes();
}

struct CameraFolder {
    CameraFolder()
    {
        root = fs::temp_directory_path() / "qv_bench_cpf_store";
        fs::create_directories(root);
        // Kept in memory after the write because the benchmarks take the file's size from it.
        bytes = CameraFile();
        FILE* f = std::fopen((root / "bench_cam.cpf").string().c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // Appending an empty component leaves a trailing separator on the path. Each char is then
        // widened on its own, which keeps ASCII paths intact.
        const std::string s = (root / "").string();
        folder.assign(s.begin(), s.end());
        qv_log_init(nullptr);  // no trace records on the console
    }
    ~CameraFolder()
    {
        // With an error code remove_all reports failure instead of throwing, and an exception
        // leaving a destructor would end the program.
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path root;
    std::wstring folder;
    std::vector<uint8_t> bytes;
};

CameraFolder& Folder()
{
    // Built on the first call and removed at program exit, so the file is written once however
    // often the library re-enters the benchmarks. They call this ahead of their timed loops, which
    // keeps the write out of the results.
    static CameraFolder folder;
    return folder;
}

void Load(benchmark::State& state, bool first)
{
    CameraFolder& f = Folder();
    for (auto _ : state) {
        // Needed in every iteration, or only the first would be a first load. The clearing is
        // timed too.
        if (first)
            g_stat_store.Clear();
        CpfStore* store = nullptr;
        // The create result is tested first, so a failed load never dereferences the store. The
        // last test demands that known is the opposite of first, which stops a run that measured
        // the wrong kind of load.
        if (cpf_store_create(f.folder.c_str(), L"bench_cam", &store) != 0 || store->GetSettingsBlock() == nullptr ||
            store->GetPairLists() == nullptr || store->known == first) {
            state.SkipWithError("the camera file did not load as expected");
            break;
        }
        benchmark::DoNotOptimize(store->GetTuningData());
        // The caller owns the store, and its destruction counts towards the measured time.
        delete store;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_CpfStoreFirstLoad(benchmark::State& state)
{
    Load(state, true);
}
BENCHMARK(BM_CpfStoreFirstLoad)->Unit(benchmark::kMillisecond);

void BM_CpfStoreKnownLoad(benchmark::State& state)
{
    // Clearing and then loading once, untimed, gives the same start whichever benchmarks ran
    // before. Without that load, a run of this benchmark alone would find known false in its first
    // iteration and be skipped.
    g_stat_store.Clear();
    CpfStore* store = nullptr;
    if (cpf_store_create(Folder().folder.c_str(), L"bench_cam", &store) == 0)  // fingerprints the file
        delete store;
    Load(state, false);
}
BENCHMARK(BM_CpfStoreKnownLoad)->Unit(benchmark::kMillisecond);

void BM_StdioReadFloor(benchmark::State& state)
{
    CameraFolder& f = Folder();
    const std::string path = (f.root / "bench_cam.cpf").string();
    // Allocated once outside the loop, so the floor covers opening, reading and closing only.
    std::vector<uint8_t> buffer(f.bytes.size());
    for (auto _ : state) {
        FILE* in = std::fopen(path.c_str(), "rb");
        if (in == nullptr || std::fread(buffer.data(), 1, buffer.size(), in) != buffer.size()) {
            state.SkipWithError("cannot read the camera file");
            if (in != nullptr)
                std::fclose(in);
            break;
        }
        std::fclose(in);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_StdioReadFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
