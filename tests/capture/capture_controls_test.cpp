// The module loaded by this program records (TESSEL_TRACE is set before it
// loads); the renderer's player replays the script through a copy of the
// module loaded without it. Built twice: once recording every frame, once
// with TRACE_FRAMES as the frame range.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "d3d8_controls.h"
#include "reliability/host_scene.h"
#include "scene.h"
#include "scene_player.h"
#include "support/call_log.h"
#include "testkit/module_fixture.h"
#include "testkit/frame_readback.h"
#include "tessel/loader.h"
#include "tessel/memory.h"
#include "win32_controls.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/tessel-capture-XXXXXX";
    const char* made = mkdtemp(pattern);
    return fs::path(made != nullptr ? made : "/tmp");
  }();
  // Gone when the program ends.
  static const struct Remove {
    ~Remove() {
      std::error_code failed;
      if (folder != "/tmp") fs::remove_all(folder, failed);
    }
  } remove;
  return folder;
}

std::string ScriptPath() { return (Folder() / "host.tsc").string(); }

// Before anything loads the module.
const bool kTraceSet = [] {
  setenv("TESSEL_TRACE", ScriptPath().c_str(), 1);
#ifdef TRACE_FRAMES
  setenv("TESSEL_TRACE_FRAMES", TRACE_FRAMES, 1);
#endif
  return true;
}();

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The module's file again under another name: loaded after the variables
// are gone, it is a second module that does not record.
std::string PlainModule() {
  static const std::string path = [] {
    fs::path copy = Folder() / "plain_module.so";
    std::error_code failed;
    fs::copy_file(TESSEL_MODULE_PATH, copy, fs::copy_options::overwrite_existing, failed);
    return copy.string();
  }();
  return path;
}

struct Recording {
  std::vector<d3d8ctl::WindowPixels> frames;  // presented after each flip of the first screen
  std::string script;
};

bool IsScreenFlip(const std::string& step) {
  return step == "Flip" || step == "Flip (full screen)" || step == "Flip (after recovery)";
}

const Recording& RecordedHostSequence() {
  static const Recording recording = [] {
    Recording r;
    EXPECT_TRUE(kTraceSet);
    {
      reliability::HostScene scene;
      const std::vector<reliability::Step>& steps = reliability::SequenceSteps();
      scene.StartSequence(steps.size());
      for (size_t i = 0; i < steps.size(); ++i) {
        scene.currentStep = i;
        if (steps[i].cell >= 0) scene.RecordCell(i, steps[i].cell);
        steps[i].run(scene);
        if (IsScreenFlip(steps[i].name)) {
          d3d8ctl::WindowPixels frame;
          EXPECT_TRUE(d3d8ctl::PresentedPixels(scene.window, &frame)) << steps[i].name;
          r.frames.push_back(frame);
        }
      }
    }
    r.script = ReadAll(ScriptPath());
    unsetenv("TESSEL_TRACE");
    unsetenv("TESSEL_TRACE_FRAMES");
    return r;
  }();
  return recording;
}

std::vector<tools::Image> Replay(const std::string& path, std::vector<std::string>* failures) {
  tools::Scene scene;
  tools::ParseError error;
  std::vector<tools::Image> frames;
  if (!tools::ParseSceneFile(path, &scene, &error)) {
    ADD_FAILURE() << error.Text(path);
    return frames;
  }
  tools::PlayOptions options;
  options.modulePath = PlainModule();
  options.onFrame = [&](const tools::Image& image, int, int) {
    frames.push_back(image);
    return true;
  };
  tools::PlayReport report;
  std::string why;
  EXPECT_TRUE(tools::PlayScene(scene, options, &report, &why)) << why;
  *failures = report.failures;
  return frames;
}

// The screen's size in the host sequence: the part of each frame both draw.
const int kWidth = reliability::HostScene::kWidth;
const int kHeight = reliability::HostScene::kHeight;

bool SameFrame(const d3d8ctl::WindowPixels& live, const tools::Image& replayed, std::string* message) {
  if (replayed.width < kWidth || replayed.height < kHeight || live.width < UINT(kWidth) ||
      live.height < UINT(kHeight)) {
    *message = "a frame is smaller than the screen";
    return false;
  }
  long differ = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      DWORD a = live.At(x, y) & 0xFFFFFF, b = replayed.At(x, y) & 0xFFFFFF;
      if (a != b && differ++ == 0) {
        char text[96];
        snprintf(text, sizeof text, "pixel (%d, %d): live %06X, replayed %06X", x, y, unsigned(a), unsigned(b));
        *message = text;
      }
    }
  if (differ > 0) *message += " (" + std::to_string(differ) + " pixels differ)";
  return differ == 0;
}

