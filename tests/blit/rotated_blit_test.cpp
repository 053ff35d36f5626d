// The rotated and scaled blit in pixels: the hot spot, quarter turns in
// both directions, whole turns, scale and mirroring.
#include "support/blit_fixture.h"

namespace {

class RotatedBlit : public BlitTest {
 protected:
  // A 64 x 32 pattern image drawn with its hot spot at (80, 60).
  testing_support::Pixels Draw(float angle, float scaleX = 1.0f, float scaleY = 1.0f, POINT hotSpot = {32, 16},
                               int mode = 0, DWORD flags = 0, float x = 80.0f, float y = 60.0f) {
    if (image == nullptr) image = PatternSurface(64, 32);
    screen->BeginRendering(1, 0);
    EXPECT_EQ(image->BlitEx(screen, x, y, scaleX, scaleY, 0, 0, 64, 32, &hotSpot, angle, mode, 0, 0, flags), 1);
    screen->EndRendering();
    return Frame();
  }
  cSurfaceImplementation* image = nullptr;
};

TEST_F(RotatedBlit, TheHotSpotLandsOnThePosition) {
  testing_support::Pixels frame = Draw(0.0f);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(48, 44), Rgb(Pattern(0, 0)));
  EXPECT_EQ(frame.At(111, 75), Rgb(Pattern(63, 31)));
  EXPECT_EQ(frame.At(47, 44), 0u);
  EXPECT_EQ(frame.At(48, 43), 0u);
  EXPECT_EQ(frame.At(112, 75), 0u);
  // The position's fraction matters only once the image is drawn by the
  // sprite; the direct copy truncates it.
  EXPECT_EQ(Draw(0.0f, 1.0f, 1.0f, {32, 16}, 0, 0, 80.75f, 60.25f).data, frame.data);
}

// A quarter turn counter-clockwise about (80, 60): the image's right edge
// points up, and pixel (px, py) shows texel (91 - py, px - 64).
TEST_F(RotatedBlit, AQuarterTurnIsCounterClockwise) {
  testing_support::Pixels frame = Draw(90.0f);
  ASSERT_FALSE(frame.empty());
  for (int py = 30; py < 90; py += 7)
    for (int px = 66; px < 94; px += 5)
      EXPECT_EQ(frame.At(px, py), Rgb(Pattern(91 - py, px - 64))) << px << "," << py;
  EXPECT_EQ(frame.At(60, 60), 0u);  // left of the turned image
}

struct AngleCase {
  const char* name;
  float angle;
  float sameAs;
};

TEST_F(RotatedBlit, AnglesNormaliseIntoOneTurn) {
  const AngleCase cases[] = {{"-90 is 270", -90.0f, 270.0f},
                             {"450 is 90", 450.0f, 90.0f},
                             {"360 is 0", 360.0f, 0.0f},
                             {"720 is 0", 720.0f, 0.0f},
                             {"-360 is 0", -360.0f, 0.0f}};
  for (const AngleCase& c : cases) EXPECT_EQ(Draw(c.angle).data, Draw(c.sameAs).data) << c.name;
  // Whole turns are no turn: like 0 they take the direct copy, which
  // truncates the position's fraction, where any turn drawn by the sprite
  // moves the picture by it.
  const testing_support::Pixels unturned = Draw(0.0f, 1.0f, 1.0f, {32, 16}, 0, 0, 80.75f, 60.25f);
  for (float turns : {360.0f, -360.0f, 720.0f})
    EXPECT_EQ(Draw(turns, 1.0f, 1.0f, {32, 16}, 0, 0, 80.75f, 60.25f).data, unturned.data) << turns;
}

// Scale (2, 0.5) about hot spot (10, 10): the image's corner goes to
// (x - 20, y - 5).
TEST_F(RotatedBlit, ScaleIsAboutTheHotSpot) {
  testing_support::Pixels frame = Draw(0.0f, 2.0f, 0.5f, {10, 10});
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(60, 55) & 0xFF, 0x40u);
  EXPECT_EQ(frame.At(60 + 127, 70), 0u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(frame.At(60 + 2 * i, 55) >> 16, (Pattern(i, 0) >> 16) & 0xFF) << i;
  EXPECT_EQ(frame.At(59, 56), 0u);
  EXPECT_EQ(frame.At(60, 54), 0u);
  EXPECT_EQ(frame.At(60, 71), 0u);
  EXPECT_NE(frame.At(60, 70), 0u);
}

