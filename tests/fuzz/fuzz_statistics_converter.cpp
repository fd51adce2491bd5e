// libFuzzer harness of the driver statistics converter: the input is the start of a driver
// statistics buffer (header and grids; the rest of the 136,520 bytes zero). Whatever the header
// says, a conversion either is refused with nothing handed out, or hands out grids that lie
// inside their records; the sanitizers catch any read past the buffer.
#include <cstring>
#include <vector>

#include "engine/converter/statistics_converter.h"
#include "fuzz_harness.h"

QV_FUZZ_TARGET(statistics_converter)
{
    namespace DS = qv::DriverStatistics;
    static qv::Hemvo2500_StatisticsConverter* converter = [] {
        auto* c = new qv::Hemvo2500_StatisticsConverter();
        QV_FUZZ_CHECK(c->Init() == 0);
        return c;
    }();
    if (size == 0)
        return 0;
    // An exactly sized heap buffer, so that a read past its end is seen.
    std::vector<uint8_t> buffer(DS::kBufferBytes, 0);
    const size_t n = size - 1 < DS::kBufferBytes ? size - 1 : DS::kBufferBytes;
    std::memcpy(buffer.data(), data + 1, n);
    const qv::DriverStatisticsRecord record = {buffer.data() + DS::kHeaderOffset, buffer.data() + DS::kGridOffset};
    const uint32_t exposure = data[0] % 4;  // 3 is past the set

    qv_oxa_rgbs_grid* rgbs = nullptr;
    qv_oxa_af_grid* af = nullptr;
    void* third = nullptr;
    const int32_t status = converter->Convert(&record, exposure, &rgbs, &af, &third);
    if (status != 0) {
        QV_FUZZ_CHECK(rgbs == nullptr && af == nullptr && third == nullptr);
        QV_FUZZ_CHECK(status == QV_ERR_CORRUPTED || (status == QV_ERR_ARGUMENT && exposure == 3));
        return 0;
    }
    QV_FUZZ_CHECK(rgbs && af && third);
    QV_FUZZ_CHECK(rgbs->width <= 80 && rgbs->height <= 60 && af->width <= 80 && af->height <= 60);
    qv_fuzz::Touch(rgbs->cells, uint64_t{rgbs->width} * rgbs->height * QV_OXA_RGBS_CELL_BYTES);
    qv_fuzz::Touch(af->planes[0], uint64_t{af->width} * af->height * sizeof(int32_t));
    qv_fuzz::Touch(af->planes[1], uint64_t{af->width} * af->height * sizeof(int32_t));
    return 0;
}
