// Shared fixture of the Direct3D 8 tests. In the Linux build it resets the
// software device's controls and checks that a test leaves no live object; in
// the Windows build the same tests run against the real runtime.
#ifndef TESSEL_TESTS_D3D8_TEST_H
#define TESSEL_TESTS_D3D8_TEST_H

#include <d3d8.h>
#include <gtest/gtest.h>

#include "testkit/controls.h"

class D3D8Test : public ::testing::Test {
 protected:
  void SetUp() override {
#if TESSEL_TEST_CONTROLS
    d3d8ctl::ResetAll();
#endif
  }
  void TearDown() override {
#if TESSEL_TEST_CONTROLS
    EXPECT_EQ(d3d8ctl::LiveObjects(), 0) << "a Direct3D object outlived the test";
    d3d8ctl::ResetAll();
#endif
  }
};

#endif
