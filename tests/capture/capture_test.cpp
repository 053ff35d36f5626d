// A host's frames recorded by the module loaded by this program (the trace
// variable is set before it loads) and replayed by the renderer's player
// through a copy of the module loaded without it: the same pixels, on
// whichever runtime the build draws with.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "scene.h"
#include "scene_player.h"
#include "testkit/frame_readback.h"
#include "testkit/module_fixture.h"
#include "tessel/memory.h"

namespace {

namespace fs = std::filesystem;

const fs::path kFolder = fs::path("capture_test_files");
const fs::path kScript = kFolder / "frames.tsc";

void SetVariable(const char* name, const std::string& value) {
#if defined(_WIN32)
  _putenv((std::string(name) + "=" + value).c_str());  // empty: removed
#else
  if (value.empty())
    unsetenv(name);
  else
    setenv(name, value.c_str(), 1);
#endif
}

// Before anything loads the module.
const bool kTraceSet = [] {
  std::error_code failed;
  fs::remove_all(kFolder, failed);
  fs::create_directories(kFolder, failed);
  SetVariable("TESSEL_TRACE", kScript.string());
  return true;
}();

// A second copy of the module, loaded once the variable is gone.
std::string PlainModule() {
  fs::path module = TESSEL_MODULE_PATH;
#if defined(_WIN32)
  // The DLL is found beside the test program.
  char program[MAX_PATH] = "";
  GetModuleFileNameA(nullptr, program, MAX_PATH);
  module = fs::path(program).parent_path() / module;
#endif
  fs::path copy = kFolder / ("plain_" + module.filename().string());
  std::error_code failed;
  fs::copy_file(module, copy, fs::copy_options::overwrite_existing, failed);
  return copy.string();
}

IDirect3DDevice8* DeviceOf(cSurfaceImplementation* screen) {
  TesselDriverInfo info{};
  info.size = sizeof info;
  screen->GetDriverInfo(&info);
  return static_cast<IDirect3DDevice8*>(info.device);
}

TEST(Capture, RecordedFramesReplayToTheSamePixels) {
  ASSERT_TRUE(kTraceSet);
  const int kW = 64, kH = 48;
  HWND window = testing_support::CreateTestWindow(kW, kH);
  cSurfaceImplementation* screen = Prototype(kTesselScreenSurface)->NewInstance(kW, kH);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->AttachWindow(window), 1);
  screen->MakeCurrent();
  // A 32-bit bitmap with an alpha ramp, a 16-bit one with a transparent
  // colour, a managed texture, an opaque unmanaged one and a render texture.
  cSurfaceImplementation* ramp = TesselCreateMemorySurface(16, 16, 32, 1);
  cSurfaceImplementation* keyed = TesselCreateMemorySurface(16, 16, 16, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      ramp->SetPixel(x, y, RGB(x * 16, y * 16, 200));
      ramp->SetAlpha(x, y, x * 17);
      keyed->SetPixel(x, y, (x + y) % 4 == 0 ? RGB(255, 0, 255) : RGB(40, 200 - y * 8, x * 12));
    }
  keyed->SetTransparentColor(RGB(255, 0, 255));
  cSurfaceImplementation* managed = Prototype(kTesselManagedTextureSurface)->NewInstance(16, 16);
  cSurfaceImplementation* unmanaged = Prototype(kTesselUnmanagedTextureSurface)->NewInstance(16, 16);
  cSurfaceImplementation* target = Prototype(kTesselRenderTextureSurface)->NewInstance(16, 16);
  ASSERT_TRUE(managed && unmanaged && target);
  unmanaged->SetOpaque(1);
  EXPECT_EQ(managed->LoadFromBitmap(ramp), 1);
  EXPECT_EQ(unmanaged->LoadFromBitmap(keyed), 1);
  // Drawn into before the first frame.
  EXPECT_EQ(target->BeginRendering(1, RGB(0, 90, 0)), 1);
  EXPECT_EQ(target->BlitFromBitmap(keyed, 4, 4, 0, 0, 8, 8, 1, 0, 0, 0), 1);
  target->EndRendering();

  std::vector<testing_support::Pixels> live;
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(screen->BeginRendering(1, RGB(10, 20, 30 + frame * 40)), 1);
    EXPECT_EQ(managed->Blit(screen, 2 + frame * 3, 2, 0, 0, 16, 16, 1, 0, 0, 0), 1);
    EXPECT_EQ(unmanaged->Stretch(screen, 24, 2, 24, 12, 0, 0, 16, 16, 0, 0, 0, 0), 1);
    EXPECT_EQ(screen->BlitFromBitmap(keyed, 2, 24, 0, 0, 16, 16, 1, 1, 128, 0), 1);
    EXPECT_EQ(target->Blit(screen, 24, 24, 0, 0, 16, 16, 0, 0, 0, 0), 1);
    EXPECT_EQ(screen->Fill(44, 24 + frame * 4, 12, 6, RGB(250, 200, 0)), 1);
    POINT hot{8, 8};
    EXPECT_EQ(managed->BlitEx(screen, 52.f, 40.f, 0.5f, 0.75f, 0, 0, 16, 16, &hot, 30.f, 1, 0, 0, 0), 1);
    screen->EndRendering();
    live.push_back(testing_support::ReadBackBuffer(DeviceOf(screen)));
    screen->Flip();
    if (frame == 0) {
      EXPECT_EQ(managed->FlipVertical(0, 0, 16, 16), 1);
    }
  }
  for (cSurfaceImplementation* s : {target, unmanaged, managed, ramp, keyed, screen}) s->Delete();
  DestroyWindow(window);

  std::ifstream in(kScript, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string script = text.str();
  // The bitmaps as the calls found them, once each.
  EXPECT_NE(script.find("bitmap b1 32 alpha png \"frames-b1.png\""), std::string::npos) << script;
  EXPECT_NE(script.find("bitmap b2 16 png \"frames-b2.png\" key #FF00FF"), std::string::npos) << script;
  EXPECT_EQ(script.find("bitmap b3"), std::string::npos) << script;
  EXPECT_NE(script.find("  mirror m1 vertical 0 0 16 16\n"), std::string::npos) << script;

  SetVariable("TESSEL_TRACE", "");
  tools::Scene scene;
  tools::ParseError error;
  ASSERT_TRUE(tools::ParseSceneFile(kScript.string(), &scene, &error)) << error.Text(kScript.string()) << "\n"
                                                                       << script;
  tools::PlayOptions options;
  options.modulePath = PlainModule();
  std::vector<tools::Image> replayed;
  options.onFrame = [&](const tools::Image& image, int, int) {
    replayed.push_back(image);
    return true;
  };
  tools::PlayReport report;
  std::string why;
  ASSERT_TRUE(tools::PlayScene(scene, options, &report, &why)) << why;
  EXPECT_TRUE(report.failures.empty()) << report.failures[0];
  ASSERT_EQ(replayed.size(), live.size()) << script;
  for (size_t f = 0; f < live.size(); ++f) {
    ASSERT_EQ(live[f].width, UINT(kW));
    ASSERT_EQ(replayed[f].width, kW);
    long differ = 0;
    std::string first;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        if ((live[f].At(x, y) & 0xFFFFFF) != (replayed[f].At(x, y) & 0xFFFFFF) && differ++ == 0)
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    EXPECT_EQ(differ, 0) << "frame " << f << ", first at " << first << "\n" << script;
  }
}

}  // namespace
