// What the module leaves when it is unloaded, seen through the software
// runtime's live-object counts (Linux build only): the program loads the
// module itself, once, so that unloading it runs its teardown.
#include <gtest/gtest.h>

#include <windows.h>

#include "d3d8_controls.h"
#include "tessel/loader.h"

namespace {

// A prototype made current is the screen a full-screen switch of another
// screen rebuilds; whatever it was given goes with the module.
TEST(Unload, LeavesNoDeviceObjectWhateverWasMadeCurrent) {
  TesselModule module;
  char error[256] = "";
  ASSERT_EQ(TesselLoadModule(TESSEL_MODULE_PATH, &module, error, sizeof error), 1) << error;
  cSurfaceImplementation* prototype = module.getPrototype(kTesselScreenSurface);
  ASSERT_NE(prototype, nullptr);
  HWND window =
      CreateWindowExA(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  cSurfaceImplementation* screen = prototype->NewInstance(64, 48);
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->AttachWindow(window), 1);
  prototype->MakeCurrent();
  screen->SetFullScreen(window, 1024, 768, 0);
  screen->SetWindowed(window);
  screen->Delete();
  TesselUnloadModule(&module);
  DestroyWindow(window);
  EXPECT_EQ(d3d8ctl::LiveObjects(), d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D));
}

}  // namespace
