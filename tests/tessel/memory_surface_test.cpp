// The host's memory surfaces: pixel layouts at every depth, the software
// copy between them, clipping, transparency and the alpha plane.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "tessel/memory.h"
#include "tessel/services.h"

namespace {

struct Deleter {
  void operator()(cSurfaceImplementation* s) const { s->Delete(); }
};
using Surface = std::unique_ptr<cSurfaceImplementation, Deleter>;

Surface Make(int width, int height, int depth, bool alpha = false) {
  return Surface(TesselCreateMemorySurface(width, height, depth, alpha));
}

// A colour written at each depth, the bytes it is stored as, and the colour
// read back (channels widened by repeating their high bits).
struct LayoutCase {
  int depth;
  COLORREF written;
  std::vector<BYTE> stored;
  COLORREF read;
};

const LayoutCase kLayouts[] = {
    {15, RGB(0xF8, 0x80, 0x08), {0x01, 0x7E}, RGB(0xFF, 0x84, 0x08)},  // red 31, green 16, blue 1
    {16, RGB(0xF8, 0x84, 0x08), {0x21, 0xFC}, RGB(0xFF, 0x86, 0x08)},  // red 31, green 33, blue 1
    {24, RGB(0x11, 0x22, 0x33), {0x33, 0x22, 0x11}, RGB(0x11, 0x22, 0x33)},
    {32, RGB(0x11, 0x22, 0x33), {0x33, 0x22, 0x11, 0x00}, RGB(0x11, 0x22, 0x33)},
};

TEST(MemorySurface, StoresEachDepthInItsLayout) {
  for (const LayoutCase& c : kLayouts) {
    Surface s = Make(3, 2, c.depth);
    ASSERT_TRUE(s) << c.depth;
    EXPECT_EQ(s->mPitch, ((3 * c.depth + 31) & ~31) / 8);
    ASSERT_EQ(s->SetPixel(1, 1, c.written), 1);
    const BYTE* p = s->mPixels + s->mPitch + (c.depth + 7) / 8;
    EXPECT_EQ(std::vector<BYTE>(p, p + c.stored.size()), c.stored) << c.depth;
    EXPECT_EQ(s->GetPixel(1, 1), c.read) << c.depth;
    EXPECT_EQ(s->GetPixel(0, 0), 0u);
  }
}

// A 15-bit pixel takes two bytes: a row of 31 needs 62, not the 60 that
// 15 bits a pixel would give.
TEST(MemorySurface, RowsHoldWholePixels) {
  for (int depth : {8, 15, 16, 24, 32}) {
    Surface s = Make(31, 3, depth);
    ASSERT_TRUE(s) << depth;
    EXPECT_GE(s->mPitch, 31 * ((depth + 7) / 8)) << depth;
    EXPECT_EQ(s->mPitch % 4, 0) << depth;
    ASSERT_EQ(s->SetPixel(30, 2, RGB(248, 248, 248)), 1);
    EXPECT_EQ(s->GetPixel(29, 2), 0u) << depth;
  }
}

TEST(MemorySurface, RefusesWhatItCannotHold) {
  EXPECT_FALSE(Make(4, 4, 12));
  EXPECT_FALSE(Make(0, 4, 32));
  EXPECT_FALSE(Make(4, -1, 32));
  Surface s = Make(4, 4, 32);
  EXPECT_EQ(s->SetPixel(4, 0, 0), 0);
  EXPECT_EQ(s->SetPixel(-1, 0, 0), 0);
  EXPECT_EQ(s->GetPixel(0, 4), 0u);
}

TEST(MemorySurface, CopiesBetweenDepthsClippedToSourceAndDestination) {
  Surface source = Make(4, 4, 16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) source->SetPixel(x, y, RGB(x * 64, y * 64, 0xF8));
  Surface destination = Make(4, 4, 32);
  destination->SetClipRect(1, 0, 4, 3);
  // Starts left of the clip and runs past the source's bottom.
  EXPECT_EQ(source->Blit(destination.get(), 0, 1, 0, 1, 4, 4, 0, 0, 0, 0), 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      bool copied = x >= 1 && y >= 1 && y < 3;
      COLORREF expected = copied ? source->GetPixel(x, y) : 0;
      EXPECT_EQ(destination->GetPixel(x, y), expected) << x << "," << y;
    }
  }
}

