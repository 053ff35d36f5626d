// Reading textures back into host memory surfaces through a real device:
// every format into every depth, clipping against the source, the texture's
// own size and the destination, and every failure giving back what it took.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <thread>
#include <vector>

#include "blit/readback.h"
#include "testkit/readback_reference.h"
#include "screen/screen_surface.h"
#include "support/core_screen.h"
#include "tessel/memory.h"

#include "testkit/controls.h"

namespace {

using namespace readback_reference;

// A COLORREF keeps red in its low byte, so this is red 0xEF, green 0xCD and blue 0xAB, and a
// 32-bit pixel holds it as 0x00EFCDAB. The three channels differ, so swapping red and blue changes
// the expected pixels.
const COLORREF kTransparent = 0x00ABCDEF;

// Fixture that owns what a test makes. The helpers enter each texture and bitmap in a list as soon
// as it exists, so a test can stop at a failed ASSERT without releasing anything itself. The
// checks read the bitmap's host memory directly rather than through the device.
class ReadBack : public ::testing::Test {
 protected:
  void SetUp() override {
#if TESSEL_TEST_CONTROLS
    // Comes before the device is made, so that faults or call counts left by an earlier test
    // cannot disturb its creation.
    d3d8ctl::ResetAll();
#endif
    ASSERT_TRUE(core.Make());
    // A fatal failure here skips the test body, but TearDown still runs, so TearDown has to cope
    // with a core that was only partly made.
    screen = core.screen;
    device = core.Device();
  }
  void TearDown() override {
    // Textures and bitmaps go before the core, and the count of live device objects comes last. A
    // texture still held at that point would be reported as a leak although the test itself was
    // right.
    for (IDirect3DTexture8* t : textures) t->Release();
    for (cSurfaceImplementation* s : bitmaps) s->Delete();
    core.Destroy();
    screen = nullptr;
    testing_support::ExpectNoLiveDeviceObjects();
#if TESSEL_TEST_CONTROLS
    d3d8ctl::ResetAll();
#endif
  }

  // A managed texture filled texel by texel; released by the fixture.
  IDirect3DTexture8* NewTexture(int width, int height, D3DFORMAT format,
                                const std::function<uint32_t(int, int)>& texel) {
    IDirect3DTexture8* texture = nullptr;
    if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_MANAGED, &texture))) return nullptr;
    // Listed before the lock, so that a texture whose LockRect fails is still released in TearDown
    // although the caller gets null.
    textures.push_back(texture);
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, 0))) return nullptr;
    const int bytes = TexelBytes(format);
    // Rows are stepped by the pitch the lock reports, which may be wider than width * bytes;
    // texels are stored at their own size of 2, 3 or 4 bytes.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        Store(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * bytes, bytes, texel(x, y));
    texture->UnlockRect(0);
    return texture;
  }

  // A zero-filled host memory surface; its alpha plane, if any, holds 0x33.
  cSurfaceImplementation* NewBitmap(int width, int height, int depth, bool plane = false) {
    cSurfaceImplementation* s = TesselCreateMemorySurface(width, height, depth, plane ? 1 : 0);
    if (s == nullptr) return nullptr;
    bitmaps.push_back(s);
    // 0x33 is neither 0 nor 255, so an alpha byte that was left alone can be told from one written
    // as fully transparent or opaque.
    if (plane) memset(s->mAlpha, 0x33, size_t(s->mAlphaPitch) * height);
    // Without an alpha plane, a fully transparent texel is expected to land as this colour, so
    // ExpectedPixel must be given the same constant.
    s->SetTransparentColor(kTransparent);
    return s;
  }

  // Reads one pixel at the surface's present depth, with no bounds check. The depth must therefore
  // be one the buffer was made for: a test that changes it has to set it back before looking.
  static uint32_t PixelAt(cSurfaceImplementation* s, int x, int y) {
    const int bytes = PixelBytes(s->mDepth);
    return Load(s->mPixels + y * s->mPitch + x * bytes, bytes);
  }
  static BYTE AlphaAt(cSurfaceImplementation* s, int x, int y) { return s->mAlpha[y * s->mAlphaPitch + x]; }

  // Counts the pixels that differ from `expected` (which answers the pixel,
  // or -1 for untouched) and reports the first few.
  static int Mismatches(cSurfaceImplementation* s, const std::function<long long(int, int)>& expected) {
    int wrong = 0;
    for (int y = 0; y < s->mHeight; ++y)
      for (int x = 0; x < s->mWidth; ++x) {
        const long long want = expected(x, y);
        // Untouched means 0 here because NewBitmap's surfaces start zero-filled. The check holds
        // only for a bitmap that has not been blitted to before.
        const uint32_t pixel = PixelAt(s, x, y), wantPixel = want < 0 ? 0 : uint32_t(want);
        // The count goes on past five while the messages stop, so a wholly wrong surface does not
        // flood the log and the total stays right.
        if (pixel != wantPixel && ++wrong <= 5)
          ADD_FAILURE() << "at (" << x << ", " << y << "): " << Hex(pixel) << ", expected " << Hex(wantPixel);
      }
    return wrong;
  }

  testing_support::CoreScreen core;
  // Both pointers are borrowed from core, which SetUp fills; a test that deletes the screen must
  // clear core.screen as well.
  cD3DScreenSurface* screen = nullptr;
  IDirect3DDevice8* device = nullptr;
  std::vector<IDirect3DTexture8*> textures;
  std::vector<cSurfaceImplementation*> bitmaps;
};

