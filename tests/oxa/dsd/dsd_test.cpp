// Scene detection: the report after eight equal answers, each detector on a small fixture of
// the scene it looks for (and on one it must not take for it), the document and barcode line
// tests, and the bounds of the focus and RGBS grids.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "oxa/dsd/dsd.h"
#include "../statistics_test_util.h"

namespace {

using qvtest::StatsFrame;
using qvtest::StoreHandle;

// A focus result with the object distance at byte 4.
struct Focus {
    explicit Focus(uint16_t distance) { std::memcpy(bytes + 4, &distance, 2); }
    const qv_oxa_af_results* get() const { return reinterpret_cast<const qv_oxa_af_results*>(bytes); }
    alignas(8) uint8_t bytes[24] = {};
};

struct DsdPtr {
    explicit DsdPtr(oxa_statistics_store* store) : s(dsd_init(store)) {}
    ~DsdPtr() { dsd_deinit(s); }
    DsdPtr(const DsdPtr&) = delete;
    DsdPtr& operator=(const DsdPtr&) = delete;
    dsd_state* s;
};

// Brightness of a uniform grid at 10 ms and ISO 100 is about 30 x the level: 2 gives 60 (low
// light), 128 gives 3879.
std::unique_ptr<StatsFrame> Uniform(uint64_t id, uint8_t level, uint16_t w = 40, uint16_t h = 30)
{
    auto f = std::make_unique<StatsFrame>(id, id * 33333);
    qvtest::one_input(*f, w, h, level);
    return f;
}

// Scene bits as the run reports them over n frames of the same statistics.
std::vector<uint32_t> Reports(dsd_state* s, StoreHandle& store, uint32_t request, uint8_t level, int n,
                              bool big_face = false)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < n; ++i) {
        auto f = Uniform(static_cast<uint64_t>(i + 1), level);
        if (big_face)
            f->add_face(1000, 1000, 4000, 4000);
        out.push_back(dsd_run_internal(s, store.set(*f), nullptr, request));
    }
    return out;
}

TEST(DsdTest, ASceneIsReportedOnTheEighthEqualAnswer)
{
    StoreHandle store;
    DsdPtr d(store.s);
    ASSERT_NE(d.s, nullptr);
    EXPECT_EQ(Reports(d.s, store, DSD_DEFAULT_REQUEST, 2, 8),
              (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, DSD_SCENE_LOW_LIGHT}));

    // One bright frame among dark ones keeps the scene; eight bright ones report none.
    auto bright = Uniform(100, 128);
    EXPECT_EQ(dsd_run_internal(d.s, store.set(*bright), nullptr, DSD_DEFAULT_REQUEST), DSD_SCENE_LOW_LIGHT);
    auto dark = Uniform(101, 2);
    EXPECT_EQ(dsd_run_internal(d.s, store.set(*dark), nullptr, DSD_DEFAULT_REQUEST), DSD_SCENE_LOW_LIGHT);
    std::vector<uint32_t> later;
    for (uint64_t i = 0; i < 8; ++i) {
        auto f = Uniform(200 + i, 128);
        later.push_back(dsd_run_internal(d.s, store.set(*f), nullptr, DSD_DEFAULT_REQUEST));
    }
    EXPECT_EQ(later, (std::vector<uint32_t>{8, 8, 8, 8, 8, 8, 8, 0}));
}

TEST(DsdTest, ThePortraitBitAloneIsNeverAnswered)
{
    StoreHandle store;
    DsdPtr d(store.s);
    for (uint32_t r : Reports(d.s, store, DSD_SCENE_PORTRAIT, 2, 10, true))
        EXPECT_EQ(r, 0u);
}

