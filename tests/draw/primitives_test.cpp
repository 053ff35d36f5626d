// Fills, gradients and lines in pixels, on the screen and into render
// textures.
#include <climits>

#include "support/draw_fixture.h"

namespace {

const COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255), kWhite = RGB(255, 255, 255);

struct ClipCase {
  const char* name;
  int x, y, width, height;
  RECT filled;  // empty when nothing is drawn
};

// The clipping rectangle is (20, 10, 100, 80), right and bottom exclusive.
const ClipCase kClipCases[] = {
    {"inside", 30, 20, 10, 5, {30, 20, 40, 25}},
    {"left of the left edge", 10, 20, 30, 5, {20, 20, 40, 25}},
    {"past the right edge", 90, 20, 30, 5, {90, 20, 100, 25}},
    {"above and below", 30, 0, 10, 200, {30, 10, 40, 80}},
    {"wholly outside", 120, 20, 10, 5, {0, 0, 0, 0}},
    {"empty", 30, 20, 0, 5, {0, 0, 0, 0}},
};

// Windowed fills are clipped, outside a frame (a clear) and inside (a quad)
// alike.
TEST_F(DrawTest, FillsAreClippedInWindowedMode) {
  ASSERT_EQ(screen->SetClipRect(20, 10, 100, 80), 1);
  for (bool inFrame : {false, true}) {
    for (const ClipCase& c : kClipCases) {
      ClearFrame();
      if (inFrame) screen->BeginRendering(0, 0);
      EXPECT_EQ(screen->Fill(c.x, c.y, c.width, c.height, kWhite), 1) << c.name;
      if (inFrame) screen->EndRendering();
      testing_support::Pixels frame = Frame();
      ASSERT_FALSE(frame.empty());
      RECT ink = Ink(frame);
      EXPECT_EQ(ink.left, c.filled.left) << c.name << " in frame " << inFrame;
      EXPECT_EQ(ink.top, c.filled.top) << c.name << " in frame " << inFrame;
      EXPECT_EQ(ink.right, c.filled.right) << c.name << " in frame " << inFrame;
      EXPECT_EQ(ink.bottom, c.filled.bottom) << c.name << " in frame " << inFrame;
      if (ink.right > ink.left) {
        EXPECT_EQ(frame.At(ink.left, ink.top), 0xFFFFFFu) << c.name;
      }
    }
  }
}

