// Drawing as the host does it, on one screen with its frames read back; the
// helpers find where something was drawn.
#ifndef TESSEL_TESTS_DRAW_FIXTURE_H
#define TESSEL_TESTS_DRAW_FIXTURE_H

#include <cstdlib>

#include "support/blit_fixture.h"

class DrawTest : public BlitTest {
 protected:
  // Outside a frame, every pixel black, so that a test sees only what it drew.
  void ClearFrame() {
    screen->BeginRendering(1, 0);
    screen->EndRendering();
  }

  // The smallest rectangle holding every pixel that is not black; empty
  // (all zero) when there is none.
  static RECT Ink(const testing_support::Pixels& frame) {
    RECT box{0, 0, 0, 0};
    bool any = false;
    for (UINT y = 0; y < frame.height; ++y)
      for (UINT x = 0; x < frame.width; ++x) {
        if ((frame.At(x, y) & 0x00FFFFFF) == 0) continue;
        if (!any) box = {LONG(x), LONG(y), LONG(x) + 1, LONG(y) + 1};
        box.left = std::min<LONG>(box.left, x);
        box.top = std::min<LONG>(box.top, y);
        box.right = std::max<LONG>(box.right, x + 1);
        box.bottom = std::max<LONG>(box.bottom, y + 1);
        any = true;
      }
    return box;
  }

  static bool Near(DWORD actual, DWORD expected, int tolerance) {
    for (int shift = 0; shift <= 16; shift += 8)
      if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance) return false;
    return true;
  }
};

#endif
