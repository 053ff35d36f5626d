// Several threads at once, each with its own window, screens and device,
// creating, drawing and destroying for a bounded time (Linux build only:
// the frames are read from the software runtime's window pixels). The test
// command also runs it under the thread sanitizer. Each thread's frames
// must show its own drawing, and nothing may be left on any device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "d3d8_controls.h"
#include "testkit/frame_readback.h"
#include "testkit/module_fixture.h"
#include "tessel/loader.h"
#include "tessel/memory.h"

namespace {

constexpr int kThreads = 4;
constexpr auto kRunFor = std::chrono::milliseconds(1500);

// One thread's life: rounds of a new screen on a new window, a texture
// surface, a render texture and a second screen that takes the window over,
// each round drawn, checked and destroyed. Answers an empty string or what
// went wrong.
std::string DrawOnOwnScreens(int index, std::atomic<int>* rounds) {
  // Every thread draws its own colour, so a frame reaching the wrong window
  // (or drawn with another thread's device) shows.
  const COLORREF color = RGB(40 + 50 * index, 255 - 40 * index, 17 * index);
  const DWORD expected = static_cast<DWORD>(GetRValue(color)) << 16 | GetGValue(color) << 8 | GetBValue(color);
  const auto deadline = std::chrono::steady_clock::now() + kRunFor;
  for (int round = 0; round < 3 || std::chrono::steady_clock::now() < deadline; ++round) {
    HWND window = testing_support::CreateTestWindow(64, 48);
    cSurfaceImplementation* screen = Prototype(kTesselScreenSurface)->NewInstance(64, 48);
    if (window == nullptr || screen == nullptr) return "no window or screen";
    if (screen->AttachWindow(window) != 1) return "no device";
    screen->MakeCurrent();

    cSurfaceImplementation* bitmap = TesselCreateMemorySurface(16, 16, 32, 0);
    bitmap->Fill(0, 0, 16, 16, color);
    cSurfaceImplementation* texture = Prototype(kTesselManagedTextureSurface)->NewInstance(16, 16);
    texture->SetOpaque(1);
    cSurfaceImplementation* target = Prototype(kTesselRenderTextureSurface)->NewInstance(16, 16);
    std::string problem;
    if (texture->LoadFromBitmap(bitmap) != 1 || target == nullptr) problem = "no texture";

    // A second screen of this thread takes the window over and draws too.
    cSurfaceImplementation* second = Prototype(kTesselScreenSurface)->NewInstance(64, 48);
    for (cSurfaceImplementation* drawing : {screen, second}) {
      if (!problem.empty()) break;
      if (drawing == second) {
        if (second->AttachWindow(window) != 1) problem = "no take-over";
        second->MakeCurrent();
      }
      target->BeginRendering(1, 0);
      texture->Blit(target, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0);
      target->EndRendering();
      drawing->BeginRendering(1, RGB(0, 0, 0));
      texture->Blit(drawing, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0);
      drawing->BlitFromBitmap(bitmap, 16, 0, 0, 0, 16, 16, 1, 0, 0, 0);
      target->Stretch(drawing, 32, 0, 32, 16, 0, 0, 16, 16, 1, 0, 0, 0x20);
      drawing->EndRendering();
      drawing->Flip();
      d3d8ctl::WindowPixels shown;
      if (!d3d8ctl::PresentedPixels(window, &shown)) {
        problem = "nothing presented";
        break;
      }
      for (int x = 0; x < 64 && problem.empty(); x += 3)
        for (int y = 0; y < 16 && problem.empty(); y += 5)
          if ((shown.At(x, y) & 0x00FFFFFF) != expected)
            problem = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is not the thread's colour";
    }
    target->Delete();
    texture->Delete();
    bitmap->Delete();
    second->Delete();
    screen->Delete();
    DestroyWindow(window);
    if (!problem.empty()) return "round " + std::to_string(round) + ": " + problem;
    ++*rounds;
  }
  return std::string();
}

TEST(Threads, EachWithItsOwnScreensAndDevice) {
  d3d8ctl::ResetAll();
  // The host asks for its prototypes before it uses them from threads.
  for (UINT type : {kTesselScreenSurface, kTesselRenderTextureSurface, kTesselManagedTextureSurface})
    ASSERT_NE(Prototype(type), nullptr);
  std::vector<std::string> problems(kThreads);
  std::atomic<int> rounds{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) threads.emplace_back([&, i] { problems[i] = DrawOnOwnScreens(i, &rounds); });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(problems[i], "") << "thread " << i;
  // Each thread's Direct3D object is the registry's and stays by design.
  EXPECT_EQ(d3d8ctl::LiveObjects() - d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D), 0);
  printf("threads: %d threads, %d rounds in all\n", kThreads, rounds.load());
  d3d8ctl::ResetAll();
}

}  // namespace
