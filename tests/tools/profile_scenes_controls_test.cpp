// Every scene played on every device profile of the software runtime (Linux
// build only: the profiles are its controls), and the module's fallbacks on
// each: what it refuses, what it draws differently and what it must draw
// exactly as on the default device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "d3d8_controls.h"
#include "scene.h"
#include "scene_player.h"
#include "scenes_dir.h"
#include "testkit/frame_readback.h"
#include "testkit/module_fixture.h"
#include "tessel/memory.h"

namespace {

std::vector<std::string> ProfileNames() {
  std::vector<std::string> names;
  for (const d3d8ctl::Profile& p : d3d8ctl::Profiles()) names.push_back(p.name);
  return names;
}

std::vector<std::string> SceneNames() {
  std::vector<std::string> names;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(ScenesDir(), failed))
    if (entry.path().extension() == ".tsc") names.push_back(entry.path().stem().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Played {
  bool setUp = false;
  std::string error;
  tools::PlayReport report;
  std::vector<tools::Image> frames;
  int liveAfter = -1;  // Direct3D objects left, the registry's IDirect3D8 aside
};

Played Play(const std::string& profile, const tools::Scene& scene) {
  Played played;
  d3d8ctl::ResetAll();
  EXPECT_TRUE(d3d8ctl::UseProfile(profile)) << profile;
  tools::PlayOptions options;
  options.modulePath = TESSEL_MODULE_PATH;
  options.onFrame = [&](const tools::Image& frame, int, int) {
    played.frames.push_back(frame);
    return true;
  };
  played.setUp = tools::PlayScene(scene, options, &played.report, &played.error);
  played.liveAfter = d3d8ctl::LiveObjects() - d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D);
  d3d8ctl::ResetAll();
  return played;
}

tools::Scene LoadScene(const std::string& name) {
  tools::Scene scene;
  tools::ParseError error;
  const std::string path = ScenesDir() + "/" + name + ".tsc";
  EXPECT_TRUE(tools::ParseSceneFile(path, &scene, &error)) << error.Text(path);
  return scene;
}

// The answers a profile changes: a device without the shader's version
// refuses to compile it (the scene goes on, its blits draw plainly). Every
// other (profile, scene) pair answers nothing but success.
struct Refusals {
  const char* profile;
  const char* scene;
  int compileRefusals;
};
//                          profile       scene            refused shaders
const Refusals kRefusals[] = {{"ps11", "pixel_shaders", 1},
                              {"ps11", "showcase", 1},
                              {"no-shaders", "effect_text", 1},
                              {"no-shaders", "pixel_shaders", 1},
                              {"no-shaders", "showcase", 1}};

int ExpectedRefusals(const std::string& profile, const std::string& scene) {
  for (const Refusals& r : kRefusals)
    if (profile == r.profile && scene == r.scene) return r.compileRefusals;
  return 0;
}

class ProfileScene : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

TEST_P(ProfileScene, PlaysWithTheDevicesAnswersAndLeavesNothing) {
  const std::string profile = std::get<0>(GetParam()), name = std::get<1>(GetParam());
  tools::Scene scene = LoadScene(name);
  if (!tools::MissingCapabilities(scene).empty()) GTEST_SKIP() << name << " needs what the module lacks";
  Played played = Play(profile, scene);
  ASSERT_TRUE(played.setUp) << profile << ", " << name << ": " << played.error;
  EXPECT_EQ(played.report.frames, scene.FrameCount());
  EXPECT_EQ(static_cast<int>(played.frames.size()), scene.FrameCount());
  EXPECT_EQ(played.liveAfter, 0) << "Direct3D objects outlive the scene";
  int refusals = 0;
  for (const std::string& f : played.report.failures) {
    if (f.find("CompileEffect answered 0: ") != std::string::npos)
      ++refusals;
    else
      ADD_FAILURE() << profile << ", " << name << ": " << f;
  }
  EXPECT_EQ(refusals, ExpectedRefusals(profile, name)) << profile << ", " << name;
}

INSTANTIATE_TEST_SUITE_P(Profiles, ProfileScene,
                         ::testing::Combine(::testing::ValuesIn(ProfileNames()),
                                            ::testing::ValuesIn(SceneNames())),
                         [](const ::testing::TestParamInfo<ProfileScene::ParamType>& info) {
                           std::string n = std::get<0>(info.param) + "_" + std::get<1>(info.param);
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

TEST(Profiles, AreTheDocumentedOnes) {
  EXPECT_EQ(ProfileNames(),
            (std::vector<std::string>{"modern", "ps11", "no-shaders", "pow2", "small", "desktop16", "wine"}));
  EXPECT_FALSE(d3d8ctl::UseProfile("voodoo"));
}

// ---- the showcase, cell by cell ----

// The showcase's cells are 160 x 120, four across and three down.
const int kCellsAcross = 4, kCellWidth = 160, kCellHeight = 120;

long DifferingPixels(const tools::Image& a, const tools::Image& b, int x, int y, int width, int height,
                     int bx = -1, int by = -1) {
  if (bx < 0) bx = x, by = y;
  long differing = 0;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i)
      if ((a.At(x + i, y + j) & 0xFFFFFF) != (b.At(bx + i, by + j) & 0xFFFFFF)) ++differing;
  return differing;
}

long CellDifference(const tools::Image& a, const tools::Image& b, int cell) {
  const int x = (cell - 1) % kCellsAcross * kCellWidth, y = (cell - 1) / kCellsAcross * kCellHeight;
  return DifferingPixels(a, b, x, y, kCellWidth, kCellHeight);
}

// Which cells a profile draws unlike the default device, and why; all the
// others must come out pixel for pixel as there (so a padded texture is
// drawn at its own size and place, and a refused shader only touches its
// cell). 16-bit desktops quantise every cell.
struct CellRule {
  const char* profile;
  std::vector<int> differing;
  const char* why;
};
const CellRule kCellRules[] = {
    {"modern", {}, "the reference"},
    {"ps11", {4}, "the ps.1.4 shader object draws plainly"},
    {"no-shaders", {4}, "invert, monochrome and the shader object draw plainly"},
    {"pow2", {6}, "smoothed rotation edges sample the padding"},
    {"small", {2}, "no alpha test: an opaque blit shows its clear texels"},
    {"desktop16", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "16-bit back buffer"},
    {"wine", {}, "Wine's capabilities change nothing the module draws"},
};

TEST(ProfileShowcase, EachProfileDrawsUnlikeTheDefaultOnlyInItsCells) {
  tools::Scene scene = LoadScene("showcase");
  Played reference = Play("modern", scene);
  ASSERT_TRUE(reference.setUp) << reference.error;
  ASSERT_EQ(reference.frames.size(), 1u);
  for (const CellRule& rule : kCellRules) {
    Played played = Play(rule.profile, scene);
    ASSERT_TRUE(played.setUp) << rule.profile << ": " << played.error;
    ASSERT_EQ(played.frames.size(), 1u);
    for (int cell = 1; cell <= 12; ++cell) {
      const bool differs = std::find(rule.differing.begin(), rule.differing.end(), cell) != rule.differing.end();
      const long n = CellDifference(played.frames[0], reference.frames[0], cell);
      if (differs)
        EXPECT_GT(n, 0) << rule.profile << ", cell " << cell << ": expected to differ (" << rule.why << ")";
      else
        EXPECT_EQ(n, 0) << rule.profile << ", cell " << cell << ": expected as on the default device";
    }
  }
}

// Cell 4's three emblems (invert, monochrome, shader object) against the
// plain emblem cell 12 draws from the same picture over the same
// background: equal exactly where the device cannot run that effect.
TEST(ProfileShowcase, EffectsTheDeviceCannotRunDrawThePlainImage) {
  struct Case {
    const char* profile;
    bool invertPlain, monoPlain, shaderPlain;
  };
  //                     profile       invert monochrome shader(ps.1.4)
  const Case cases[] = {
      {"modern", false, false, false}, {"ps11", false, false, true}, {"no-shaders", true, true, true}};
  const int plainX = 488, plainY = 250, size = 48;
  const int effectX[3] = {490, 540, 590}, effectY = 20;
  tools::Scene scene = LoadScene("showcase");
  for (const Case& c : cases) {
    Played played = Play(c.profile, scene);
    ASSERT_TRUE(played.setUp) << c.profile << ": " << played.error;
    ASSERT_EQ(played.frames.size(), 1u);
    const bool plain[3] = {c.invertPlain, c.monoPlain, c.shaderPlain};
    for (int e = 0; e < 3; ++e) {
      const long n =
          DifferingPixels(played.frames[0], played.frames[0], effectX[e], effectY, size, size, plainX, plainY);
      if (plain[e])
        EXPECT_EQ(n, 0) << c.profile << ", emblem " << e << " should be the plain image";
      else
        EXPECT_GT(n, 100) << c.profile << ", emblem " << e << " should show its effect";
    }
  }
}

// An effect blit with a blit colour runs on a tinted copy of the source,
// and coloured text under an effect goes through a texture of its
// rectangle; on a device that wants power-of-two squares both are padded,
// and they still come out as on the default device (not untinted, not in
// the wrong colour).
TEST(ProfileShowcase, EffectTexturesArePaddedWhereTheDeviceNeedsIt) {
  tools::Scene scene;
  tools::ParseError error;
  ASSERT_TRUE(
      tools::ParseScene("screen 160 72\n"
                        "bitmap pic 32 gradient 40 30 #FF0000 #0000FF\n"
                        "texture pict managed pic opaque\n"
                        "font sans \"DejaVu Sans\" 14\n"
                        "frame clear #203040\n"
                        "  blit pict screen 2 2 effect invert color #80FFFFFF\n"
                        "  blit pict screen 50 2 effect mono color #C0FF8040\n"
                        "  text screen sans 2 36 150 20 #FFCC00 effect invert \"Inverted\"\n"
                        "end\n",
                        "tinted.tsc", &scene, &error))
      << error.Text("tinted.tsc");
  Played reference = Play("modern", scene);
  Played padded = Play("pow2", scene);
  ASSERT_TRUE(reference.setUp && padded.setUp) << reference.error << padded.error;
  ASSERT_EQ(reference.frames.size(), 1u);
  ASSERT_EQ(padded.frames.size(), 1u);
  EXPECT_TRUE(padded.report.failures.empty());
  EXPECT_EQ(DifferingPixels(padded.frames[0], reference.frames[0], 0, 0, 160, 72), 0);
}

// ---- refusals by size ----

// A bitmap wider or taller than the device's largest texture is refused
// with 0 (after the device's own rounding, so "small" refuses above 256
// although the module never reports a maximum below 1024); up to it, it is
// drawn at its size.
TEST(ProfileSizes, BitmapsOverTheDevicesMaximumAreRefused) {
  struct Case {
    const char* profile;
    int width, height;
    bool drawn;
  };
  //                     profile   width height drawn
  const Case cases[] = {{"modern", 2000, 16, true}, {"small", 256, 256, true}, {"small", 257, 16, false},
                        {"small", 16, 300, false},  {"pow2", 1024, 16, true},  {"pow2", 1025, 16, false},
                        {"pow2", 100, 50, true}};
  for (const Case& c : cases) {
    const std::string text =
        "screen 64 64\n"
        "bitmap big 32 solid " +
        std::to_string(c.width) + " " + std::to_string(c.height) +
        " #FF0000\n"
        "frame clear #0000FF\n"
        "  blitbitmap big screen 2 3\n"
        "end\n";
    tools::Scene scene;
    tools::ParseError error;
    ASSERT_TRUE(tools::ParseScene(text, "sizes.tsc", &scene, &error)) << error.Text("sizes.tsc");
    Played played = Play(c.profile, scene);
    ASSERT_TRUE(played.setUp) << played.error;
    ASSERT_EQ(played.frames.size(), 1u);
    const tools::Image& f = played.frames[0];
    const std::string what =
        std::string(c.profile) + " " + std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(played.liveAfter, 0) << what;
    if (c.drawn) {
      EXPECT_TRUE(played.report.failures.empty()) << what;
      const int right = std::min(c.width, 62) + 2, bottom = std::min(c.height, 61) + 3;
      EXPECT_EQ(f.At(2, 3) & 0xFFFFFF, 0xFF0000u) << what;
      EXPECT_EQ(f.At(right - 1, bottom - 1) & 0xFFFFFF, 0xFF0000u) << what;
      if (right < 64) {
        EXPECT_EQ(f.At(right, 3) & 0xFFFFFF, 0x0000FFu) << what << ": drawn past its width";
      }
      if (bottom < 64) {
        EXPECT_EQ(f.At(2, bottom) & 0xFFFFFF, 0x0000FFu) << what << ": drawn past its height";
      }
    } else {
      ASSERT_EQ(played.report.failures.size(), 1u) << what;
      EXPECT_EQ(played.report.failures[0], "frame 1, line 4: BlitFromBitmap answered 0") << what;
      EXPECT_EQ(f.At(2, 3) & 0xFFFFFF, 0x0000FFu) << what << ": a refused bitmap drew";
    }
  }
}

// ---- what the module sets from the capabilities ----

// The smooth filter is anisotropic only where the device magnifies that
// way, the mip filter linear only where it can be, and the alpha test on
// only where "greater or equal" is offered.
TEST(ProfileDevice, FiltersAndAlphaTestFollowTheCapabilities) {
  struct Case {
    const char* profile;
    DWORD filter, mipFilter, alphaTest, alphaFunc;
  };
  //                     profile       smooth filter          mip filter        alpha test alpha function
  const Case cases[] = {{"modern", D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, TRUE, D3DCMP_GREATEREQUAL},
                        {"ps11", D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, TRUE, D3DCMP_GREATEREQUAL},
                        {"no-shaders", D3DTEXF_LINEAR, D3DTEXF_LINEAR, TRUE, D3DCMP_GREATEREQUAL},
                        {"pow2", D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, TRUE, D3DCMP_GREATEREQUAL},
                        {"small", D3DTEXF_LINEAR, D3DTEXF_POINT, FALSE, D3DCMP_ALWAYS},
                        {"desktop16", D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, TRUE, D3DCMP_GREATEREQUAL},
                        {"wine", D3DTEXF_ANISOTROPIC, D3DTEXF_LINEAR, TRUE, D3DCMP_GREATEREQUAL}};
  for (const Case& c : cases) {
    d3d8ctl::ResetAll();
    ASSERT_TRUE(d3d8ctl::UseProfile(c.profile));
    HWND window = testing_support::CreateTestWindow(32, 32);
    ASSERT_NE(window, nullptr);
    cSurfaceImplementation* screen = Prototype(kTesselScreenSurface)->NewInstance(32, 32);
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->AttachWindow(window), 1) << c.profile;
    TesselDriverInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    screen->GetDriverInfo(&info);
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(info.device);
    ASSERT_NE(device, nullptr) << c.profile;
    DWORD mag = 0, min = 0, mip = 0, test = 0, func = 0;
    device->GetTextureStageState(0, D3DTSS_MAGFILTER, &mag);
    device->GetTextureStageState(0, D3DTSS_MINFILTER, &min);
    device->GetTextureStageState(0, D3DTSS_MIPFILTER, &mip);
    device->GetRenderState(D3DRS_ALPHATESTENABLE, &test);
    device->GetRenderState(D3DRS_ALPHAFUNC, &func);
    EXPECT_EQ(mag, c.filter) << c.profile;
    EXPECT_EQ(min, c.filter) << c.profile;
    EXPECT_EQ(mip, c.mipFilter) << c.profile;
    EXPECT_EQ(test, c.alphaTest) << c.profile;
    EXPECT_EQ(func, c.alphaFunc) << c.profile;
    // Nothing the module set is beyond the device.
    DWORD passes = 0;
    EXPECT_EQ(device->ValidateDevice(&passes), D3D_OK) << c.profile;
    screen->Delete();
    DestroyWindow(window);
  }
  d3d8ctl::ResetAll();
}

// ---- formats on a 16-bit desktop ----

// The conversion's format follows the screen's depth, which follows the
// desktop; render textures, which the device cannot make in 32 bits there,
// take its nearest render-target format.
TEST(ProfileDesktop16, FormatsFollowTheDesktopDepth) {
  struct Case {
    D3DFORMAT desktop;
    int screenDepth;
    D3DFORMAT opaque, colourKey, alphaPlane, renderTexture;
  };
  //                     desktop           depth opaque            colour key        alpha plane       render
  //                     texture
  const Case cases[] = {{D3DFMT_R5G6B5, 16, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5},
                        {D3DFMT_X1R5G5B5, 15, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}};
  for (const Case& c : cases) {
    d3d8ctl::ResetAll();
    ASSERT_TRUE(d3d8ctl::UseProfile("desktop16"));
    d3d8ctl::SetDesktopFormat(c.desktop);
    HWND window = testing_support::CreateTestWindow(64, 64);
    ASSERT_NE(window, nullptr);
    cSurfaceImplementation* screen = Prototype(kTesselScreenSurface)->NewInstance(64, 64);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->mDepth, c.screenDepth);
    ASSERT_EQ(screen->AttachWindow(window), 1);
    screen->MakeCurrent();

    auto info = [](cSurfaceImplementation* s) {
      TesselDriverInfo record;
      memset(&record, 0, sizeof record);
      record.size = sizeof record;
      s->GetDriverInfo(&record);
      return record;
    };
    auto levelFormat = [&](cSurfaceImplementation* s) {
      D3DSURFACE_DESC desc;
      memset(&desc, 0, sizeof desc);
      IDirect3DTexture8* texture = s ? static_cast<IDirect3DTexture8*>(info(s).texture) : nullptr;
      if (texture == nullptr || FAILED(texture->GetLevelDesc(0, &desc))) return D3DFMT_UNKNOWN;
      return desc.Format;
    };
    IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(info(screen).device);
    ASSERT_NE(device, nullptr);
    IDirect3DSurface8* back = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC backDesc;
    back->GetDesc(&backDesc);
    back->Release();
    EXPECT_EQ(backDesc.Format, c.desktop);

    struct Conversion {
      bool opaque, alphaPlane;
      D3DFORMAT expected;
    };
    const Conversion conversions[] = {
        {true, false, c.opaque}, {false, false, c.colourKey}, {false, true, c.alphaPlane}};
    for (const Conversion& k : conversions) {
      cSurfaceImplementation* bitmap = TesselCreateMemorySurface(20, 10, 32, k.alphaPlane ? 1 : 0);
      cSurfaceImplementation* texture = Prototype(kTesselManagedTextureSurface)->NewInstance(20, 10);
      ASSERT_NE(bitmap, nullptr);
      ASSERT_NE(texture, nullptr);
      texture->SetOpaque(k.opaque ? 1 : 0);
      EXPECT_EQ(texture->LoadFromBitmap(bitmap), 1);
      EXPECT_EQ(levelFormat(texture), k.expected)
          << "desktop " << c.desktop << ", opaque " << k.opaque << ", alpha plane " << k.alphaPlane;
      texture->Delete();
      bitmap->Delete();
    }
    cSurfaceImplementation* target = Prototype(kTesselRenderTextureSurface)->NewInstance(40, 30);
    ASSERT_NE(target, nullptr) << "desktop " << c.desktop << ": no render texture";
    EXPECT_EQ(levelFormat(target), c.renderTexture);
    target->Delete();
    screen->Delete();
    DestroyWindow(window);
    EXPECT_EQ(d3d8ctl::LiveObjects() - d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D), 0);
  }
  d3d8ctl::ResetAll();
}

}  // namespace
