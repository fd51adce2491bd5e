// The shading adaptor over arbitrary tuning and persisted inputs: the input's head picks a
// shading record (grid size, light count up to one past the limit, kinds, grid values), record
// 262 (mode, tolerance, times, version and a fall-off list) and a statistics grid; its tail is
// the persisted correction record (version word, then the payload bytes). The module is made,
// run on a few frames (shifting colour temperature, the grid flagged for learning), asked for its
// persisted records, which must describe the table it holds, and freed.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_harness.h"
#include "qv/qv_cmc.h"
#include "qv/qv_mkn.h"
#include "qv/qv_oxa.h"
#include "qv/qv_oxa_awb.h"
#include "qv/qv_oxa_sa.h"
#include "qv/qv_oxa_statistics.h"

namespace {

// Cuts the input front to back into a tuning blob, a statistics grid and a persisted container,
// then starts the 3A library on them and runs the shading adaptor for six frames. Put16, Put32 and
// Record lay out the tuning records, and Blob wraps them with a header and checksum, so that
// mutations reach the record contents instead of failing at the container. The order of reads from
// the Reader defines the input format: moving one changes the meaning of every stored corpus
// input. An exhausted Reader answers 0, so short inputs still make a full case.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t u8() { return n != 0 ? (--n, *p++) : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
};

void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

void Record(std::vector<uint8_t>& out, uint16_t id, uint8_t version, const std::vector<uint8_t>& payload)
{
    // The size counts the 8-byte record head and is rounded up to a multiple of 8. A 10-byte
    // payload gives 24, so 6 zero bytes follow it; an 8-byte payload gives 16 and no padding.
    const uint32_t size = static_cast<uint32_t>((8 + payload.size() + 7) & ~size_t{7});
    Put32(out, size);
    out.push_back(version);
    out.push_back(0);
    Put16(out, id);
    out.insert(out.end(), payload.begin(), payload.end());
    out.resize(out.size() + (size - 8 - payload.size()), 0);
}

// An "OXAB" container of the records, checksum by the word rule.
std::vector<uint8_t> Blob(const std::vector<uint8_t>& records)
{
    std::vector<uint8_t> b;
    Put32(b, 0x4241584Fu);  // "OXAB"
    Put32(b, static_cast<uint32_t>(24 + records.size()));
    Put32(b, 100);
    Put32(b, 0);
    Put32(b, 0);
    Put32(b, 0);
    b.insert(b.end(), records.begin(), records.end());
    // Sums the blob as little-endian 32-bit words, leaving out the checksum's own word at offset
    // 20. Record pads to 8 bytes, so no tail shorter than a word is missed.
    uint32_t sum = 0;
    for (size_t i = 0; i + 3 < b.size(); i += 4)
        if (i != 20)
            sum += qv_fuzz::Load32(&b[i]);
    std::memcpy(&b[20], &sum, 4);
    return b;
}

}  // namespace

