// Every scene of scenes/ played through the module and compared with its
// reference picture: exactly on our runtime, which drew the references, and
// within the scene's stated tolerance on the system's runtime (Wine's, in
// the Windows build). A scene that needs a capability the module lacks is
// skipped with its name. On a mismatch the frame and a diff picture are
// written beside the test program.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "image_compare.h"
#include "scene.h"
#include "scene_player.h"
#include "scenes_dir.h"

namespace {

std::vector<std::string> SceneNames() {
  std::vector<std::string> names;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(ScenesDir(), failed))
    if (entry.path().extension() == ".tsc") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReferenceFile(const std::string& name, int index, int count) {
  std::string base = ScenesDir() + "/expected/" + name;
  if (count == 1) return base + ".png";
  char number[16];
  snprintf(number, sizeof number, "-%03d", index);
  return base + number + ".png";
}

tools::PlayOptions Options() {
  tools::PlayOptions options;
  options.modulePath = TESSEL_MODULE_PATH;
  return options;
}

class SceneRender : public ::testing::TestWithParam<std::string> {};

TEST_P(SceneRender, MatchesItsReference) {
  const std::string name = GetParam();
  const std::string path = ScenesDir() + "/" + name + ".tsc";
  tools::Scene scene;
  tools::ParseError error;
  ASSERT_TRUE(tools::ParseSceneFile(path, &scene, &error)) << error.Text(path);
  std::vector<std::string> missing = tools::MissingCapabilities(scene);
  if (!missing.empty()) GTEST_SKIP() << name << " needs " << tools::FindCapability(missing[0])->what;

#if defined(_WIN32)
  const int tolerance = scene.tolerance;
  const long allowed = scene.allowed;
#else
  const int tolerance = 0;
  const long allowed = 0;
#endif
  tools::PlayOptions options = Options();
  int compared = 0;
  options.onFrame = [&](const tools::Image& frame, int index, int count) {
    std::string reference = ReferenceFile(name, index, count);
    tools::Image expected;
    std::string why;
    if (!tools::ReadPng(reference, &expected, &why)) {
      ADD_FAILURE() << why << " (render the references again, see the README)";
      return true;
    }
    tools::Image diff;
    tools::Comparison result = tools::CompareImages(frame, expected, tolerance, &diff);
    ++compared;
    if (result.Agrees(allowed)) return true;
    std::string actual = name + "-" + std::to_string(index) + "-actual.png";
    std::string diffFile = name + "-" + std::to_string(index) + "-diff.png";
    tools::WritePng(actual, frame, false, &why);
    if (result.sameSize) tools::WritePng(diffFile, diff, false, &why);
    ADD_FAILURE() << name << " frame " << index << ": " << result.Summary() << "; tolerance " << tolerance << ", "
                  << allowed << " allowed; wrote " << actual << " and " << diffFile;
    return true;
  };
  tools::PlayReport report;
  std::string failure;
  ASSERT_TRUE(tools::PlayScene(scene, options, &report, &failure)) << failure;
  for (const std::string& f : report.failures) ADD_FAILURE() << name << ": " << f;
  EXPECT_EQ(report.frames, scene.FrameCount());
  EXPECT_EQ(compared, scene.FrameCount());
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneRender, ::testing::ValuesIn(SceneNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(ScenePlayer, TheScenesAreThere) { EXPECT_GE(SceneNames().size(), 10u) << ScenesDir(); }

tools::PlayReport PlayText(const char* text, std::string* failure) {
  tools::Scene scene;
  tools::ParseError error;
  EXPECT_TRUE(tools::ParseScene(text, "inline.tsc", &scene, &error)) << error.Text("inline.tsc");
  tools::PlayReport report;
  EXPECT_TRUE(tools::PlayScene(scene, Options(), &report, failure)) << *failure;
  return report;
}

// A call the module refuses is reported with its frame and line, and the
// frames after it are still drawn. The render texture keeps the host's
// answer to a rotated blit from a bitmap: a refusal.
TEST(ScenePlayer, RefusedCallsAreReportedWithFrameAndLine) {
  std::string failure;
  tools::PlayReport report = PlayText(
      "screen 32 32\n"
      "bitmap b 32 solid 8 8 #FF0000\n"
      "rendertexture rt 16 16\n"
      "frame\n"
      "end\n"
      "frame repeat 2\n"
      "  blitbitmap b screen 0 0\n"
      "  blitexbitmap b rt 0 0 angle 10\n"
      "end\n",
      &failure);
  EXPECT_EQ(report.frames, 3);
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0], "frame 2, line 8: BlitExFromBitmap answered 0");
  EXPECT_EQ(report.failures[1], "frame 3, line 8: BlitExFromBitmap answered 0");
}

// The frames handed out are the screen's pixels, read back before the flip.
TEST(ScenePlayer, FramesAreTheScreensPixels) {
  tools::Scene scene;
  tools::ParseError error;
  ASSERT_TRUE(
      tools::ParseScene("screen 24 16\n"
                        "bitmap b 32 solid 4 4 #00FF00\n"
                        "texture t managed b opaque\n"
                        "frame clear #0000FF\n"
                        "  blit t screen 2..10 3\n"
                        "end\n"
                        "frame clear #FF0000 repeat 2\n"
                        "  blit t screen 2..10 3\n"
                        "end\n",
                        "inline.tsc", &scene, &error))
      << error.Text("inline.tsc");
  std::vector<tools::Image> frames;
  tools::PlayOptions options = Options();
  options.onFrame = [&](const tools::Image& frame, int, int count) {
    EXPECT_EQ(count, 3);
    frames.push_back(frame);
    return true;
  };
  tools::PlayReport report;
  std::string failure;
  ASSERT_TRUE(tools::PlayScene(scene, options, &report, &failure)) << failure;
  ASSERT_EQ(frames.size(), 3u);
  const int left[3] = {2, 2, 10};
  const uint32_t back[3] = {0xFF0000FFu, 0xFFFF0000u, 0xFFFF0000u};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(frames[i].width, 24);
    EXPECT_EQ(frames[i].At(0, 0), back[i]) << i;
    EXPECT_EQ(frames[i].At(left[i], 3), 0xFF00FF00u) << i;
    EXPECT_EQ(frames[i].At(left[i] + 3, 6), 0xFF00FF00u) << i;
    EXPECT_EQ(frames[i].At(left[i] + 4, 3), back[i]) << i;
  }
}

TEST(ScenePlayer, AModuleThatDoesNotLoadIsAnError) {
  tools::Scene scene;
  tools::ParseError error;
  ASSERT_TRUE(tools::ParseScene("screen 8 8\nframe\nend\n", "s", &scene, &error));
  tools::PlayOptions options;
  options.modulePath = "no-such-module";
  tools::PlayReport report;
  std::string failure;
  EXPECT_FALSE(tools::PlayScene(scene, options, &report, &failure));
  EXPECT_NE(failure.find("cannot load the module"), std::string::npos) << failure;
}

}  // namespace
