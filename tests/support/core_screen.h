// A screen of the module's core, made from a prototype as the host makes
// one, attached to a hidden window and made current: for tests that reach
// the core directly (the loaded module keeps a registry of its own).
#ifndef TESSEL_TESTS_CORE_SCREEN_H
#define TESSEL_TESTS_CORE_SCREEN_H

#include <gtest/gtest.h>

#include "screen/screen_surface.h"
#include "testkit/frame_readback.h"

#include "testkit/controls.h"

namespace testing_support {

class CoreScreen {
 public:
  CoreScreen() = default;
  CoreScreen(const CoreScreen&) = delete;
  CoreScreen& operator=(const CoreScreen&) = delete;
  ~CoreScreen() { Destroy(); }

  // False, with the test's failure recorded, when the screen or its device
  // cannot be made.
  bool Make(int width = 64, int height = 64) {
    prototype = new cD3DScreenSurface;
    prototype->SetDepth(32);
    window = CreateTestWindow(width, height);
    screen = static_cast<cD3DScreenSurface*>(prototype->NewInstance(width, height));
    EXPECT_NE(screen, nullptr);
    if (screen == nullptr) return false;
    EXPECT_EQ(screen->AttachWindow(window), 1);
    screen->MakeCurrent();
    EXPECT_NE(screen->Device(), nullptr);
    return screen->Device() != nullptr;
  }

  void Destroy() {
    if (screen != nullptr) screen->Delete();
    if (prototype != nullptr) prototype->Delete();
    if (window != nullptr) DestroyWindow(window);
    screen = prototype = nullptr;
    window = nullptr;
  }

  IDirect3DDevice8* Device() const { return screen != nullptr ? screen->Device() : nullptr; }

  cD3DScreenSurface* prototype = nullptr;
  cD3DScreenSurface* screen = nullptr;
  HWND window = nullptr;
};

// Nothing made on a device may outlive the test that made it (the software
// runtime counts live objects; Wine's cannot be asked).
inline void ExpectNoLiveDeviceObjects() {
#if TESSEL_TEST_CONTROLS
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Device), 0);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 0);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Surface), 0);
#endif
}

}  // namespace testing_support

#endif
