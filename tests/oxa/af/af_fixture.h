// Focus-module fixtures: a tuning blob with the lens calibration and the private AF record written
// at their byte offsets, the tuning context made from it, and frames of AF and RGBS statistics.
#ifndef QV_TESTS_OXA_AF_AF_FIXTURE_H
#define QV_TESTS_OXA_AF_AF_FIXTURE_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "oxa/af/af_internal.h"
#include "oxa/tuning_context.h"
#include "qv/qv_cmc.h"
#include "support/tuning_blob_writer.h"
#include "tuning/oxad_handler.h"

namespace aftest {

// Private record 259 (offsets from the record start).
struct Record259 {
    uint16_t flags = 0x0E;
    uint16_t step_scale = 0, scale_1 = 0, scale_2 = 0;
    uint32_t base = 0x20000;
    uint16_t count = 18;
    uint8_t limit = 30;
    std::array<uint16_t, 3> limit_scales{};
    uint16_t low_light = 50, brightness_2 = 75;
    std::array<uint8_t, 4> grid = {5, 3, 70, 67};

    // The fields go out in record order, which differs from the declaration order: base comes
    // before scale_1 and scale_2. The zero byte after limit brings limit_scales to offset 16.
    // Reordering these calls shifts each later field.
    qvtest::Bytes Payload() const
    {
        qvtest::Bytes b;
        b.u16(flags).u16(step_scale).u32(base).u16(scale_1).u16(scale_2).u16(count).u8(limit).u8(0);
        for (uint16_t s : limit_scales)
            b.u16(s);
        b.u16(low_light).u16(brightness_2);
        for (uint8_t g : grid)
            b.u8(g);
        b.fill(2);
        return b;
    }
};

// Lens calibration (characterisation record 13), as a calibration tool writes it.
struct Calibration {
    uint16_t focal_length = 439, aperture_2 = 140, f_number = 140;
    uint16_t value_2 = 80, value_1 = 80;
    std::array<uint16_t, 7> points = {246, 202, 65, 38, 23, 16, 6};  // entries 8 down to 2
    uint16_t d0 = 16, d1 = 246, entry9 = 300;
    int16_t p0 = 200, p1 = 600;
    int32_t lens_max = 1023, lens_offset = 0;
    uint32_t settle = 24000;
    uint16_t word = 10;
    uint8_t offset_mode = 1;

    std::vector<uint8_t> Bytes() const
    {
        // The last write, the 16-bit word at offset 68, fills indices 60 and 61 and so ends the
        // buffer exactly. Bytes that no put call reaches stay zero.
        std::vector<uint8_t> b(62, 0);  // offsets 8 to 69
        // Takes an offset from the record start, not a buffer index, and stores the low byte
        // first. The index is unchecked, so off must lie between 8 and 68.
        auto put16 = [&](int off, uint16_t v) {
            b[off - 8] = uint8_t(v);
            b[off - 7] = uint8_t(v >> 8);
        };
        auto put32 = [&](int off, uint32_t v) {
            put16(off, uint16_t(v));
            put16(off + 2, uint16_t(v >> 16));
        };
        b[9 - 8] = offset_mode;
        put16(14, focal_length);
        put16(16, aperture_2);
        put16(18, f_number);
        put16(24, value_2);
        put16(26, value_1);
        // Entry 8 lands at offset 28 and entry 2 at offset 40, directly before d0 at 42.
        for (int i = 0; i < 7; ++i)
            put16(28 + 2 * i, points[i]);
        put16(42, d0);
        put16(44, d1);
        put16(46, entry9);
        // The cast keeps the bit pattern, so a negative p0 is stored in two's complement.
        put16(52, uint16_t(p0));
        put16(54, uint16_t(p1));
        put32(56, uint32_t(lens_max));
        put32(60, uint32_t(lens_offset));
        put32(64, settle);
        put16(68, word);
        return b;
    }
};

// A tuning blob, its characterisation and the context over them.
struct Context {
    // Kept as a member because the constructor hands out a pointer to these bytes; resizing the
    // vector later could leave that pointer dangling.
    std::vector<uint8_t> blob;
    qv_cmc_t* cmc = nullptr;
    oxa_tuning_context* ctx = nullptr;

    // A null argument leaves its record out of the blob, which lets a test build a context without
    // the calibration or the private record.
    Context(const Record259* r259, const Calibration* cal)
    {
        qvtest::TuningBlobWriter w;
        if (cal != nullptr)
            w.Add(13, 100, qvtest::OpticsPayload(cal->Bytes(), {200}));
        if (r259 != nullptr)
            w.Add(259, 101, r259->Payload());
        blob = w.Blob();
        qv_binary_data b{blob.data(), uint32_t(blob.size())};
        cmc = qv_cmc_parser_init(&b);
        ctx = oxa_tuning_context_init(&b, nullptr, cmc, nullptr, nullptr);
    }
    ~Context()
    {
        // The context was built with cmc, so it goes first.
        oxa_tuning_context_deinit(ctx);
        qv_cmc_parser_deinit(cmc);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

// Owns the state, so it is also released when a failed ASSERT leaves the test early.
struct State {
    oxa_af_state* s;
    explicit State(oxa_af_state* state) : s(state) {}
    ~State() { af_deinit(s); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    oxa_af_state* operator->() const { return s; }
};

// The persisted data of one state, as the next start's handler holds it.
struct Stored {
    std::vector<uint8_t> a, b;
    uint32_t version_a = AF_PERSIST_VERSION, version_b = AF_PERSIST_VERSION;
    oxad_af_input input{};
    oxad_handler handler{};

    // Copies both records, so later changes to the state, or its release, do not alter this
    // snapshot.
    explicit Stored(const oxa_af_state* s)
    {
        qv_binary_data rec;
        af_get_oxad_record(&rec, s, 2);
        a.assign(static_cast<uint8_t*>(rec.data), static_cast<uint8_t*>(rec.data) + rec.size);
        af_get_oxad_record(&rec, s, 3);
        b.assign(static_cast<uint8_t*>(rec.data), static_cast<uint8_t*>(rec.data) + rec.size);
    }
    // The result points into this object, which must outlive its use. Versions and sizes are taken
    // at the call, so change them beforehand.
    oxad_handler* Handler()
    {
        std::memcpy(input.header, &version_a, 4);
        std::memcpy(input.header + 4, &version_b, 4);
        input.block1 = {a.data(), uint32_t(a.size())};
        input.block2 = {b.data(), uint32_t(b.size())};
        handler.af = &input;
        return &handler;
    }
};

}  // namespace aftest

#endif
