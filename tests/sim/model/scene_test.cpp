/*
 * Feeds scene descriptions as JSON text to the parser and checks both the scene that comes out and
 * the message given on refusal. A good text goes through ParseScene, and the result then goes to
 * SceneAt, which works out the light, depths and offset at a given frame from the scene's script
 * and motion. Bad texts must fail with a message that names the source and the key, and must leave
 * the caller's scene as it was. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/model/scene.h"

namespace {

using qvsim::Scene;

TEST(SceneFile, ReadsEveryPart)
{
    const char* text = R"({
      "name": "t",
      "illuminant": {"name": "A", "lux": 20},
      "flicker": {"mains_hz": 50, "depth": 0.4},
      "background": {"rgb": [0.1, 0.2, 0.3], "depth": 7, "texture": {"frequency": 10, "contrast": 0.5}},
      "regions": [{"name": "box", "shape": "ellipse", "rect": [0.1, 0.2, 0.3, 0.4], "rgb": [1, 0, 0], "depth": 0.5}],
      "faces": [{"rect": [0.5, 0.5, 0.7, 0.8]}],
      "motion": {"pan": [0.01, 0], "shake": {"amplitude": 0.002, "hz": 5}},
      "focus_window": [0.2, 0.2, 0.4, 0.4],
      "script": [{"frame": 3, "lux": 200}, {"frame": 5, "illuminant": {"cct": 6000}},
                 {"frame": 5, "region": "box", "depth": 2}, {"frame": 8, "pan": [0, 0]}]
    })";
    Scene s;
    std::string error;
    ASSERT_TRUE(qvsim::ParseScene(text, "t.json", &s, &error)) << error;
    // The text gives only the name "A" for the light, so this temperature is looked up from the
    // name.
    EXPECT_EQ(2856, s.illuminant.cct);
    EXPECT_EQ(20, s.illuminant.lux);
    EXPECT_EQ(50, s.flicker.mains_hz);
    // Faces join the same list after the plain regions: one box and one face make 2, with the box
    // at index 0 and the face at index 1.
    ASSERT_EQ(2u, s.regions.size());
    EXPECT_EQ(qvsim::Shape::kEllipse, s.regions[0].shape);
    EXPECT_TRUE(s.regions[1].face);
    EXPECT_TRUE(s.has_focus_window);
    ASSERT_EQ(4u, s.script.size());

    // Frame 10: the light stepped to 200 lux and 6000 K, the box moved to 2 m, the pan of 0.01
    // per frame ran for 8 frames and stopped.
    const qvsim::SceneState st = qvsim::SceneAt(s, 10, 0.0);
    EXPECT_EQ(200, st.illuminant.lux);
    EXPECT_EQ(6000, st.illuminant.cct);
    EXPECT_EQ(2.0, st.depths[0]);
    // 8 frames x 0.01 = 0.08; the tolerance is far below the shake's amplitude of 0.002, so the
    // shake must add nothing in this call.
    EXPECT_NEAR(0.08, st.offset_x, 1e-12);
    // Frame 2 comes before the first script entry at frame 3, so the starting values still hold.
    const qvsim::SceneState early = qvsim::SceneAt(s, 2, 0.0);
    EXPECT_EQ(20, early.illuminant.lux);
    EXPECT_EQ(0.5, early.depths[0]);
}

TEST(SceneFile, RefusesBadInputNamingTheKey)
{
    const struct {
        const char* text;
        const char* key;
        const char* reason;
    } cases[] = {
        {R"({"illuminant": {"name": "D65"}, "colour": 1})", "colour", "unknown key"},
        {R"({"illuminant": {"name": "D65", "lux": "bright"}})", "illuminant.lux", "expected a number"},
        {R"({"illuminant": {"name": "D65", "lux": -3}})", "illuminant.lux", "out of range"},
        {R"({"illuminant": {"name": "D99"}})", "illuminant.name", "unknown illuminant"},
        {R"({"illuminant": {"name": "A", "cct": 3000}})", "illuminant", "either"},
        {R"({"background": {}})", "illuminant", "missing"},
        {R"({"illuminant": {"cct": 5000}, "regions": [{"rect": [0.5, 0, 0.4, 1]}]})", "regions[0].rect", "exceed"},
        {R"({"illuminant": {"cct": 5000}, "regions": [{"rect": [0, 0, 1, 1], "rgb": [1, 2, 0]}]})",
         "regions[0].rgb[1]", "out of range"},
        {R"({"illuminant": {"cct": 5000}, "regions": [{"rect": [0, 0, 1, 1], "shape": "star"}]})", "regions[0].shape",
         "expected"},
        {R"({"illuminant": {"cct": 5000}, "flicker": {"mains_hz": 55}})", "flicker.mains_hz", "0, 50 or 60"},
        {R"({"illuminant": {"cct": 5000}, "script": [{"frame": 5, "lux": 1}, {"frame": 4, "lux": 2}]})",
         "script[1].frame", "ascend"},
        {R"({"illuminant": {"cct": 5000}, "script": [{"frame": 5, "region": "nobody", "depth": 1}]})",
         "script[0].region", "no region"},
        {R"({"illuminant": {"cct": 5000}, "script": [{"frame": 1.5, "lux": 1}]})", "script[0].frame", "whole"},
        {R"({"illuminant": {"cct": 5000}, "faces": [{"rect": [0, 0, 1, 1], "rgb": [1, 1, 1]}]})", "faces[0].rgb",
         "unknown key"},
        {R"({"illuminant": {"cct": 5000},})", "(syntax)", ""},
    };
    for (const auto& c : cases) {
        Scene s;
        // A marker that shows if a failed parse wrote to the output scene.
        s.name = "untouched";
        std::string error;
        EXPECT_FALSE(qvsim::ParseScene(c.text, "bad.json", &s, &error)) << c.text;
        // The colon after the key pins the whole path: "illuminant: " does not match a message
        // about "illuminant.lux: ".
        EXPECT_NE(std::string::npos, error.find(std::string("bad.json: ") + c.key + ": ")) << error;
        EXPECT_NE(std::string::npos, error.find(c.reason)) << error;
        EXPECT_EQ("untouched", s.name);
    }
}

TEST(SceneFile, MissingFileIsNamed)
{
    Scene s;
    std::string error;
    EXPECT_FALSE(qvsim::LoadSceneFile("/nonexistent/scene.json", &s, &error));
    EXPECT_NE(std::string::npos, error.find("/nonexistent/scene.json"));
}

}  // namespace