#ifndef TRACE_FRAMES

TEST(CaptureControls, ReplayedHostFramesEqualTheLiveFrames) {
  const Recording& r = RecordedHostSequence();
  ASSERT_EQ(r.frames.size(), 3u);
  std::vector<std::string> failures;
  std::vector<tools::Image> replayed = Replay(ScriptPath(), &failures);
  ASSERT_EQ(replayed.size(), r.frames.size()) << r.script;
  for (size_t i = 0; i < replayed.size(); ++i) {
    std::string message;
    EXPECT_TRUE(SameFrame(r.frames[i], replayed[i], &message)) << "frame " << i << ": " << message << "\n"
                                                               << r.script;
  }
  // The host's own failures are in the script; the replay answers alike.
  for (const std::string& f : failures) ADD_FAILURE() << "the replay: " << f;
}

// What the language cannot replay stays in the script as comments, with the
// bitmaps read saved once per content beside it.
TEST(CaptureControls, ScriptHoldsDeclarationsCommentsAndBitmaps) {
  const Recording& r = RecordedHostSequence();
  for (const char* expected : {
           "screen 160 120\n",
           "texture m1 managed 32 32\n",
           "texture u2 unmanaged 32 32\n",
           "rendertexture r1 32 32\n",
           "# SetFullScreen screen window 640 480 0 -> 1",
           "# EnumDisplayModes screen",
           "# AttachWindow screen2 window",
           "font f1 \"DejaVu Sans\" 12\n",
           "shader s1 \"host-s1.fx\"\n",
           "  opaque m1 1\n",
           "  load m1 b1\n",
           "  mirror m1 horizontal 0 0 16 16\n",
           "  flush\n",
           "  render r1 clear #000000FF\n",
           "  blit m1 b",
           "  text screen f1 64 32 16 16 #FFFFFF \"Ag\"\n",
       })
    EXPECT_NE(r.script.find(expected), std::string::npos) << "no '" << expected << "' in\n" << r.script;
  // 32-bit pattern, 16-bit keyed pattern, and the two read-back targets
  // (the 16-bit one seen twice, with the same content once).
  size_t bitmaps = 0;
  for (size_t at = r.script.find("\nbitmap "); at != std::string::npos; at = r.script.find("\nbitmap ", at + 1))
    ++bitmaps;
  EXPECT_GE(bitmaps, 3u) << r.script;
  EXPECT_NE(r.script.find(" 16 png \"host-b2.png\" key #FF00FF"), std::string::npos) << r.script;
  for (size_t i = 1; i <= bitmaps; ++i)
    EXPECT_TRUE(fs::exists(Folder() / ("host-b" + std::to_string(i) + ".png"))) << i;
}

// A frame's calls reach the device alike whether the module records or not.
TEST(CaptureControls, RecordingLeavesTheDeviceCallsAlone) {
  RecordedHostSequence();  // the recording module has run; now draw one frame with each
  TesselModule plain;
  char error[256] = "";
  ASSERT_TRUE(TesselLoadModule(PlainModule().c_str(), &plain, error, sizeof error)) << error;
  auto drawFrame = [](cSurfaceImplementation* (*prototype)(UINT)) {
    HWND window = testing_support::CreateTestWindow(64, 48);
    cSurfaceImplementation* screen = prototype(kTesselScreenSurface)->NewInstance(64, 48);
    screen->AttachWindow(window);
    screen->MakeCurrent();
    cSurfaceImplementation* texture = prototype(kTesselManagedTextureSurface)->NewInstance(16, 16);
    cSurfaceImplementation* bitmap = TesselCreateMemorySurface(16, 16, 32, 0);
    bitmap->SetPixel(3, 3, RGB(10, 20, 30));
    std::vector<std::string> calls;
    call_log::Log();
    texture->LoadFromBitmap(bitmap);
    screen->BeginRendering(1, RGB(0, 0, 40));
    texture->Blit(screen, 4, 4, 0, 0, 16, 16, 1, 1, 100, 0);
    screen->Fill(30, 4, 8, 8, RGB(200, 0, 0));
    screen->BlitFromBitmap(bitmap, 40, 20, 0, 0, 16, 16, 0, 0, 0, 0);
    screen->EndRendering();
    screen->Flip();
    for (const d3d8ctl::Call& call : d3d8ctl::CallLog()) calls.push_back(call.method);
    d3d8ctl::EnableCallLog(false);
    texture->Delete();
    bitmap->Delete();
    screen->Delete();
    DestroyWindow(window);
    return calls;
  };
  std::vector<std::string> recorded = drawFrame([](UINT type) { return Prototype(type); });
  static TesselModule* sPlain = &plain;
  std::vector<std::string> unrecorded = drawFrame([](UINT type) { return sPlain->getPrototype(type); });
  EXPECT_FALSE(recorded.empty());
  EXPECT_EQ(recorded, unrecorded);
}

