// Cost of the library log sink when the host callback drops the text (the common case in the
// frame loop), beside formatting the same text directly.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>

#include "qv/qv_log.h"

namespace {

void Drop(const char*, va_list) {}

void Format(const char* format, va_list args)
{
    char text[128];
    vsnprintf(text, sizeof(text), format, args);
    benchmark::DoNotOptimize(text);
}

void BM_qv_log_dropped(benchmark::State& state)
{
    qv_log_env env{Drop, Drop, Drop};
    qv_log_init(&env);
    for (auto _ : state)
        qv_log(QV_LOG_DEBUG, "frame %u exposure %d gain %f", 12u, 33000, 2.5);
    qv_log_deinit();
}
BENCHMARK(BM_qv_log_dropped);

void BM_qv_log_formatted(benchmark::State& state)
{
    qv_log_env env{Format, Format, Format};
    qv_log_init(&env);
    for (auto _ : state)
        qv_log(QV_LOG_DEBUG, "frame %u exposure %d gain %f", 12u, 33000, 2.5);
    qv_log_deinit();
}
BENCHMARK(BM_qv_log_formatted);

void BM_snprintf_baseline(benchmark::State& state)
{
    char text[128];
    for (auto _ : state) {
        snprintf(text, sizeof(text), "frame %u exposure %d gain %f", 12u, 33000, 2.5);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_snprintf_baseline);

}  // namespace

BENCHMARK_MAIN();