TEST(DsdTest, ThePortraitGroup)
{
    struct Case {
        const char* what;
        uint32_t request;
        int32_t face;  // side in the 0..8192 space, 0 for no face
        uint8_t level;
        uint16_t distance;
        uint32_t expected;
    };
    const Case cases[] = {
        {"no face", 0x605, 0, 128, 300, 0},
        {"small face", DSD_SCENE_CLOSE_UP_PORTRAIT, 2047, 128, 300, 0},
        {"big face", DSD_SCENE_CLOSE_UP_PORTRAIT, 2048, 128, 300, DSD_SCENE_CLOSE_UP_PORTRAIT},
        {"big face in the dark", DSD_SCENE_LOWLIGHT_PORTRAIT, 3000, 2, 300, DSD_SCENE_LOWLIGHT_PORTRAIT},
        {"big bright face, bit 4 without bit 1", DSD_SCENE_LOWLIGHT_PORTRAIT, 3000, 128, 300,
         DSD_SCENE_CLOSE_UP_PORTRAIT},
        // Area 3000^2 / 50^2 = 3600 < 6000.
        {"baby near", DSD_SCENE_BABY, 3000, 128, 50, DSD_SCENE_BABY},
        // 3000^2 / 30^2 = 10000: no baby, a close-up all the same.
        {"face too large for a baby", DSD_SCENE_BABY, 3000, 128, 30, DSD_SCENE_CLOSE_UP_PORTRAIT},
        {"baby without distance", DSD_SCENE_BABY, 3000, 128, 0, DSD_SCENE_CLOSE_UP_PORTRAIT},
        {"baby beyond 1500", DSD_SCENE_BABY, 3000, 128, 1501, DSD_SCENE_CLOSE_UP_PORTRAIT},
    };
    for (const Case& c : cases) {
        StoreHandle store;
        DsdPtr d(store.s);
        auto f = Uniform(1, c.level);
        if (c.face != 0)
            f->add_face(100, 100, 100 + c.face, 100 + c.face);
        Focus focus(c.distance);
        EXPECT_EQ(dsd_portrait_group(store.set(*f), focus.get(), c.request), c.expected) << c.what;
    }
}

TEST(DsdTest, BabyLandmarks)
{
    struct Case {
        const char* what;
        int32_t eyes[4];
        int32_t mouth[2];
        uint16_t distance;
        uint32_t expected;
    };
    // Without a mouth the eye span / distance must stay below 1.5; with it the triangle's area /
    // distance^2 below 600.
    const Case cases[] = {
        {"eyes 140 apart at 100", {1000, 1000, 1140, 1000}, {0, 0}, 100, DSD_SCENE_BABY},
        {"eyes 150 apart at 100", {1000, 1000, 1150, 1000}, {0, 0}, 100, 0},
        {"triangle of 500000 at 30", {1000, 1000, 2000, 1000}, {1500, 2000}, 30, DSD_SCENE_BABY},  // 555
        {"triangle of 550000 at 30", {1000, 1000, 2000, 1000}, {1500, 2100}, 30, 0},               // 611
    };
    for (const Case& c : cases) {
        StoreHandle store;
        auto f = Uniform(1, 128);
        f->add_face(100, 100, 6100, 6100);  // area alone would fail
        const qv_oxa_statistics_input* in = f->input();
        qv_oxa_roi* face = const_cast<qv_oxa_roi*>(&in->roi_list->entries[0]);
        face->words[DSD_FACE_WORD_LANDMARKS - 4] = 1;
        face->words[DSD_FACE_WORD_LANDMARK_1 - 4] = static_cast<uint32_t>(c.eyes[0]);
        face->words[DSD_FACE_WORD_LANDMARK_1 - 3] = static_cast<uint32_t>(c.eyes[1]);
        face->words[DSD_FACE_WORD_LANDMARK_2 - 4] = static_cast<uint32_t>(c.eyes[2]);
        face->words[DSD_FACE_WORD_LANDMARK_2 - 3] = static_cast<uint32_t>(c.eyes[3]);
        face->words[DSD_FACE_WORD_LANDMARK_3 - 4] = static_cast<uint32_t>(c.mouth[0]);
        face->words[DSD_FACE_WORD_LANDMARK_3 - 3] = static_cast<uint32_t>(c.mouth[1]);
        Focus focus(c.distance);
        EXPECT_EQ(dsd_baby_test(store.set(*f), focus.get()), c.expected) << c.what;
    }
}