// Texels that vary every channel, with fully transparent ones among them.
uint32_t MixedTexel(int x, int y) {
  // The position is numbered row by row for a 16-wide texture, so no two texels share a number;
  // the multiply and shift then spread that number over all the channels.
  uint32_t h = uint32_t(y * 16 + x + 1) * 2654435761u;
  h ^= h >> 15;
  // Clears the top byte, which is alpha in A8R8G8B8, and bit 15, which is alpha in A1R5G5B5. One
  // pattern thus gives transparent texels in both formats, for instance at (0, 0), (5, 0) and (4,
  // 1).
  return (x + y) % 5 == 0 ? h & 0x00FFFFFF & ~0x8000u : h;
}

TEST_F(ReadBack, EveryFormatIntoEveryDepthWithAndWithoutAlphaPlane) {
  const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,
                               D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_R8G8B8};
  for (D3DFORMAT format : formats) {
#if defined(_WIN32)
    // Wine's Direct3D 8 offers no R8G8B8 textures; the Linux build covers it.
    if (format == D3DFMT_R8G8B8) continue;
#endif
    SCOPED_TRACE(FormatName(format));
    // Cuts the 32-bit pattern to the bits a texel of this format stores. The reference must decode
    // the same masked value, or it would see bits the texture never held.
    const uint32_t mask = TexelBytes(format) == 2 ? 0xFFFF : TexelBytes(format) == 3 ? 0xFFFFFF : ~0u;
    IDirect3DTexture8* texture = NewTexture(16, 8, format, [&](int x, int y) { return MixedTexel(x, y) & mask; });
    ASSERT_NE(texture, nullptr);
    for (int depth : {15, 16, 24, 32}) {
      for (bool plane : {false, true}) {
        SCOPED_TRACE(std::to_string(depth) + (plane ? " bits, alpha plane" : " bits"));
        cSurfaceImplementation* bitmap = NewBitmap(24, 12, depth, plane);
        ASSERT_NE(bitmap, nullptr);
        // The 16 x 8 texture lands at (4, 2) of a 24 x 12 surface, covering x 4 to 19 and y 2 to
        // 9. That leaves a border on all four sides where a stray write shows.
        EXPECT_EQ(ReadBackBlit(bitmap, 4, 2, texture, 16, 8, 0, 0, 16, 8), 1);
        auto inside = [](int x, int y) { return x >= 4 && x < 20 && y >= 2 && y < 10; };
        EXPECT_EQ(Mismatches(bitmap,
                             [&](int x, int y) -> long long {
                               if (!inside(x, y)) return -1;
                               return ExpectedPixel(format, depth, MixedTexel(x - 4, y - 2) & mask, plane,
                                                    kTransparent);
                             }),
                  0);
        if (!plane) continue;
        int wrongAlpha = 0;
        for (int y = 0; y < 12; ++y)
          for (int x = 0; x < 24; ++x) {
            // The plane takes the texel's own decoded alpha inside the rectangle and keeps the
            // 0x33 fill outside it.
            const BYTE want = inside(x, y) ? BYTE(Decode(format, MixedTexel(x - 4, y - 2) & mask).a) : 0x33;
            if (AlphaAt(bitmap, x, y) != want) ++wrongAlpha;
          }
        EXPECT_EQ(wrongAlpha, 0);
        EXPECT_EQ(bitmap->mLockCount, 0);
      }
    }
  }
}

