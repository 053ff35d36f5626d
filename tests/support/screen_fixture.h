// A screen surface made from the module's prototype, as the host makes it,
// and the window it draws into.
#ifndef TESSEL_TESTS_SCREEN_FIXTURE_H
#define TESSEL_TESTS_SCREEN_FIXTURE_H

#include <gtest/gtest.h>

#include "testkit/frame_readback.h"
#include "testkit/module_fixture.h"

#include "testkit/controls.h"

class ScreenTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override {
#if TESSEL_TEST_CONTROLS
    d3d8ctl::ResetAll();
#endif
    window = testing_support::CreateTestWindow(kWidth, kHeight);
    ASSERT_NE(window, nullptr);
    screen = NewScreen();
    ASSERT_NE(screen, nullptr);
  }

  void TearDown() override {
    for (cSurfaceImplementation* s : screens) s->Delete();
    screens.clear();
    for (HWND w : windows) DestroyWindow(w);
    windows.clear();
    DestroyWindow(window);
#if TESSEL_TEST_CONTROLS
    // Nothing made on a device may outlive the screens that made it. The
    // thread's Direct3D object is the registry's and stays by design.
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Device), 0);
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 0);
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Surface), 0);
    d3d8ctl::ResetAll();
#endif
  }

  // A working screen surface, destroyed by the fixture.
  cSurfaceImplementation* NewScreen(int width = kWidth, int height = kHeight) {
    cSurfaceImplementation* prototype = Prototype(kTesselScreenSurface);
    if (prototype == nullptr) return nullptr;
    cSurfaceImplementation* s = prototype->NewInstance(width, height);
    if (s != nullptr) screens.push_back(s);
    return s;
  }

  HWND NewWindow(int width, int height, DWORD style = WS_POPUP, HWND parent = nullptr) {
    HWND w = testing_support::CreateTestWindow(width, height, style, parent);
    if (w != nullptr) windows.push_back(w);
    return w;
  }

  static TesselDriverInfo Info(cSurfaceImplementation* s) {
    TesselDriverInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    s->GetDriverInfo(&info);
    return info;
  }

  static IDirect3DDevice8* Device(cSurfaceImplementation* s) {
    return static_cast<IDirect3DDevice8*>(Info(s).device);
  }

  static D3DSURFACE_DESC BackBufferDesc(IDirect3DDevice8* device) {
    D3DSURFACE_DESC desc;
    memset(&desc, 0, sizeof desc);
    IDirect3DSurface8* back = nullptr;
    if (device != nullptr && SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back))) {
      back->GetDesc(&desc);
      back->Release();
    }
    return desc;
  }

  // Attached and current, ready to draw.
  void Attach(cSurfaceImplementation* s, HWND w) {
    ASSERT_EQ(s->AttachWindow(w), 1);
    s->MakeCurrent();
    ASSERT_NE(Device(s), nullptr);
  }

  HWND window = nullptr;
  cSurfaceImplementation* screen = nullptr;
  std::vector<cSurfaceImplementation*> screens;
  std::vector<HWND> windows;
};

#endif
