// The quad blit in pixels: every class as source and destination, the
// semi-transparency shortcut, the direct copy against the sprite, stretch
// and tile, the copy of the back buffer into texture surfaces, and the frame
// texture list.
#include <climits>
#include <vector>

#include "support/blit_fixture.h"
#include "tessel/blit.h"

namespace {

const COLORREF kBlack = 0;

TEST_F(BlitTest, ATextureSurfaceLandsTexelForPixelInEveryMode) {
  cSurfaceImplementation* source = PatternSurface(32, 32);
  for (int mode : {0, 1}) {
    screen->BeginRendering(1, kBlack);
    EXPECT_EQ(source->Blit(screen, 10, 20, 4, 2, 16, 8, mode, 0, 0, 0), 1);
    screen->EndRendering();
    testing_support::Pixels frame = Frame();
    ASSERT_FALSE(frame.empty());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(frame.At(10 + x, 20 + y), Rgb(Pattern(4 + x, 2 + y))) << mode << ":" << x << "," << y;
    EXPECT_EQ(frame.At(9, 20), 0u);
    EXPECT_EQ(frame.At(26, 20), 0u);
    EXPECT_EQ(frame.At(10, 28), 0u);
  }
}

// Blit from each kind of source onto the screen, and onto a render texture.
TEST_F(BlitTest, EveryClassIsASourceAndEveryDrawnClassADestination) {
  cSurfaceImplementation* managed = PatternSurface(16, 16);
  cSurfaceImplementation* unmanaged = PatternSurface(16, 16, kTesselUnmanagedTextureSurface);
  cSurfaceImplementation* rt = NewRenderTexture(16, 16);
  // Drawing into a render texture needs no screen frame.
  EXPECT_EQ(managed->Blit(rt, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);

  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(managed->Blit(screen, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(unmanaged->Blit(screen, 20, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(rt->Blit(screen, 40, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  // The screen's pixels are those of the render texture being drawn into.
  cSurfaceImplementation* second = NewRenderTexture(16, 16);
  rt->BeginRendering(0, 0);
  EXPECT_EQ(screen->Blit(second, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  rt->EndRendering();
  EXPECT_EQ(second->Blit(screen, 60, 0, 0, 0, 16, 16, 0, 0, 0, 0), 1);
  screen->EndRendering();

  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  for (int left : {0, 20, 40, 60}) {
    EXPECT_EQ(frame.At(left + 3, 5), Rgb(Pattern(3, 5))) << left;
    EXPECT_EQ(frame.At(left + 15, 15), Rgb(Pattern(15, 15))) << left;
  }
}

struct ShortcutCase {
  const char* name;
  INT_PTR parameter;
  DWORD screenPixel;   // on the screen and the render texture
  DWORD texturePixel;  // from a texture surface, which has no shortcut
};

// White over black: coefficient 0 is an exact copy from the screen and the
// render texture, and alpha 0xFE from a texture surface.
TEST_F(BlitTest, SemiTransparencyShortcutOfTheScreenAndTheRenderTexture) {
  cSurfaceImplementation* white = SolidSurface(8, 8, 0xFFFFFFFF);
  cSurfaceImplementation* rt = NewRenderTexture(8, 8);
  rt->BeginRendering(1, 0xFFFFFFFF);
  rt->EndRendering();
  const ShortcutCase cases[] = {
      {"fully transparent", 128, 0x000000, 0x000000},
      {"coefficient 0", 0, 0xFFFFFF, 0xFEFEFE},
      {"coefficient 64", 64, 0x7E7E7E, 0x7E7E7E},
  };
  for (const ShortcutCase& c : cases) {
    screen->BeginRendering(1, kBlack);
    EXPECT_EQ(white->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 1, c.parameter, 0), 1);
    EXPECT_EQ(rt->Blit(screen, 10, 0, 0, 0, 8, 8, 1, 1, c.parameter, 0), 1);
    EXPECT_EQ(rt->Stretch(screen, 20, 0, 8, 8, 0, 0, 8, 8, 1, 1, c.parameter, 0), 1);
    screen->EndRendering();
    testing_support::Pixels frame = Frame();
    ASSERT_FALSE(frame.empty());
    EXPECT_NEAR(static_cast<int>(frame.At(3, 3) & 0xFF), static_cast<int>(c.texturePixel & 0xFF), 1) << c.name;
    EXPECT_EQ(frame.At(13, 3), c.screenPixel) << c.name;
    EXPECT_EQ(frame.At(23, 3), c.screenPixel) << c.name;
  }
}

// An opaque plain copy and the same blit drawn with blending give the same
// pixels.
TEST_F(BlitTest, TheDirectCopyAndTheSpriteDrawTheSame) {
  cSurfaceImplementation* source = PatternSurface(32, 32);
  testing_support::Pixels frames[2];
  for (int mode : {0, 1}) {
    screen->BeginRendering(1, RGB(0, 0, 255));
    source->Blit(screen, 7, 9, 0, 0, 32, 32, mode, 0, 0, 0);
    screen->EndRendering();
    frames[mode] = Frame();
  }
  ASSERT_FALSE(frames[0].empty());
  EXPECT_EQ(frames[0].data, frames[1].data);
}

TEST_F(BlitTest, StretchScalesWithPointOrTheSmoothFilter) {
  cSurfaceImplementation* source = PatternSurface(10, 10);
  testing_support::Pixels point, smooth;
  for (DWORD flags : {0u, 1u}) {
    screen->BeginRendering(1, kBlack);
    EXPECT_EQ(source->Stretch(screen, 0, 0, 20, 20, 0, 0, 10, 10, 1, 0, 0, flags), 1);
    screen->EndRendering();
    (flags ? smooth : point) = Frame();
  }
  ASSERT_FALSE(point.empty());
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(point.At(x, y), Rgb(Pattern(x / 2, y / 2))) << x << "," << y;
  // Filtered, the pixels between two texels take colours of both.
  EXPECT_NE(smooth.At(3, 3), point.At(3, 3));
  EXPECT_EQ(point.At(20, 5), 0u);
}

// A 32 x 32 tile over 100 x 40 is drawn whole, 4 x 2 times.
TEST_F(BlitTest, TilesAreWholeAndUnscaled) {
  cSurfaceImplementation* source = PatternSurface(32, 32);
  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(source->Stretch(screen, 10, 20, 100, 40, 0, 0, 32, 32, 1, 0, 0, 0x20), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  struct {
    int x, y, tx, ty;
  } probes[] = {
      {10, 20, 0, 0}, {41, 51, 31, 31}, {42, 20, 0, 0}, {10 + 96 + 5, 20 + 32 + 3, 5, 3}, {137, 20, 31, 0}};
  for (const auto& p : probes) EXPECT_EQ(frame.At(p.x, p.y), Rgb(Pattern(p.tx, p.ty))) << p.x << "," << p.y;
  EXPECT_EQ(frame.At(138, 20), 0u);  // the last column ends at x + 128
  EXPECT_EQ(frame.At(10, 84), 0u);   // the last row at y + 64
  EXPECT_EQ(frame.At(9, 20), 0u);

  // On a same-size blit the tile flag draws one tile.
  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(source->Blit(screen, 0, 0, 0, 0, 32, 32, 1, 0, 0, 0x20), 1);
  screen->EndRendering();
  frame = Frame();
  EXPECT_EQ(frame.At(31, 31), Rgb(Pattern(31, 31)));
  EXPECT_EQ(frame.At(32, 0), 0u);
}

// Sizes of 0 or less have nothing to draw; a huge tiled destination draws
// only the tiles the target shows.
TEST_F(BlitTest, EmptyAndHugeRectanglesAreHarmless) {
  cSurfaceImplementation* source = SolidSurface(1, 1, 0xFF00FF00);
  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(source->Stretch(screen, 0, 0, 10, 10, 0, 0, 0, 1, 1, 0, 0, 0x20), 1);
  EXPECT_EQ(source->Stretch(screen, 0, 0, 10, 10, 0, 0, 1, -1, 1, 0, 0, 0), 1);
  EXPECT_EQ(source->Stretch(screen, 0, 0, 0, 10, 0, 0, 1, 1, 1, 0, 0, 0), 1);
  EXPECT_EQ(source->Blit(screen, 0, 0, 0, 0, -4, 4, 1, 0, 0, 0), 1);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(0, 0), 0u);

  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(source->Stretch(screen, -5, -7, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 1, 1, 1, 0, 0, 0x20), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  EXPECT_EQ(frame.At(0, 0), 0x00FF00u);
  EXPECT_EQ(frame.At(kWidth - 1, kHeight - 1), 0x00FF00u);
}

// What the screen shows is copied into a texture surface; opaque black
// arrives as transparent black.
TEST_F(BlitTest, TheBackBufferIsCopiedIntoTextureSurfaces) {
  cSurfaceImplementation* target = SolidSurface(16, 16, 0xFF0000FF, false);
  screen->BeginRendering(1, kBlack);
  PatternSurface(8, 8)->Blit(screen, 4, 4, 0, 0, 8, 8, 0, 0, 0, 0);
  EXPECT_EQ(screen->Blit(target, 2, 2, 0, 0, 14, 14, 0, 0, 0, 0), 1);
  EXPECT_EQ(screen->Blit(NewBitmap(8, 8, 32), 0, 0, 0, 0, 8, 8, 0, 0, 0, 0), 0);  // only texture surfaces
  screen->EndRendering();
  IDirect3DTexture8* texture = TextureOf(target);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto texel = [&](int x, int y) {
    return reinterpret_cast<const DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x];
  };
  EXPECT_EQ(texel(0, 0), 0xFF0000FFu);  // outside the rectangle
  EXPECT_EQ(texel(2, 2), 0x00000000u);  // black, now transparent
  EXPECT_EQ(texel(6, 6), Pattern(0, 0));
  EXPECT_EQ(texel(13, 13), Pattern(7, 7));
  EXPECT_EQ(texel(15, 15), 0x00000000u);
  texture->UnlockRect(0);
}

// The copy works from the screen's own device and clips to both surfaces.
TEST_F(BlitTest, TheBackBufferCopyClipsAndUsesTheSourceScreensDevice) {
  cSurfaceImplementation* target = NewTextureSurface(kTesselManagedTextureSurface, 8, 8);
  target->SetOpaque(1);
  screen->BeginRendering(1, RGB(255, 0, 0));
  EXPECT_EQ(screen->Blit(target, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0), 1);  // builds the texture
  cSurfaceImplementation* other = NewScreen();
  other->MakeCurrent();  // a current screen without a device
  EXPECT_EQ(screen->Blit(target, -4, 6, kWidth - 6, kHeight - 3, 20, 20, 0, 0, 0, 0), 1);
  EXPECT_EQ(screen->Blit(target, 100, 100, 0, 0, 20, 20, 0, 0, 0, 0), 1);  // wholly outside: nothing
  // A source corner that the clip would move past what an int holds: nothing.
  EXPECT_EQ(screen->Blit(target, -1000, 0, INT_MAX - 10, 0, 2000, 8, 0, 0, 0, 0), 1);
  screen->MakeCurrent();
  screen->EndRendering();
  IDirect3DTexture8* texture = TextureOf(target);
  ASSERT_NE(texture, nullptr);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  auto texel = [&](int x, int y) {
    return reinterpret_cast<const DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch)[x];
  };
  EXPECT_EQ(texel(0, 6) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(texel(1, 7) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ(texel(2, 6) & 0xFFFFFF, 0u);  // the screen ended at x + 6
  EXPECT_EQ(texel(0, 5) & 0xFFFFFF, 0u);
  EXPECT_EQ(texel(0, 0) & 0xFFFFFF, 0xFF0000u);
  texture->UnlockRect(0);
}

// A bitmap rectangle clipped at its left or top edge moves its position on
// by as much; moved past what an int holds, it is beyond any target.
TEST_F(BlitTest, BitmapPositionsMovedPastAnIntDrawNothing) {
  cSurfaceImplementation* bitmap = PatternBitmap(8, 8);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(screen->BlitFromBitmap(bitmap, INT_MAX, INT_MAX - 1, -4, -4, 8, 8, 1, 0, 0, 0), 1);
  EXPECT_EQ(screen->StretchFromBitmap(bitmap, INT_MAX, 0, 16, 16, -4, 0, 8, 8, 1, 0, 0, 0), 1);
  POINT hot{INT_MIN, INT_MIN};
  EXPECT_EQ(screen->BlitExFromBitmap(bitmap, 0, 0, 1, 1, -4, -4, 8, 8, &hot, 0, 1, 0, 0, 0), 1);
  screen->EndRendering();
  EXPECT_EQ(Frame().At(0, 0), 0u);
}

// A source rectangle whose far edge passes what an int holds lies beyond
// every texture: every form draws nothing and succeeds.
TEST_F(BlitTest, SourceRectanglesEndingPastAnIntDrawNothing) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(source->Blit(screen, 0, 0, INT_MAX - 4, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(source->Stretch(screen, 0, 0, 64, 64, INT_MAX - 4, 0, 8, 8, 1, 0, 0, 0x20), 1);
  EXPECT_EQ(source->Stretch(screen, 0, 0, 64, 64, 0, INT_MAX - 2, 8, 8, 1, 0, 0, 0x20), 1);
  EXPECT_EQ(
      source->BlitEx(screen, 0.0f, 0.0f, 2.0f, 2.0f, INT_MAX - 4, INT_MAX - 4, 16, 16, nullptr, 30.0f, 1, 0, 0, 0),
      1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 7) EXPECT_EQ(frame.At(x, y), 0u) << x << "," << y;
}

// A blit queued in the sprite batch draws the texture as it was blitted,
// even when the texture is mirrored before the batch reaches the device.
TEST_F(BlitTest, MirroringATextureLeavesBlitsQueuedFromItAlone) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  screen->BeginRendering(1, 0);
  EXPECT_EQ(source->Blit(screen, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(source->FlipVertical(0, 0, 16, 16), 1);
  EXPECT_EQ(source->Blit(screen, 16, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  EXPECT_EQ(frame.At(3, 0), Rgb(Pattern(3, 0)));
  EXPECT_EQ(frame.At(19, 0), Rgb(Pattern(3, 15)));
}

// Each texture drawn from is held until the outermost end of the frame,
// unless the blit asks otherwise.
TEST_F(BlitTest, DrawnTexturesAreHeldUntilTheFrameEnds) {
  cSurfaceImplementation* source = PatternSurface(8, 8);
  IDirect3DTexture8* texture = TextureOf(source);
  const ULONG base = References(texture);
  screen->BeginRendering(1, kBlack);
  source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0);
  screen->FlushSpriteBatch(1);  // the sprite's own references go with its batch
  EXPECT_EQ(References(texture), base + 1);
  source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0x10);
  source->Stretch(screen, 0, 0, 16, 16, 0, 0, 8, 8, 1, 0, 0, 0x10);
  screen->FlushSpriteBatch(1);
  EXPECT_EQ(References(texture), base + 1);
  screen->EndRendering();
  EXPECT_EQ(References(texture), base);
}

// However often a frame changes between textures and comes back to them,
// each is held once, through nested frames, until the outermost end; the
// counts cross the frame list's first table, so some are held while it
// grows.
TEST_F(BlitTest, TexturesChangedBetweenAreHeldOncePerFrame) {
  const int kCounts[] = {3, 70, 300};
  for (int count : kCounts) {
    SCOPED_TRACE(count);
    std::vector<cSurfaceImplementation*> sources;
    std::vector<ULONG> base;
    for (int i = 0; i < count; ++i) {
      sources.push_back(SolidSurface(2, 2, 0xFF000000u | DWORD(i * 40503u & 0xFFFFFF)));
      base.push_back(References(TextureOf(sources.back())));
    }
    screen->BeginRendering(1, kBlack);
    screen->BeginRendering(0, 0);
    // Round-robin three times over, then back and forth between two.
    for (int pass = 0; pass < 3; ++pass)
      for (int i = 0; i < count; ++i) sources[i]->Blit(screen, (i % 40) * 2, (i / 40) * 2, 0, 0, 2, 2, 1, 0, 0, 0);
    for (int k = 0; k < 10; ++k) sources[k % 2]->Blit(screen, 0, 100, 0, 0, 2, 2, 1, 0, 0, 0);
    screen->EndRendering();
    screen->FlushSpriteBatch(1);  // the sprite's own references go with its batch
    int wrong = 0;
    for (int i = 0; i < count; ++i) wrong += References(TextureOf(sources[i])) != base[i] + 1;
    EXPECT_EQ(wrong, 0) << "textures not held exactly once inside the frame";
    screen->EndRendering();
    wrong = 0;
    for (int i = 0; i < count; ++i) wrong += References(TextureOf(sources[i])) != base[i];
    EXPECT_EQ(wrong, 0) << "textures still held after the frame";
    testing_support::Pixels frame = Frame();
    wrong = 0;
    for (int i = 0; i < count && i < 40 * 50; ++i)
      wrong += frame.At((i % 40) * 2 + 1, (i / 40) * 2 + 1) != DWORD(i * 40503u & 0xFFFFFF);
    EXPECT_EQ(wrong, 0) << "blits not drawn with their own texture";
    for (cSurfaceImplementation* s : sources) Destroy(s);
  }
}

TEST_F(BlitTest, BitmapsAreConvertedAndDrawnOnce) {
  cSurfaceImplementation* bitmap = PatternBitmap(32, 32);
  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(screen->BlitFromBitmap(bitmap, 5, 6, 2, 3, 10, 10, 0, 0, 0, 0), 1);
  EXPECT_EQ(screen->StretchFromBitmap(bitmap, 40, 0, 20, 20, 0, 0, 10, 10, 1, 0, 0, 0), 1);
  // Parts of the rectangle outside the bitmap are not drawn; the rest keeps its place.
  EXPECT_EQ(screen->BlitFromBitmap(bitmap, 80, 10, -4, -2, 10, 10, 0, 0, 0, 0), 1);
  // A transparent colour converts nothing and succeeds.
  EXPECT_EQ(screen->BlitFromBitmap(bitmap, 0, 0, 0, 0, 10, 10, 1, kTesselEffectExplicitColor, 0x00FFFFFF, 0), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(5, 6), Rgb(Pattern(2, 3)));
  EXPECT_EQ(frame.At(14, 15), Rgb(Pattern(11, 12)));
  EXPECT_EQ(frame.At(15, 6), 0u);
  EXPECT_EQ(frame.At(41, 1), Rgb(Pattern(0, 0)));
  EXPECT_EQ(frame.At(59, 19), Rgb(Pattern(9, 9)));
  EXPECT_EQ(frame.At(83, 11), 0u);
  EXPECT_EQ(frame.At(84, 12), Rgb(Pattern(0, 0)));
  EXPECT_EQ(frame.At(89, 19), Rgb(Pattern(5, 7)));
  EXPECT_EQ(frame.At(90, 19), 0u);
}

// Without a frame or a render texture open the screen cannot draw.
TEST_F(BlitTest, NothingIsDrawnOutsideAFrame) {
  cSurfaceImplementation* source = PatternSurface(8, 8);
  EXPECT_EQ(source->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0), 0);
  EXPECT_EQ(screen->BlitFromBitmap(PatternBitmap(4, 4), 0, 0, 0, 0, 4, 4, 1, 0, 0, 0), 0);
  EXPECT_EQ(NewTextureSurface(kTesselManagedTextureSurface, 8, 8)->Blit(screen, 0, 0, 0, 0, 8, 8, 1, 0, 0, 0), 0);
  EXPECT_EQ(source->BlitVariant(0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(screen->StretchVariant(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0);
  // Stretching onto a surface no device draws into fails.
  EXPECT_EQ(source->Stretch(NewBitmap(8, 8, 32), 0, 0, 8, 8, 0, 0, 8, 8, 1, 0, 0, 0), 0);
}

}  // namespace

namespace {

// A blit onto a surface no device draws into reads the texture back into
// its memory: from a texture surface, a render texture and the screen's
// render texture, onto a memory surface and onto another texture surface.
TEST_F(BlitTest, SurfacesNoDeviceDrawsIntoAreReadBackInto) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  cSurfaceImplementation* rt = NewRenderTexture(16, 16);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0), 1);
  struct {
    const char* name;
    cSurfaceImplementation* destination;
  } destinations[] = {{"memory", NewBitmap(20, 20, 32)},
                      {"texture surface", NewTextureSurface(kTesselManagedTextureSurface, 20, 20)}};
  for (const auto& d : destinations) {
    EXPECT_EQ(source->Blit(d.destination, 2, 3, 1, 1, 8, 8, 1, 0, 0, 0), 1) << d.name;
    EXPECT_EQ(rt->Blit(d.destination, 10, 10, 4, 4, 10, 10, 1, 0, 0, 0), 1) << d.name;
    EXPECT_EQ(d.destination->GetPixel(2, 3), AsWindows(Pattern(1, 1))) << d.name;
    EXPECT_EQ(d.destination->GetPixel(9, 9), AsWindows(Pattern(8, 7))) << d.name;
    EXPECT_EQ(d.destination->GetPixel(10, 10), AsWindows(Pattern(4, 4))) << d.name;
    EXPECT_EQ(d.destination->GetPixel(19, 19), AsWindows(Pattern(13, 13))) << d.name;
    EXPECT_EQ(d.destination->GetPixel(1, 3), 0u) << d.name;
  }
  // The screen's pixels are the render texture's being drawn into; sprites
  // queued for it arrive before it is read.
  cSurfaceImplementation* memory = NewBitmap(16, 16, 32);
  rt->BeginRendering(1, 0xFF000000);
  EXPECT_EQ(source->Blit(rt, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(screen->Blit(memory, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0), 1);
  rt->EndRendering();
  EXPECT_EQ(memory->GetPixel(5, 6), AsWindows(Pattern(5, 6)));
}

// What the readback writes into a texture surface's pixels is what the
// surface draws from then on, in either pool; outside the rectangle it
// keeps its own pixels.
TEST_F(BlitTest, ATextureSurfaceReadBackIntoDrawsWhatWasWritten) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  const UINT types[] = {kTesselManagedTextureSurface, kTesselUnmanagedTextureSurface};
  for (UINT type : types) {
    cSurfaceImplementation* target = NewTextureSurface(type, 32, 32);
    target->SetOpaque(1);
    target->Fill(0, 0, 32, 32, RGB(0, 0, 255));
    ASSERT_EQ(target->LoadFromBitmap(target), 1) << type;
    EXPECT_EQ(source->Blit(target, 4, 6, 2, 3, 8, 8, 1, 0, 0, 0), 1) << type;
    screen->BeginRendering(1, kBlack);
    EXPECT_EQ(target->Blit(screen, 10, 10, 0, 0, 32, 32, 1, 0, 0, 0), 1) << type;
    screen->EndRendering();
    testing_support::Pixels frame = Frame();
    ASSERT_FALSE(frame.empty());
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(frame.At(14 + x, 16 + y), Rgb(Pattern(2 + x, 3 + y))) << type << ": " << x << "," << y;
    EXPECT_EQ(frame.At(13, 16), 0x0000FFu) << type;
    EXPECT_EQ(frame.At(22, 24), 0x0000FFu) << type;
    EXPECT_EQ(frame.At(41, 41), 0x0000FFu) << type;
  }
}

// The texture is made anew from the pixels: a blit queued from the old one
// and a surface sharing it keep the old picture, and a copy of the screen
// into the surface or a mirror of it lands on the new one.
TEST_F(BlitTest, ATextureBehindItsPixelsIsMadeAnewBeforeItsNextUse) {
  cSurfaceImplementation* source = PatternSurface(16, 16);
  cSurfaceImplementation* target = NewTextureSurface(kTesselManagedTextureSurface, 16, 16);
  target->SetOpaque(1);
  target->Fill(0, 0, 16, 16, RGB(0, 0, 255));
  ASSERT_EQ(target->LoadFromBitmap(target), 1);
  cSurfaceImplementation* sibling = Keep(target->NewInstance(16, 16));
  ASSERT_NE(sibling, nullptr);

  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(target->Blit(screen, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(source->Blit(target, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(target->Blit(screen, 16, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(sibling->Blit(screen, 32, 0, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  screen->EndRendering();
  testing_support::Pixels frame = Frame();
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(3, 5), 0x0000FFu);
  EXPECT_EQ(frame.At(19, 5), Rgb(Pattern(3, 5)));
  EXPECT_EQ(frame.At(35, 5), 0x0000FFu);

  // Written again, then mirrored: the mirror turns the new picture.
  cSurfaceImplementation* red = SolidSurface(4, 16, 0xFFFF0000);
  EXPECT_EQ(red->Blit(target, 0, 0, 0, 0, 4, 16, 1, 0, 0, 0), 1);
  EXPECT_EQ(target->FlipHorizontal(0, 0, 16, 16), 1);
  screen->BeginRendering(1, kBlack);
  EXPECT_EQ(target->Blit(screen, 50, 50, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  screen->EndRendering();
  frame = Frame();
  EXPECT_EQ(frame.At(50 + 15, 50 + 3), 0xFF0000u);
  EXPECT_EQ(frame.At(50 + 1, 50 + 3), Rgb(Pattern(14, 3)));

  // Written once more, then the screen copied into its top row: both show.
  EXPECT_EQ(red->Blit(target, 6, 8, 0, 0, 2, 2, 1, 0, 0, 0), 1);
  screen->BeginRendering(1, RGB(0, 255, 0));
  EXPECT_EQ(screen->Blit(target, 0, 0, 0, 0, 16, 1, 0, 0, 0, 0), 1);
  EXPECT_EQ(target->Blit(screen, 80, 50, 0, 0, 16, 16, 1, 0, 0, 0), 1);
  screen->EndRendering();
  frame = Frame();
  EXPECT_EQ(frame.At(80 + 9, 50), 0x00FF00u);
  EXPECT_EQ(frame.At(80 + 6, 50 + 8), 0xFF0000u);
  EXPECT_EQ(frame.At(80 + 9, 50 + 3), Rgb(Pattern(9, 3)));
}

}  // namespace