// The answer 1 tells that a rectangle was left after clipping, not that pixels were converted:
// A4R4G4B4 has no converter, so both the pixels and the alpha plane keep their fill.
TEST_F(ReadBack, OtherFormatsLeaveTheDestinationAndAnswer1) {
  IDirect3DTexture8* texture = NewTexture(8, 8, D3DFMT_A4R4G4B4, [](int, int) { return 0xFFFFu; });
  ASSERT_NE(texture, nullptr);
  cSurfaceImplementation* bitmap = NewBitmap(8, 8, 32, true);
  EXPECT_EQ(ReadBackBlit(bitmap, 0, 0, texture, 8, 8, 0, 0, 8, 8), 1);
  EXPECT_EQ(Mismatches(bitmap, [](int, int) { return -1; }), 0);
  EXPECT_EQ(AlphaAt(bitmap, 3, 3), 0x33);
}

// A texel that names its own position: blue x, green y.
uint32_t PositionTexel(int x, int y) { return 0xFF800000u | uint32_t(y) << 8 | uint32_t(x); }

// One row of the clipping table. The written rectangle excludes its right and bottom edges, and
// the source texel for (x, y) in it is from + (x, y) - written's top-left.
struct ClipCase {
  const char* what;
  RECT clip;  // set through SetClipRect, or stored as it is when `raw`
  bool raw;
  int sourceWidth, sourceHeight;  // the source surface's size; the texture is 64 x 16
  int x, y, sourceX, sourceY, width, height;
  int result;
  RECT written;  // on the destination; empty when nothing is written
  POINT from;    // the source texel that lands on written's top-left corner
};

