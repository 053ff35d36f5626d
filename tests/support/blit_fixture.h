// Blits as the host makes them: sources and destinations of every class on
// one screen, frames read back through the public API.
#ifndef TESSEL_TESTS_BLIT_FIXTURE_H
#define TESSEL_TESTS_BLIT_FIXTURE_H

#include "support/texture_fixture.h"

class BlitTest : public TextureTest {
 protected:
  // Opaque and distinct for every texel of a 32 x 32 tile.
  static DWORD Pattern(int x, int y) {
    return 0xFF000000u | static_cast<DWORD>((x * 8) & 0xFF) << 16 | static_cast<DWORD>((y * 8) & 0xFF) << 8 | 0x40;
  }
  static COLORREF AsWindows(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

  cSurfaceImplementation* PatternBitmap(int width, int height, int depth = 32) {
    cSurfaceImplementation* bitmap = NewBitmap(width, height, depth);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap->SetPixel(x, y, AsWindows(Pattern(x, y)));
    return bitmap;
  }
  // A texture surface holding the pattern, opaque.
  cSurfaceImplementation* PatternSurface(int width, int height, UINT type = kTesselManagedTextureSurface) {
    cSurfaceImplementation* s = NewTextureSurface(type, width, height);
    s->SetOpaque(1);
    EXPECT_EQ(s->LoadFromBitmap(PatternBitmap(width, height)), 1);
    return s;
  }
  cSurfaceImplementation* SolidSurface(int width, int height, DWORD argb, bool opaque = true) {
    cSurfaceImplementation* bitmap = NewBitmap(width, height, 32);
    bitmap->Fill(0, 0, width, height, AsWindows(argb));
    cSurfaceImplementation* s = NewTextureSurface(kTesselManagedTextureSurface, width, height);
    s->SetOpaque(opaque ? 1 : 0);
    EXPECT_EQ(s->LoadFromBitmap(bitmap), 1);
    return s;
  }

  // The back buffer without its unused top byte.
  testing_support::Pixels Frame() {
    testing_support::Pixels pixels = testing_support::ReadBackBuffer(device);
    for (DWORD& p : pixels.data) p &= 0x00FFFFFF;
    return pixels;
  }
  static DWORD Rgb(DWORD argb) { return argb & 0x00FFFFFF; }
};

#endif
