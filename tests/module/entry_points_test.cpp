// The module's exports, used as the host uses them.
#include <gtest/gtest.h>

#include "testkit/module_fixture.h"

#include "testkit/controls.h"

namespace {

// Checks the loader and the exports from the host's side: LoadedModule supplies the function
// pointers, and Prototype turns a surface type code into an object. The prototype tests rest on
// codes 4 to 7 being the served range. The tests that make Direct3D creation fail or count live
// objects are compiled only when TESSEL_TEST_CONTROLS is set.
TEST(Loader, FindsTheThreeExportsOrSaysWhy) {
  EXPECT_NE(LoadedModule().initialize, nullptr);
  EXPECT_NE(LoadedModule().free, nullptr);
  EXPECT_NE(LoadedModule().getPrototype, nullptr);
  TesselModule missing;
  char error[128] = "";
  EXPECT_EQ(TesselLoadModule("no_such_module_here", &missing, error, sizeof error), 0);
  EXPECT_EQ(missing.handle, nullptr);
  EXPECT_STRNE(error, "");
  EXPECT_EQ(TesselLoadModule(nullptr, &missing, error, sizeof error), 0);
}

TEST(Prototypes, OnlyTheFourSurfaceTypesAreServed) {
  // Covers both edges of the range, 3 and 8. 0xFFFFFFFF is -1 when read as signed, so a signed
  // check of the upper bound alone would let it through.
  for (UINT code : {0u, 1u, 2u, 3u, 8u, 9u, 0xFFFFFFFFu}) EXPECT_EQ(Prototype(code), nullptr) << code;
  cSurfaceImplementation* seen[4] = {};
  for (UINT code = 4; code <= 7; ++code) {
    seen[code - 4] = Prototype(code);
    ASSERT_NE(seen[code - 4], nullptr) << code;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j) EXPECT_NE(seen[i], seen[j]);
}

TEST(Prototypes, AreMadeOnceAndKept) {
  for (UINT code = 4; code <= 7; ++code) EXPECT_EQ(Prototype(code), Prototype(code)) << code;
}

TEST(Prototypes, HaveDepth32) {
  for (UINT code = 4; code <= 7; ++code) EXPECT_EQ(Prototype(code)->mDepth, 32) << code;
}

TEST(Initialize, AnswersOneEachTimeOnAWorkingRuntime) {
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LoadedModule().initialize(), 1);
}

#if TESSEL_TEST_CONTROLS
// Needs the software runtime's controls.
TEST(Initialize, LeavesNoDirect3DObjectBehind) {
  // Compared with a count taken first, so Direct3D objects that are already alive do not disturb
  // the result.
  int before = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D);
  EXPECT_EQ(LoadedModule().initialize(), 1);
  EXPECT_EQ(LoadedModule().initialize(), 1);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D), before);
}

TEST(Initialize, AnswersZeroWithoutAUsableRuntime) {
  d3d8ctl::SetCreateFails(true);
  EXPECT_EQ(LoadedModule().initialize(), 0);
  // The switch goes back before the second call, which shows that one failure is not remembered.
  d3d8ctl::SetCreateFails(false);
  EXPECT_EQ(LoadedModule().initialize(), 1);
}
#endif

TEST(Free, ChangesNothing) {
  cSurfaceImplementation* before = Prototype(4);
  LoadedModule().free();
  LoadedModule().free();
  EXPECT_EQ(Prototype(4), before);
  EXPECT_EQ(LoadedModule().initialize(), 1);
}

}  // namespace