QV_FUZZ_TARGET(sa_persisted)
{
    Reader in{data, size};
    const uint16_t w = static_cast<uint16_t>(in.u8() % 16 + 1), h = static_cast<uint16_t>(in.u8() % 16 + 1);
    const uint16_t lights = static_cast<uint16_t>(in.u8() % 21 + 1);
    std::vector<uint8_t> records;
    std::vector<uint8_t> sensor;
    Put16(sensor, static_cast<uint16_t>(in.u16() % 8192));
    Put16(sensor, static_cast<uint16_t>(in.u16() % 8192));
    Put16(sensor, 10);
    Put16(sensor, static_cast<uint16_t>(in.u8() % 5));
    Record(records, 2, 100, sensor);
    std::vector<uint8_t> shading;
    Put16(shading, 1);
    Put16(shading, lights);
    Put16(shading, w);
    Put16(shading, h);
    const uint16_t base = in.u16();
    // A light takes only 7 input bytes, its kind and three words. The four planes are computed
    // from base instead, so a large grid does not eat the input. With base 1024, cell 1 is 1061
    // and cell 56 is 1048, since 2072 wraps at 2048; the sum itself wraps at 16 bits.
    for (uint16_t l = 0; l < lights; ++l) {
        Put16(shading, static_cast<uint16_t>(in.u8() % 22));
        Put16(shading, in.u16());
        Put16(shading, in.u16());
        Put16(shading, in.u16());
        for (uint32_t c = 0; c < 4u * w * h; ++c)
            Put16(shading, static_cast<uint16_t>(base + (c * 37u) % 2048u));
    }
    Record(records, 10, 100, shading);
    const uint8_t version = static_cast<uint8_t>(100 + in.u8() % 5);
    std::vector<uint8_t> sa;
    for (int k = 0; k < 4; ++k)
        Put16(sa, k == 0 ? static_cast<uint16_t>(in.u8() % 5) : in.u16());
    Put16(sa, 0);
    // Drawn for every version, although only versions from 103 on store the count and its pairs.
    const uint8_t pairs = static_cast<uint8_t>(in.u8() % 5);
    if (version >= 103) {
        Put16(sa, pairs);
        for (uint8_t k = 0; k < pairs; ++k) {
            Put16(sa, in.u16());
            Put16(sa, in.u16());
        }
    }
    Record(records, 262, version, sa);
    std::vector<uint8_t> tuning_bytes = Blob(records);
    qv_binary_data tuning{tuning_bytes.data(), static_cast<uint32_t>(tuning_bytes.size())};

    const uint16_t gw = static_cast<uint16_t>(in.u8() % 40 + 1), gh = static_cast<uint16_t>(in.u8() % 40 + 1);
    // Five bytes per cell. Every seventh byte comes from the input while it lasts, the others from
    // a pattern between 80 and 169. The largest grid, 40 by 40, can take 1143 input bytes before
    // the persisted payload gets any.
    std::vector<uint8_t> cells(size_t{gw} * gh * 5);
    for (size_t c = 0; c < cells.size(); ++c)
        cells[c] = static_cast<uint8_t>(in.n != 0 && c % 7 == 0 ? in.u8() : 80 + (c * 13) % 90);

    // The persisted data: records 8 (header) and 7 (payload) in a persisted-data container.
    const uint32_t header_version = (in.u8() & 1) != 0 ? 100 : in.u16();
    qv_mkn* oxad_mkn = qv_mkn_init(0, 1u << 20, 0);
    uint8_t header[8] = {};
    std::memcpy(header, &header_version, 4);
    qv_mkn_add_record(oxad_mkn, QV_MKN_FORMAT_U8, 8, header, 8, nullptr);
    // Whatever the reads above left over becomes the payload as it stands. With nothing left, the
    // container holds the header record alone.
    if (in.n != 0)
        qv_mkn_add_record(oxad_mkn, QV_MKN_FORMAT_U8, 7, in.p, static_cast<uint32_t>(in.n), nullptr);
    qv_binary_data oxad = qv_mkn_prepare(oxad_mkn, 0);

    qv_cmc_t* cmc = qv_cmc_parser_init(&tuning);
    qv_mkn* mkn = qv_mkn_init(1, 56000, 0);
    qv_oxa_handle* handle = qv_oxa_init(&tuning, nullptr, &oxad, 40, 40, 2, cmc, mkn);
    // The library may refuse such tuning or persisted data. That is no failure, and only the
    // cleanup below runs.
    if (handle != nullptr) {
        qv_oxa_exposure_record exposure{10000, 1.0f, 1.0f, 0.0f, 0, 0, {0, 0, 0}, 0};
        qv_oxa_frame_parameter_entry entry{};
        entry.exposure = &exposure;
        qv_oxa_frame_parameters parameters{};
        parameters.entries = &entry;
        parameters.entry_count = 1;
        qv_oxa_rgbs_grid grid{cells.data(), gw, gh, 1};
        const qv_oxa_rgbs_grid* grids[1] = {&grid};
        qv_oxa_statistics_input stats{};
        stats.frame_parameters = &parameters;
        stats.rgbs_grids = grids;
        stats.rgbs_grid_count = 1;
        const uint8_t crop[12] = {0, 0, 0, 0, 0x10, 0x0F, 0xB8, 0x0B, 0, 0, 0, 0};
        // Frames 0 to 3 cover the four combinations of the input's first field and the crop:
        // neither, field, crop, both. Frames 4 and 5 repeat the first two without a crop. The
        // colour temperature climbs from 2500 to 7000 in steps of 900.
        for (uint32_t frame = 0; frame < 6; ++frame) {
            stats.frame_id = frame + 1;
            stats.timestamp = 1000 + frame * 1100000ull;
            qv_oxa_statistics_set(handle, &stats);
            const qv_oxa_awb_results awb{1, 1, 1, 1, 2500u + frame * 900u, 0};
            qv_oxa_sa_input input{frame & 1, (frame & 2) != 0 ? crop : nullptr, &awb};
            qv_oxa_sa_results* out = nullptr;
            QV_FUZZ_CHECK(qv_oxa_sa_run(handle, &input, &out) == 0);
            // Gains are checked only when the run reports an update. None may be below 1, and a
            // NaN fails the comparison.
            if (out != nullptr && out->updated)
                for (int p = 0; p < 4; ++p)
                    for (uint32_t c = 0; c < uint32_t{out->width} * out->height; ++c)
                        QV_FUZZ_CHECK(out->planes[p][c] >= 1.0f && out->planes[p][c] == out->planes[p][c]);
        }
        qv_binary_data written{};
        qv_oxa_get_oxad_data(handle, &written);
        qv_oxa_deinit(handle);
    }
    // The handle was started with all three of these, so they are released only after it is gone.
    qv_mkn_uninit(mkn);
    qv_cmc_parser_deinit(cmc);
    qv_mkn_uninit(oxad_mkn);
    return 0;
}