TEST(DsdTest, FireworksNeedTwentyFiveMarkedFramesWithEightBursts)
{
    StoreHandle store(80, 60);
    DsdPtr d(store.s);
    Focus far(1000);
    std::vector<uint32_t> answers;
    for (uint64_t i = 1; i <= 26; ++i) {
        auto f = Uniform(i, 2, 80, 60);
        if (i % 2 == 0)  // a burst: 3 % of the cells saturated over a dark sky
            for (uint16_t x = 0; x < 80; ++x)
                for (uint16_t y = 0; y < 2; ++y)
                    f->set_cell(0, x, static_cast<uint16_t>(y + 20), {255, 255, 255, 255, 0});
        answers.push_back(dsd_firework(d.s, store.set(*f), far.get()));
    }
    for (size_t i = 0; i < 24; ++i)
        EXPECT_EQ(answers[i], 0u) << "frame " << i + 1;
    EXPECT_EQ(answers[24], static_cast<uint32_t>(DSD_SCENE_FIREWORK));
    EXPECT_EQ(answers[25], static_cast<uint32_t>(DSD_SCENE_FIREWORK));

    // A frame that is neither dark nor a burst breaks the run for the next 24 frames.
    auto grey = Uniform(100, 128, 80, 60);
    EXPECT_EQ(dsd_firework(d.s, store.set(*grey), far.get()), 0u);
    auto dark = Uniform(101, 2, 80, 60);
    EXPECT_EQ(dsd_firework(d.s, store.set(*dark), far.get()), 0u);
}

// A bright scene (100 us at ISO 100) whose top third has the given colour.
uint32_t Landscape(uint8_t r, uint8_t g, uint8_t b, uint16_t distance)
{
    StoreHandle store;
    StatsFrame f(1, 1000);
    f.add_entry(0, 100);
    f.add_rgbs(30, 30, {128, 128, 128, 128, 0});
    for (uint16_t y = 0; y < 10; ++y)
        for (uint16_t x = 0; x < 30; ++x)
            f.set_cell(0, x, y, {g, r, b, g, 0});
    Focus focus(distance);
    return dsd_landscape(store.set(f), focus.get());
}

TEST(DsdTest, LandscapeIsABlueTopThirdFarAway)
{
    EXPECT_EQ(Landscape(60, 100, 220, 1000), static_cast<uint32_t>(DSD_SCENE_LANDSCAPE));
    EXPECT_EQ(Landscape(60, 100, 220, 700), 0u);  // too near
    EXPECT_EQ(Landscape(128, 128, 128, 1000), 0u);  // grey sky
    EXPECT_EQ(Landscape(200, 100, 60, 1000), 0u);   // red
}

// A bright, smooth top of `rows` rows (a window) over a darker rest with focus texture (a room).
uint32_t Backlight(uint16_t rows, uint8_t bright, uint8_t rest)
{
    StoreHandle store;
    StatsFrame f(1, 1000);
    f.add_entry(0);
    f.add_rgbs(60, 45);
    f.fill_bright_top(0, rows, bright, rest);
    f.add_af(60, 45);
    f.fill_af_texture(0, 8000, 4000, 3);
    int32_t* focus = f.input()->af_grids[0]->planes[0];
    for (int i = 0; i < 60 * rows; ++i)
        focus[i] = 200;
    return dsd_backlight(store.set(f));
}

TEST(DsdTest, BacklightIsABrightRegionOverADarkRest)
{
    EXPECT_EQ(Backlight(15, 230, 24), static_cast<uint32_t>(DSD_SCENE_BACKLIGHT));
    EXPECT_EQ(Backlight(15, 230, 90), 0u);  // the rest not dark enough
    EXPECT_EQ(Backlight(1, 230, 24), 0u);   // a region below 15 % of the grid
    EXPECT_EQ(Backlight(45, 128, 128), 0u); // a grey card: one region over everything
    StoreHandle store;
    StatsFrame no_focus(1, 1000);
    qvtest::one_input(no_focus, 60, 45, 128);
    EXPECT_EQ(dsd_backlight(store.set(no_focus)), 0u);
}

TEST(DsdTest, ActionHoldsAtALowerMotionOnceReported)
{
    DsdPtr d(nullptr);
    d.s->motion = 20;
    EXPECT_EQ(dsd_action(d.s, nullptr), 0u);  // 20 is not above 25
    d.s->stable_scene = DSD_SCENE_ACTION;
    d.s->action_frames = 2;
    EXPECT_EQ(dsd_action(d.s, nullptr), static_cast<uint32_t>(DSD_SCENE_ACTION));  // above 17
    // The motion is read on every second call only: this one reads 0 from no statistics.
    EXPECT_EQ(dsd_action(d.s, nullptr), 0u);
}