TEST(MemorySurface, ATransparentBlitSkipsTheTransparentColour) {
  Surface source = Make(2, 1, 24);
  source->SetPixel(0, 0, RGB(255, 0, 255));
  source->SetPixel(1, 0, RGB(1, 2, 3));
  source->SetTransparentColor(RGB(255, 0, 255));
  Surface destination = Make(2, 1, 24);
  destination->Fill(0, 0, 2, 1, RGB(9, 9, 9));
  EXPECT_EQ(source->Blit(destination.get(), 0, 0, 0, 0, 2, 1, 1, 0, 0, 0), 1);
  EXPECT_EQ(destination->GetPixel(0, 0), RGB(9, 9, 9));
  EXPECT_EQ(destination->GetPixel(1, 0), RGB(1, 2, 3));
  // An opaque blit copies every pixel.
  EXPECT_EQ(source->Blit(destination.get(), 0, 0, 0, 0, 2, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(destination->GetPixel(0, 0), RGB(255, 0, 255));
}

// A far position with a large (or negative) size must not wrap round into
// the surface, at either end of int.
TEST(MemorySurface, FillsOfFarRectanglesDrawNothing) {
  const struct {
    int x, y, width, height;
  } fills[] = {
      {0x7FFFFF00, 0, 0x7FFFFFFF, 4},
      {0, 0x7FFFFF00, 4, 0x7FFFFFFF},
      {INT_MIN + 8, 0, -100, 4},
      {0, INT_MIN + 8, 4, -100},
      {-5, 0, INT_MIN, 4},
      {0, -5, 4, INT_MIN},
  };
  Surface s = Make(4, 4, 32);
  for (const auto& f : fills) EXPECT_EQ(s->Fill(f.x, f.y, f.width, f.height, RGB(1, 2, 3)), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(s->GetPixel(x, y), 0u) << x << "," << y;
}

// A clipping rectangle whose edges lie further apart than an int holds
// answers the largest size instead of wrapping.
TEST(MemorySurface, ClipSizesAreHeldToAnInt) {
  Surface s = Make(4, 4, 32);
  s->mClip = {INT_MIN, INT_MAX, INT_MAX, INT_MIN};
  int left = 0, top = 0, width = 0, height = 0;
  EXPECT_EQ(s->GetClipRect(&left, &top, &width, &height), 1);
  EXPECT_EQ(left, INT_MIN);
  EXPECT_EQ(top, INT_MAX);
  EXPECT_EQ(width, INT_MAX);
  EXPECT_EQ(height, INT_MIN);
}

TEST(MemorySurface, AlphaPlanesTravelWithTheirPixels) {
  Surface source = Make(2, 2, 32, true);
  ASSERT_EQ(source->HasAlphaPlane(), 1);
  EXPECT_EQ(source->GetAlpha(1, 1), 255);  // a new plane is opaque
  source->SetAlpha(1, 1, 7);
  Surface copy(source->NewInstance(2, 2));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->mDepth, 32);
  EXPECT_EQ(copy->HasAlphaPlane(), 1);
  EXPECT_EQ(source->Blit(copy.get(), 0, 0, 0, 0, 2, 2, 0, 0, 0, 0), 1);
  EXPECT_EQ(copy->GetAlpha(1, 1), 7);
  EXPECT_EQ(copy->GetRenderSurface(), nullptr);  // no device draws into it
}

TEST(MemorySurface, PixelAccessAnswersTheBuffer) {
  Surface s = Make(2, 2, 32);
  void* pixels = TesselBeginPixelAccess(s.get());
  EXPECT_EQ(pixels, s->mPixels);
  TesselEndPixelAccess(s.get(), pixels);
  EXPECT_EQ(TesselBeginPixelAccess(nullptr), nullptr);
  TesselSetNeedsExpansion(s.get(), 1);
  EXPECT_EQ(s->NeedsExpansion(), 1);
}

TEST(OwnedStorage, GrowsShrinksAndRemovesInPlace) {
  void** items = nullptr;
  int count = 0, capacity = 0;
  ASSERT_EQ(TesselStorageGrow(&items, &count, &capacity, 3), 1);
  EXPECT_GE(capacity, 3);
  EXPECT_EQ(count, 0);
  int values[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) items[i] = &values[i];
  count = 3;
  TesselStorageRemoveAt(&items, &count, &capacity, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(items[0], &values[1]);
  EXPECT_EQ(items[1], &values[2]);
  TesselStorageRemoveAt(&items, &count, &capacity, 5);  // out of range: nothing
  EXPECT_EQ(count, 2);
  EXPECT_EQ(TesselStorageGrow(&items, &count, &capacity, -1), 0);
  ASSERT_EQ(TesselStorageShrink(&items, &count, &capacity, 0), 1);
  EXPECT_EQ(items, nullptr);
  EXPECT_EQ(capacity, 0);
}

// On a 32-bit host 2^30 item pointers come to 2^32 bytes, which wraps to 0:
// such sizes are refused, and nothing changes.
TEST(OwnedStorage, RefusesSizesWhoseByteCountOverflows) {
  const unsigned long long maxItems = SIZE_MAX / sizeof(void*);
  if (maxItems >= static_cast<unsigned long long>(INT_MAX))
    GTEST_SKIP() << "every item count an int holds fits this build's address space";
  void** items = nullptr;
  int count = 0, capacity = 0;
  for (int size : {static_cast<int>(maxItems + 1), INT_MAX}) {
    EXPECT_EQ(TesselStorageGrow(&items, &count, &capacity, size), 0) << size;
    EXPECT_EQ(capacity, 0);
    EXPECT_EQ(items, nullptr);
  }
}

}  // namespace