// Whatever is cut from the left or top must move source and destination together. Source x -10
// with width 50 to x 100 loses ten columns, so texel 0 lands at 110 and the run ends at 150. A
// clip starting at 20 under a blit to x 0 makes texel 20 land at 20. The INT_MAX and INT_MIN rows
// have sums such as x + width that do not fit an int, and must still answer 0.
TEST_F(ReadBack, ClipsAgainstSourceTextureAndDestination) {
  const ClipCase cases[] = {
      {"source x -10, width 50 of 64, to x 100",
       {0, 0, 200, 40},
       false,
       64,
       16,
       100,
       5,
       -10,
       0,
       50,
       10,
       1,
       {110, 5, 150, 15},
       {0, 0}},
      {"source y -3", {0, 0, 200, 40}, false, 64, 16, 0, 0, 0, -3, 8, 10, 1, {0, 3, 8, 10}, {0, 0}},
      {"reaching beyond the source",
       {0, 0, 200, 40},
       false,
       64,
       16,
       0,
       0,
       50,
       10,
       30,
       30,
       1,
       {0, 0, 14, 6},
       {50, 10}},
      {"clip left 20, blit to x 0",
       {20, 0, 200, 40},
       false,
       64,
       16,
       0,
       0,
       0,
       0,
       64,
       16,
       1,
       {20, 0, 64, 16},
       {20, 0}},
      {"clip on every side", {10, 4, 30, 9}, false, 64, 16, 5, 2, 0, 0, 64, 16, 1, {10, 4, 30, 9}, {5, 2}},
      {"partly off the surface's top-left",
       {0, 0, 200, 40},
       false,
       64,
       16,
       -5,
       -2,
       0,
       0,
       20,
       6,
       1,
       {0, 0, 15, 4},
       {5, 2}},
      {"partly off the surface's bottom-right",
       {0, 0, 200, 40},
       false,
       64,
       16,
       190,
       36,
       0,
       0,
       20,
       10,
       1,
       {190, 36, 200, 40},
       {0, 0}},
      {"a source larger than its texture",
       {0, 0, 200, 40},
       false,
       128,
       32,
       0,
       0,
       0,
       0,
       128,
       32,
       1,
       {0, 0, 64, 16},
       {0, 0}},
      {"a source rectangle wholly beyond the texture",
       {0, 0, 200, 40},
       false,
       128,
       32,
       0,
       0,
       70,
       0,
       20,
       10,
       0,
       {0, 0, 0, 0},
       {0, 0}},
      {"a clipping rectangle reaching beyond the buffer",
       {-8, -8, 260, 60},
       true,
       64,
       16,
       -4,
       -3,
       0,
       0,
       64,
       16,
       1,
       {0, 0, 60, 13},
       {4, 3}},
      {"the same at the far corner",
       {-8, -8, 260, 60},
       true,
       64,
       16,
       190,
       35,
       0,
       0,
       64,
       16,
       1,
       {190, 35, 200, 40},
       {0, 0}},
      {"wholly right of the clipping rectangle",
       {0, 0, 100, 40},
       false,
       64,
       16,
       100,
       0,
       0,
       0,
       10,
       10,
       0,
       {0, 0, 0, 0},
       {0, 0}},
      {"wholly above the clipping rectangle",
       {0, 10, 200, 40},
       false,
       64,
       16,
       0,
       0,
       0,
       0,
       10,
       10,
       0,
       {0, 0, 0, 0},
       {0, 0}},
      {"wholly beyond the source", {0, 0, 200, 40}, false, 64, 16, 0, 0, 64, 0, 10, 10, 0, {0, 0, 0, 0}, {0, 0}},
      {"zero width", {0, 0, 200, 40}, false, 64, 16, 0, 0, 0, 0, 0, 10, 0, {0, 0, 0, 0}, {0, 0}},
      {"negative height", {0, 0, 200, 40}, false, 64, 16, 0, 0, 0, 0, 10, -4, 0, {0, 0, 0, 0}, {0, 0}},
      {"an empty source surface", {0, 0, 200, 40}, false, 0, 16, 0, 0, 0, 0, 10, 10, 0, {0, 0, 0, 0}, {0, 0}},
      {"extreme position and size",
       {0, 0, 200, 40},
       false,
       64,
       16,
       INT_MAX - 4,
       0,
       0,
       0,
       INT_MAX,
       10,
       0,
       {0, 0, 0, 0},
       {0, 0}},
      {"extreme source position",
       {0, 0, 200, 40},
       false,
       64,
       16,
       INT_MIN + 4,
       0,
       INT_MIN,
       0,
       INT_MAX,
       10,
       0,
       {0, 0, 0, 0},
       {0, 0}},
  };
  IDirect3DTexture8* texture = NewTexture(64, 16, D3DFMT_A8R8G8B8, PositionTexel);
  ASSERT_NE(texture, nullptr);
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh bitmap for each case, since the mismatch check takes 0 as untouched and the clip of
    // the last case must not carry over.
    cSurfaceImplementation* bitmap = NewBitmap(200, 40, 32);
    ASSERT_NE(bitmap, nullptr);
    // Stored directly, the rectangle reaches the blit exactly as written in the table, here from
    // -8 to 260 on a surface 200 wide, so the blit has to bound it by the buffer itself.
    if (c.raw)
      bitmap->mClip = c.clip;
    else
      bitmap->SetClipRect(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    EXPECT_EQ(ReadBackBlit(bitmap, c.x, c.y, texture, c.sourceWidth, c.sourceHeight, c.sourceX, c.sourceY, c.width,
                           c.height),
              c.result);
    const RECT& w = c.written;
    EXPECT_EQ(Mismatches(bitmap,
                         [&](int x, int y) -> long long {
                           if (x < w.left || x >= w.right || y < w.top || y >= w.bottom) return -1;
                           // The top byte is dropped because the 32-bit pixel carries no alpha.
                           // PositionTexel's red of 0x80 keeps each expected pixel non-zero, so
                           // even texel (0, 0), which lands as 0x800000, differs from an untouched
                           // pixel.
                           return PositionTexel(c.from.x + x - w.left, c.from.y + y - w.top) & 0x00FFFFFF;
                         }),
              0);
    EXPECT_EQ(bitmap->mLockCount, 0);
  }
}