// In full screen fills are not clipped by the module; outside a frame they
// are clears whose rectangles reach the device as they are, edges held to
// what an int holds, and the device clips them: an inverted one clears
// nothing, a huge one clears what a quad in a frame would fill.
TEST_F(DrawTest, FullScreenFillsOfInvertedAndHugeRectangles) {
  D3DDISPLAYMODE desktop;
  ASSERT_EQ(device->GetDisplayMode(&desktop), D3D_OK);
  ASSERT_EQ(screen->SetFullScreen(window, static_cast<int>(desktop.Width), static_cast<int>(desktop.Height), 0),
            1);
  const struct {
    int x, y, width, height;
    RECT filled;
  } cases[] = {
      {40, 10, -30, 10, {0, 0, 0, 0}},
      {10, 40, 10, -30, {0, 0, 0, 0}},
      {1, 1, INT_MAX, INT_MAX, {1, 1, LONG(desktop.Width), LONG(desktop.Height)}},
      {-5, -5, 10, INT_MIN, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    for (bool inFrame : {false, true}) {
      if (c.width < 0 || c.height < 0) {
        if (inFrame) continue;  // a quad of negative size is a drawing, not a clear
      }
      ClearFrame();
      if (inFrame) screen->BeginRendering(0, 0);
      EXPECT_EQ(screen->Fill(c.x, c.y, c.width, c.height, kWhite), 1);
      if (inFrame) screen->EndRendering();
      const RECT ink = Ink(Frame());
      EXPECT_EQ(ink.left, c.filled.left) << c.x << "," << c.width << " in frame " << inFrame;
      EXPECT_EQ(ink.top, c.filled.top) << c.x << "," << c.width << " in frame " << inFrame;
      EXPECT_EQ(ink.right, c.filled.right) << c.x << "," << c.width << " in frame " << inFrame;
      EXPECT_EQ(ink.bottom, c.filled.bottom) << c.x << "," << c.width << " in frame " << inFrame;
    }
  }
  EXPECT_EQ(screen->SetWindowed(window), 1);
}

// Red and blue change places, the top byte is never alpha, and the origin
// does not move a fill.
TEST_F(DrawTest, FillColoursAreOpaqueAndIgnoreTheOrigin) {
  screen->SetOrigin(10, 20);
  for (COLORREF color : {0x00123456u, 0x80123456u, 0xFF123456u}) {
    ClearFrame();
    screen->BeginRendering(0, 0);
    EXPECT_EQ(screen->Fill(15, 25, 8, 8, color), 1);
    screen->EndRendering();
    testing_support::Pixels frame = Frame();
    ASSERT_FALSE(frame.empty());
    EXPECT_EQ(frame.At(15, 25), 0x563412u) << std::hex << color;
    EXPECT_EQ(frame.At(22, 32), 0x563412u) << std::hex << color;
    EXPECT_EQ(frame.At(23, 25), 0u);
    EXPECT_EQ(frame.At(14, 25), 0u);
  }
}

// A line stops short of its last point; the origin moves it.
TEST_F(DrawTest, LinesFollowTheOriginAndLeaveTheirEndPoint) {
  ClearFrame();
  screen->SetOrigin(10, 20);
  screen->BeginRendering(0, 0);
  EXPECT_EQ(screen->DrawLine(15, 25, 30, 25, 0, kGreen), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  RECT ink = Ink(frame);
  EXPECT_EQ(ink.left, 5);
  EXPECT_EQ(ink.right, 20);  // (20, 5) itself is not drawn
  EXPECT_EQ(ink.top, 5);
  EXPECT_EQ(ink.bottom, 6);
  EXPECT_EQ(frame.At(12, 5), 0x00FF00u);

  // Outside a frame nothing is drawn, yet the line reports success.
  ClearFrame();
  EXPECT_EQ(screen->DrawLine(15, 25, 30, 25, 0, kGreen), 1);
  EXPECT_EQ(Ink(Frame()).right, 0);
}

// Sprites queued before a fill land before it: the fill covers them.
TEST_F(DrawTest, SpritesQueuedBeforeAFillLieUnderIt) {
  cSurfaceImplementation* red = SolidSurface(32, 32, 0xFFFF0000);
  ClearFrame();
  screen->BeginRendering(0, 0);
  EXPECT_EQ(red->Blit(screen, 0, 0, 0, 0, 32, 32, 1, 0, 0, 0), 1);
  EXPECT_EQ(screen->Fill(8, 8, 16, 16, kBlue), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(10, 10), 0x0000FFu);
  EXPECT_EQ(frame.At(2, 2), 0xFF0000u);
}

// Each corner takes its colour; the centre lies on the diagonal both
// triangles share, between the first and the third corner.
TEST_F(DrawTest, GradientsShadeBetweenTheirCorners) {
  const COLORREF corners[4] = {kRed, kGreen, kBlue, kWhite};
  ClearFrame();
  EXPECT_EQ(screen->FillGradient(0, 0, 65, 65, corners, 0), 0);  // only inside a frame
  EXPECT_EQ(Ink(Frame()).right, 0);

  screen->BeginRendering(1, 0);
  EXPECT_EQ(screen->FillGradient(10, 10, 65, 65, corners, 0), 1);
  EXPECT_EQ(screen->FillGradient(10, 10, 65, 65, nullptr, 0), 0);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  EXPECT_TRUE(Near(frame.At(10, 10), 0xFF0000, 8)) << std::hex << frame.At(10, 10);
  EXPECT_TRUE(Near(frame.At(74, 10), 0x00FF00, 8)) << std::hex << frame.At(74, 10);
  EXPECT_TRUE(Near(frame.At(74, 74), 0x0000FF, 8)) << std::hex << frame.At(74, 74);
  EXPECT_TRUE(Near(frame.At(10, 74), 0xFFFFFF, 8)) << std::hex << frame.At(10, 74);
  EXPECT_TRUE(Near(frame.At(42, 42), 0x800080, 8)) << std::hex << frame.At(42, 42);
  EXPECT_EQ(frame.At(75, 42), 0u);
}

TEST_F(DrawTest, TheFillVariantIsDeclined) { EXPECT_EQ(screen->FillVariant(0, 0, 10, 10, 0), 0); }

// A render texture fills into itself, clipped by its own rectangle, and
// gives the device its target back, also when nothing was left to draw.
TEST_F(DrawTest, RenderTextureFillsDrawIntoTheTexture) {
  cSurfaceImplementation* rt = NewRenderTexture(32, 32);
  ASSERT_NE(rt, nullptr);
  rt->BeginRendering(1, 0);
  rt->EndRendering();
  ASSERT_EQ(rt->SetClipRect(4, 4, 28, 28), 1);
  const COLORREF corners[4] = {kRed, kRed, kBlue, kBlue};
  EXPECT_EQ(rt->Fill(0, 0, 16, 16, 0x00123456), 1);
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(rt->FillGradient(20, 0, 12, 32, corners, 0), 1);  // not clipped
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(rt->Fill(40, 40, 8, 8, kWhite), 1);  // wholly outside
  EXPECT_TRUE(TargetIs(nullptr));
  EXPECT_EQ(rt->EndRendering(), 0);
  EXPECT_EQ(rt->FillGradient(0, 0, 8, 8, nullptr, 0), 0);

  testing_support::Pixels pixels = ReadTexture(TextureOf(rt));
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels.At(4, 4), 0xFF563412u);
  EXPECT_EQ(pixels.At(15, 15), 0xFF563412u);
  EXPECT_EQ(pixels.At(3, 3), 0u);
  EXPECT_EQ(pixels.At(16, 16), 0u);
  EXPECT_TRUE(Near(pixels.At(25, 0), 0xFF0000, 8)) << std::hex << pixels.At(25, 0);
  EXPECT_TRUE(Near(pixels.At(25, 31), 0x0000FF, 12)) << std::hex << pixels.At(25, 31);
  EXPECT_EQ(pixels.At(31, 31) >> 24, 0xFFu);

  // Between its own begin and end a fill adds neither.
  rt->BeginRendering(0, 0);
  EXPECT_EQ(rt->Fill(0, 0, 8, 8, kWhite), 1);
  EXPECT_TRUE(TargetIs(TextureOf(rt)));
  EXPECT_EQ(rt->Fill(100, 100, 8, 8, kWhite), 1);
  EXPECT_TRUE(TargetIs(TextureOf(rt)));
  EXPECT_EQ(rt->EndRendering(), 0);
  EXPECT_TRUE(TargetIs(nullptr));
}

}  // namespace