// Document: lines of text two rows high every four rows, on paper; the dark cells of the RGBS
// grid only under the text.
struct Page {
    Page(uint16_t w, uint16_t h) : frame(1, 1000)
    {
        frame.add_entry(0);
        frame.add_rgbs(w, h, {200, 200, 200, 200, 0});
        frame.add_af(w, h, 0);
        for (uint16_t y = 0; y < h; ++y)
            for (uint16_t x = 0; x < w; ++x)
                if (y % 4 < 2 && x % 3 == 0)
                    frame.set_cell(0, x, y, {150, 150, 150, 150, 0});
        int32_t* focus = frame.input()->af_grids[0]->planes[0];
        for (uint16_t y = 0; y < h; ++y)
            for (uint16_t x = 0; x < w; ++x)
                focus[y * w + x] = y % 4 < 2 ? 1000 : 0;
    }
    StatsFrame frame;
};

TEST(DsdTest, DocumentFromLinesOfTextOnEvenPaper)
{
    StoreHandle store;
    DsdPtr d(store.s);
    Page page(40, 30);
    Focus near(300);
    oxa_statistics_slot* slot = store.set(page.frame);
    EXPECT_EQ(dsd_document_barcode(d.s, slot, near.get(), DSD_SCENE_DOCUMENT),
              static_cast<uint32_t>(DSD_SCENE_DOCUMENT));
    Focus far(501);
    EXPECT_EQ(dsd_document_barcode(d.s, slot, far.get(), DSD_SCENE_DOCUMENT), 0u);
    EXPECT_EQ(dsd_document_barcode(d.s, slot, nullptr, DSD_SCENE_DOCUMENT), 0u);

    Page small(19, 30);
    EXPECT_EQ(dsd_document_barcode(d.s, store.set(small.frame), near.get(), DSD_SCENE_DOCUMENT), 0u);
}

TEST(DsdTest, DocumentWantsAnEvenBackground)
{
    const uint32_t w = 40, h = 30;
    std::vector<uint8_t> t(w * h), n(w * h);
    for (uint32_t y = 1; y + 1 < h; ++y)
        for (uint32_t x = 1; x + 1 < w; ++x) {
            t[y * w + x] = y % 4 < 2;
            n[y * w + x] = y % 4 < 2 ? 255 : 0;
        }
    // An RGBS grid of another size (20 x 60): each focus cell reads the RGBS cell that covers it,
    // never one past the grid.
    std::vector<uint8_t> cells(20 * 60 * 5, 200);
    qv_oxa_rgbs_grid rgbs{cells.data(), 20, 60, 0};
    EXPECT_EQ(dsd_document_analyze(t.data(), n.data(), w, h, &rgbs), 1);
    // A dark stain under the paper's lower half.
    for (uint32_t y = 40; y < 60; ++y)
        for (uint32_t x = 0; x < 20; ++x)
            std::memset(&cells[(y * 20 + x) * 5], 100, 4);
    EXPECT_EQ(dsd_document_analyze(t.data(), n.data(), w, h, &rgbs), 0);
    EXPECT_EQ(dsd_document_analyze(t.data(), n.data(), w, h, nullptr), 0);
}

TEST(DsdTest, BarcodeIsAFieldOfParallelBars)
{
    struct Case {
        const char* what;
        int pattern;  // 0 bars, 1 texture, 2 one block, 3 crossing bars
        uint32_t expected;
    };
    const Case cases[] = {
        {"vertical bars", 0, DSD_SCENE_BARCODE},
        {"random texture", 1, 0},
        {"one block", 2, 0},
        {"bars of two directions", 3, 0},
    };
    for (const Case& c : cases) {
        StoreHandle store;
        DsdPtr d(store.s);
        StatsFrame f(1, 1000);
        f.add_entry(0);
        f.add_rgbs(40, 30, {128, 128, 128, 128, 0});
        f.add_af(40, 30, 0);
        int32_t* focus = f.input()->af_grids[0]->planes[0];
        uint32_t seed = 7;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                int32_t v = 0;
                seed = seed * 1103515245u + 12345u;
                if (c.pattern == 0)
                    v = (x >= 8 && x < 32 && (x - 8) % 3 == 0 && y >= 5 && y < 25) ? 1000 : 0;
                else if (c.pattern == 1)
                    v = (seed >> 16) % 2 ? 1000 : 0;
                else if (c.pattern == 2)
                    v = (x >= 10 && x < 30 && y >= 8 && y < 22) ? 1000 : 0;
                else
                    v = (y >= 5 && y < 25 && ((x < 20 && x % 3 == 0) || (x >= 20 && y % 3 == 0))) ? 1000 : 0;
                focus[y * 40 + x] = v;
            }
        Focus near(100);
        EXPECT_EQ(dsd_document_barcode(d.s, store.set(f), near.get(), DSD_SCENE_BARCODE), c.expected) << c.what;
    }
}