// A bad frame range records nothing and says why on the debug output; a
// folder that cannot be written stops the recording with one line while
// the game goes on drawing.
TEST(CaptureControls, AnUnwritableFolderStopsTheRecordingOnly) {
  RecordedHostSequence();
  fs::path folder = Folder() / "locked";
  fs::create_directories(folder);
  // A copy of the module, loaded with the script in a folder that is gone.
  fs::path module = Folder() / "third_module.so";
  fs::copy_file(TESSEL_MODULE_PATH, module, fs::copy_options::overwrite_existing);
  const std::string script = (folder / "trace.tsc").string();
  setenv("TESSEL_TRACE", script.c_str(), 1);
  TesselModule third;
  char error[256] = "";
  ASSERT_TRUE(TesselLoadModule(module.c_str(), &third, error, sizeof error)) << error;
  unsetenv("TESSEL_TRACE");
  // The script is open; now its folder goes, so the first bitmap cannot be saved.
  fs::remove_all(folder);
  const int said = Win32DebugStringCount();
  HWND window = testing_support::CreateTestWindow(32, 32);
  cSurfaceImplementation* screen = third.getPrototype(kTesselScreenSurface)->NewInstance(32, 32);
  ASSERT_EQ(screen->AttachWindow(window), 1);
  screen->MakeCurrent();
  cSurfaceImplementation* bitmap = TesselCreateMemorySurface(8, 8, 32, 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) bitmap->SetPixel(x, y, RGB(0, 255, 0));
  for (int frame = 0; frame < 2; ++frame) {
    ASSERT_EQ(screen->BeginRendering(1, RGB(0, 0, 0)), 1);
    EXPECT_EQ(screen->BlitFromBitmap(bitmap, 2, 2, 0, 0, 8, 8, 0, 0, 0, 0), 1);
    EXPECT_EQ(screen->EndRendering(), 0);
    screen->Flip();
    d3d8ctl::WindowPixels pixels;
    ASSERT_TRUE(d3d8ctl::PresentedPixels(window, &pixels));
    EXPECT_EQ(pixels.At(5, 5) & 0xFFFFFF, 0x00FF00u) << frame;
  }
  EXPECT_EQ(Win32DebugStringCount(), said + 1);
  char last[512];
  Win32LastDebugString(last, sizeof last);
  EXPECT_NE(std::string(last).find("stopped"), std::string::npos) << last;
  bitmap->Delete();
  screen->Delete();
  DestroyWindow(window);
}

#else

// Only the frame of the range is in the script: it replays to that frame.
TEST(CaptureRangeControls, HoldsOnlyTheFramesOfTheRange) {
  const Recording& r = RecordedHostSequence();
  ASSERT_EQ(r.frames.size(), 3u);
  size_t frames = 0;
  for (size_t at = r.script.find("\nframe "); at != std::string::npos; at = r.script.find("\nframe ", at + 1))
    ++frames;
  EXPECT_EQ(frames, 1u) << r.script;
  EXPECT_NE(r.script.find("# frame 1\n"), std::string::npos) << r.script;
  EXPECT_EQ(r.script.find("# frame 0\n"), std::string::npos) << r.script;
  EXPECT_EQ(r.script.find("# frame 2\n"), std::string::npos) << r.script;
  std::vector<std::string> failures;
  std::vector<tools::Image> replayed = Replay(ScriptPath(), &failures);
  ASSERT_EQ(replayed.size(), 1u);
  // Frame 1 draws only the full-screen cell on the clear colour, which the
  // range holds all of.
  std::string message;
  EXPECT_TRUE(SameFrame(r.frames[1], replayed[0], &message)) << message << "\n" << r.script;
}

#endif

}  // namespace