// A render texture is read from its default-pool level, which may be
// smaller than the surface the blit names.
TEST_F(ReadBack, ReadsARenderTargetTextureWithinItsLevel) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(32, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &texture),
            D3D_OK);
  // Handed to the fixture at once, so the asserts that follow may stop the test without leaking
  // it.
  textures.push_back(texture);
  IDirect3DSurface8* level = nullptr;
  IDirect3DSurface8* backBuffer = nullptr;
  IDirect3DSurface8* depthBuffer = nullptr;
  ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
  ASSERT_EQ(device->GetRenderTarget(&backBuffer), D3D_OK);
  // Not asserted, because a device may have no depth buffer. The pointer then stays null, which
  // SetRenderTarget accepts and the release below checks for.
  device->GetDepthStencilSurface(&depthBuffer);
  ASSERT_EQ(device->SetRenderTarget(level, nullptr), D3D_OK);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.f, 0);
  // The old target goes back before the blit, so the level is no longer being rendered to when it
  // is read. The getters each added a reference, hence the three releases.
  device->SetRenderTarget(backBuffer, depthBuffer);
  level->Release();
  backBuffer->Release();
  if (depthBuffer != nullptr) depthBuffer->Release();

  cSurfaceImplementation* bitmap = NewBitmap(80, 20, 24, true);
  // The blit names a 64 x 32 source but the level is 32 x 16, so only x 2 to 33 and y 1 to 16 are
  // written, although the bitmap has room for more.
  EXPECT_EQ(ReadBackBlit(bitmap, 2, 1, texture, 64, 32, 0, 0, 64, 32), 1);
  EXPECT_EQ(
      Mismatches(bitmap,
                 [](int x, int y) -> long long { return x >= 2 && x < 34 && y >= 1 && y < 17 ? 0x336699 : -1; }),
      0);
  // X8R8G8B8 has no alpha, so the plane is filled as opaque. The first two points are opposite
  // corners of the written rectangle, the third lies one pixel past its right edge.
  EXPECT_EQ(AlphaAt(bitmap, 2, 1), 255);
  EXPECT_EQ(AlphaAt(bitmap, 33, 16), 255);
  EXPECT_EQ(AlphaAt(bitmap, 34, 16), 0x33);
}

// A buffer made for 16-bit rows cannot take 32-bit pixels once the depth
// changed: nothing is written.
TEST_F(ReadBack, ADepthTheBufferCannotHoldWritesNothing) {
  IDirect3DTexture8* texture = NewTexture(20, 10, D3DFMT_X8R8G8B8, PositionTexel);
  ASSERT_NE(texture, nullptr);
  cSurfaceImplementation* bitmap = NewBitmap(20, 10, 16);
  bitmap->SetDepth(32);
  EXPECT_EQ(ReadBackBlit(bitmap, 0, 0, texture, 20, 10, 0, 0, 20, 10), 0);
  // Back to the depth the buffer was made for, so that PixelAt steps by two bytes and stays within
  // the rows.
  bitmap->SetDepth(16);
  EXPECT_EQ(Mismatches(bitmap, [](int, int) { return -1; }), 0);
}

// An alpha plane narrower than the surface (its pitch holds fewer pixels)
// bounds what is read back: nothing is written past the plane's rows.
TEST_F(ReadBack, AnAlphaPlaneNarrowerThanTheSurfaceBoundsTheRectangle) {
  IDirect3DTexture8* texture = NewTexture(16, 4, D3DFMT_A8R8G8B8, PositionTexel);
  ASSERT_NE(texture, nullptr);
  cSurfaceImplementation* bitmap = NewBitmap(16, 4, 32, true);
  ASSERT_NE(bitmap->mAlpha, nullptr);
  // Eight bytes for each of four rows, half the surface's width. The blit must cut its rectangle
  // to 8 x 4, for the pixels as well as the alpha.
  std::vector<BYTE> plane(8 * 4, 0x11);
  BYTE* const own = bitmap->mAlpha;
  const int ownPitch = bitmap->mAlphaPitch;
  bitmap->mAlpha = plane.data();
  bitmap->mAlphaPitch = 8;
  EXPECT_EQ(ReadBackBlit(bitmap, 0, 0, texture, 16, 4, 0, 0, 16, 4), 1);
  // The surface gets its own plane back before TearDown deletes it; the vector's memory is gone by
  // then.
  bitmap->mAlpha = own;
  bitmap->mAlphaPitch = ownPitch;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(plane[y * 8 + x], PositionTexel(x, y) >> 24) << x << "," << y;
  EXPECT_EQ(Mismatches(bitmap,
                       [](int x, int y) -> long long {
                         return x < 8 ? static_cast<long long>(PositionTexel(x, y) & 0x00FFFFFF) : -1;
                       }),
            0);
}

