// Module results into the model's ISP settings: the channel orders of the two sides differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "qv/qv_oxa_pa.h"
#include "qv/qv_oxa_sa.h"
#include "sim/qvsim/module_results.h"

namespace qvsim {
namespace {

struct BlackCase {
    float gr, r, b, gb;  // the module's order
};

TEST(ModuleResults, BlackLevelsAndGainsLandInTheSettingsOrder)
{
    const BlackCase cases[] = {{60, 61, 62, 63}, {64, 70, 58, 64}, {0.25f, 0.5f, 1, 2}};
    for (const BlackCase& c : cases) {
        qv_oxa_pa_results pa{};
        pa.black_level[0] = c.gr, pa.black_level[1] = c.r, pa.black_level[2] = c.b, pa.black_level[3] = c.gb;
        const float gains[4] = {1.0f, 1.8f, 1.5f, 1.01f};  // Gr, R, B, Gb
        std::copy(gains, gains + 4, pa.wb_gains);
        IspSettings isp;
        ASSERT_TRUE(ApplyPaResults(&pa, &isp));
        // R, Gr, Gb, B.
        EXPECT_EQ(isp.black_level[0], c.r);
        EXPECT_EQ(isp.black_level[1], c.gr);
        EXPECT_EQ(isp.black_level[2], c.gb);
        EXPECT_EQ(isp.black_level[3], c.b);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(isp.wb_gains[k], gains[k]) << k;

        // Handed back to the modules in their order.
        float back[4];
        PlanesToChannels(isp.black_level, back);
        EXPECT_EQ(back[0], c.gr);
        EXPECT_EQ(back[1], c.r);
        EXPECT_EQ(back[2], c.b);
        EXPECT_EQ(back[3], c.gb);
    }
    EXPECT_FALSE(ApplyPaResults(nullptr, nullptr));
}

TEST(ModuleResults, ShadingPlanesKeepTheirOrderAndGrid)
{
    float planes[4][6];
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 6; ++k)
            planes[p][k] = 1.0f + p + k / 10.0f;
    qv_oxa_sa_results sa{};
    for (int p = 0; p < 4; ++p)
        sa.planes[p] = planes[p];
    sa.width = 3, sa.height = 2;
    IspSettings isp;
    ASSERT_TRUE(ApplySaResults(&sa, &isp));
    EXPECT_EQ(isp.shading_width, 3);
    EXPECT_EQ(isp.shading_height, 2);
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(isp.shading[p], std::vector<float>(planes[p], planes[p] + 6)) << p;

    // A missing plane or an empty grid leaves the settings alone.
    sa.planes[2] = nullptr;
    IspSettings untouched;
    EXPECT_FALSE(ApplySaResults(&sa, &untouched));
    sa.planes[2] = planes[2];
    sa.height = 0;
    EXPECT_FALSE(ApplySaResults(&sa, &untouched));
    EXPECT_TRUE(untouched.shading[0].empty());
}

}  // namespace
}  // namespace qvsim