// Scale (-1, 1) mirrors about the vertical line through the hot spot.
TEST_F(RotatedBlit, NegativeScaleMirrorsAboutTheHotSpot) {
  testing_support::Pixels frame = Draw(0.0f, -1.0f, 1.0f, {10, 0}, 1);
  ASSERT_FALSE(frame.empty());
  for (int tx = 0; tx < 64; tx += 3) EXPECT_EQ(frame.At(89 - tx, 60 + 5), Rgb(Pattern(tx, 5))) << tx;
  EXPECT_EQ(frame.At(90, 65), 0u);
}

// A missing hot spot turns about the image's corner.
TEST_F(RotatedBlit, ANullHotSpotIsTheCorner) {
  cSurfaceImplementation* source = PatternSurface(8, 8);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(source->BlitEx(screen, 30.0f, 40.0f, 1.0f, 1.0f, 0, 0, 8, 8, nullptr, 0.0f, 1, 0, 0, 0), 1);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(30, 40), Rgb(Pattern(0, 0)));
}

// Sprites queued before a direct copy stay under it.
TEST_F(RotatedBlit, TheDirectCopyComesAfterWhatWasQueued) {
  cSurfaceImplementation* red = SolidSurface(8, 8, 0xFFFF0000);
  cSurfaceImplementation* green = SolidSurface(8, 8, 0xFF00FF00);
  POINT corner{0, 0};
  screen->BeginRendering(1, 0);
  EXPECT_EQ(red->BlitEx(screen, 10.0f, 10.0f, 1.0f, 1.0f, 0, 0, 8, 8, &corner, 0.0f, 1, 0, 0, 0), 1);
  EXPECT_EQ(green->BlitEx(screen, 10.0f, 10.0f, 1.0f, 1.0f, 0, 0, 8, 8, &corner, 0.0f, 0, 0, 0, 0), 1);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(12, 12), 0x00FF00u);
}

TEST_F(RotatedBlit, BitmapsAndTheDestinationsThatCannotBeDrawn) {
  cSurfaceImplementation* bitmap = PatternBitmap(16, 16);
  POINT hot{8, 8};
  screen->BeginRendering(1, 0);
  EXPECT_EQ(screen->BlitExFromBitmap(bitmap, 20.75f, 20.0f, 1.0f, 1.0f, 0, 0, 16, 16, &hot, 90.0f, 1, 0, 0, 0), 1);
  // Onto a texture surface (no device draws into it) a rotated blit fails.
  cSurfaceImplementation* source = PatternSurface(8, 8);
  EXPECT_EQ(source->BlitEx(NewTextureSurface(kTesselManagedTextureSurface, 8, 8), 0, 0, 1, 1, 0, 0, 8, 8, &hot, 0,
                           1, 0, 0, 0),
            0);
  EXPECT_EQ(NewTextureSurface(kTesselManagedTextureSurface, 8, 8)
                ->BlitEx(screen, 0, 0, 1, 1, 0, 0, 8, 8, &hot, 0, 1, 0, 0, 0),
            0);  // no texture
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  // Turned about (20.75, 20): the first column of the bitmap runs along the
  // bottom, and the fraction of the position moves it by a pixel.
  EXPECT_EQ(frame.At(13, 27), Rgb(Pattern(0, 0)));
  EXPECT_EQ(frame.At(12, 27), 0u);
  EXPECT_EQ(frame.At(28, 12), Rgb(Pattern(15, 15)));
  // Larger than any texture the device takes: refused.
  cSurfaceImplementation* huge = NewBitmap(20000, 1, 32);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(screen->BlitExFromBitmap(huge, 0, 0, 1, 1, 0, 0, 20000, 1, &hot, 0, 1, 0, 0, 0), 0);
  screen->EndRendering();
}

}  // namespace