TEST_F(ReadBack, WithoutScreenTextureOrDestinationAnswers0) {
  IDirect3DTexture8* texture = NewTexture(8, 8, D3DFMT_X8R8G8B8, PositionTexel);
  ASSERT_NE(texture, nullptr);
  cSurfaceImplementation* bitmap = NewBitmap(8, 8, 32);
  int onOtherThread = -1;
  // The current screen belongs to a thread, so a new thread has none and gets 0 for arguments that
  // are otherwise valid. The join comes before the result is read.
  std::thread([&] { onOtherThread = ReadBackBlit(bitmap, 0, 0, texture, 8, 8, 0, 0, 8, 8); }).join();
  EXPECT_EQ(onOtherThread, 0);
  EXPECT_EQ(ReadBackBlit(bitmap, 0, 0, nullptr, 8, 8, 0, 0, 8, 8), 0);
  EXPECT_EQ(ReadBackBlit(nullptr, 0, 0, texture, 8, 8, 0, 0, 8, 8), 0);
  screen->Delete();  // the thread keeps no current screen
  // Both pointers are cleared so that core.Destroy in TearDown does not meet a screen that is
  // already deleted.
  core.screen = screen = nullptr;
  EXPECT_EQ(ReadBackBlit(bitmap, 0, 0, texture, 8, 8, 0, 0, 8, 8), 0);
  EXPECT_EQ(Mismatches(bitmap, [](int, int) { return -1; }), 0);
}

#if TESSEL_TEST_CONTROLS
// Needs the software runtime's fault injection and object counts.
TEST_F(ReadBack, EachFailureGivesBackWhatItObtainedOnTheSoftwareRuntime) {
  IDirect3DTexture8* texture = NewTexture(16, 8, D3DFMT_A8R8G8B8, PositionTexel);
  ASSERT_NE(texture, nullptr);
  // Each entry is a device call the blit depends on; failing them one at a time stops it at a
  // different stage, with a different set of objects to give back.
  const char* methods[] = {"IDirect3DTexture8::GetLevelDesc", "IDirect3DDevice8::CreateImageSurface",
                           "IDirect3DTexture8::GetSurfaceLevel", "IDirect3DDevice8::CopyRects",
                           "IDirect3DSurface8::LockRect"};
  for (const char* method : methods) {
    SCOPED_TRACE(method);
    cSurfaceImplementation* bitmap = NewBitmap(16, 8, 32, true);
    // Counted after the texture exists and just before the blit, so any difference afterwards is
    // an image or level surface the blit kept.
    const int surfaces = d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Surface);
    d3d8ctl::EnableCallLog(true);
    d3d8ctl::ClearCallLog();
    d3d8ctl::FailCall(method, 1, D3DERR_INVALIDCALL);
    EXPECT_EQ(ReadBackBlit(bitmap, 0, 0, texture, 16, 8, 0, 0, 16, 8), 0);
    d3d8ctl::ClearFaults();
    EXPECT_EQ(Mismatches(bitmap, [](int, int) { return -1; }), 0);
    EXPECT_EQ(AlphaAt(bitmap, 0, 0), 0x33);
    EXPECT_EQ(bitmap->mLockCount, 0);
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Surface), surfaces);
    // The image is unlocked only once it was locked.
    EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DSurface8::UnlockRect"), 0u);
    // Shows that the blit really reached the failing call, and did not try it again.
    EXPECT_EQ(d3d8ctl::CountCalls(method), 1u);
  }
}

TEST_F(ReadBack, ARectangleOutsideTheClipTouchesNeitherDeviceNorBufferOnTheSoftwareRuntime) {
  IDirect3DTexture8* texture = NewTexture(16, 8, D3DFMT_A8R8G8B8, PositionTexel);
  ASSERT_NE(texture, nullptr);
  cSurfaceImplementation* bitmap = NewBitmap(16, 8, 32);
  bitmap->SetClipRect(0, 0, 8, 8);
  d3d8ctl::EnableCallLog(true);
  // The clip ends before x 8, so a blit starting at 8 has nothing left, and it must find that out
  // before it makes an image.
  EXPECT_EQ(ReadBackBlit(bitmap, 8, 0, texture, 16, 8, 0, 0, 16, 8), 0);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::CreateImageSurface"), 0u);
  // A copy that succeeds makes and gives back one image, and unlocks it.
  EXPECT_EQ(ReadBackBlit(bitmap, 0, 0, texture, 16, 8, 0, 0, 16, 8), 1);
  // The log is not cleared between the two blits, so one creation in total also confirms that the
  // first made none.
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::CreateImageSurface"), 1u);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DSurface8::UnlockRect"), 1u);
  EXPECT_EQ(bitmap->mLockCount, 0);
}
#endif

}  // namespace