TEST(DsdTest, AFocusGridLargerThanThePlanesIsRefused)
{
    StoreHandle small(20, 20);
    DsdPtr d(small.s);
    ASSERT_EQ(d.s->planes.width * d.s->planes.height, 400u);
    StoreHandle store;
    Page page(40, 30);
    Focus near(300);
    EXPECT_EQ(dsd_document_barcode(d.s, store.set(page.frame), near.get(), DSD_SCENE_DOCUMENT), 0u);
}

TEST(DsdTest, SeparableMorphologyMatchesTheKernelWalk)
{
    // The kernel of ones takes the sliding-sum road with a work plane; a kernel with one zero (or
    // no work plane) takes the cell-by-cell walk. Both must agree on awkward sizes.
    static const uint8_t ones3[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    static const uint8_t ones5[25] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const uint32_t sizes[][2] = {{5, 5}, {7, 6}, {23, 17}, {80, 60}};
    uint32_t seed = 1;
    for (const auto& size : sizes) {
        const uint32_t w = size[0], h = size[1];
        std::vector<uint8_t> in(w * h), fast(w * h, 7), slow(w * h, 7), temp(w * h, 9);
        for (auto& v : in) {
            seed = seed * 1103515245u + 12345u;
            v = (seed >> 16) % 4 != 0;  // dense enough for erosion to keep some cells
        }
        for (uint32_t k : {3u, 5u}) {
            const uint8_t* kernel = k == 3 ? ones3 : ones5;
            dsd_kernel_match(in.data(), fast.data(), temp.data(), w, h, kernel, k);
            dsd_kernel_match(in.data(), slow.data(), nullptr, w, h, kernel, k);
            EXPECT_EQ(fast, slow) << "erosion " << k << " on " << w << " x " << h;
            dsd_kernel_dilate(in.data(), fast.data(), temp.data(), w, h, kernel, k);
            dsd_kernel_dilate(in.data(), slow.data(), nullptr, w, h, kernel, k);
            EXPECT_EQ(fast, slow) << "dilation " << k << " on " << w << " x " << h;
        }
    }
}

TEST(DsdTest, LabellingMergesAndCounts)
{
    // A U shape is one component (its arms meet below); a separate dot is another.
    const uint32_t w = 5, h = 4;
    const uint8_t plane[] = {1, 0, 1, 0, 1,
                             1, 0, 1, 0, 0,
                             1, 1, 1, 0, 0,
                             0, 0, 0, 0, 1};
    std::vector<uint32_t> labels(w * h), parents(w * h + 1), counts(w * h + 1);
    EXPECT_EQ(dsd_label_components(plane, w, h, labels.data(), parents.data(), counts.data(), 10), 3u);
    EXPECT_EQ(labels[0], labels[2]);
    EXPECT_EQ(counts[labels[0]], 7u);
    EXPECT_EQ(counts[labels[4]], 1u);
    EXPECT_NE(labels[4], labels[19]);
    EXPECT_EQ(dsd_label_components(plane, w, h, labels.data(), parents.data(), counts.data(), 2), 0u);
}

TEST(DsdTest, BlobAngles)
{
    struct Case {
        double sxx, syy, sxy;
        float degrees;
    };
    const Case cases[] = {
        {10, 1, 0, 0.0f}, {1, 10, 0, -90.0f}, {5, 5, 3, 45.0f}, {5, 5, -3, -45.0f}, {5, 5, 0, 0.0f},
        {4, 2, 1, 22.5f},  // 0.5 atan2(2, 2)
    };
    for (const Case& c : cases)
        EXPECT_NEAR(dsd_blob_angle(c.sxx, c.syy, c.sxy), c.degrees, 1e-3) << c.sxx << " " << c.syy << " " << c.sxy;
}

TEST(DsdTest, SceneNames)
{
    EXPECT_STREQ(dsd_scene_name(0), "none detected");
    EXPECT_STREQ(dsd_scene_name(DSD_SCENE_LOWLIGHT_ACTION), "lowlight_action");
    EXPECT_STREQ(dsd_scene_name(DSD_SCENE_BARCODE), "barcode");
    EXPECT_STREQ(dsd_scene_name(3), "error");
}

}  // namespace
