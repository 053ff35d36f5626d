// Host bitmaps converted on a real device: the format per screen depth, the
// pools, the texels read back through the public API, clipping, 8-bit
// sources and the failures that must leave nothing behind.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module/registry.h"
#include "screen/screen_surface.h"
#include "support/core_screen.h"
#include "testkit/frame_readback.h"
#include "tessel/memory.h"
#include "tessel/services.h"
#include "texture/convert.h"

#include "testkit/controls.h"

namespace {

// Level 0 of a texture as raw texels, whatever its pool: a managed texture
// is locked, a default-pool one copied into a lockable image surface first.
struct Level {
  // Zeroed at the start, so a query that fails leaves zero sizes and format rather than stray
  // values.
  D3DSURFACE_DESC desc{};
  // Whole rows as the lock gave them, padding included, so a texel is found through pitch and not
  // through the width. It stays empty when any step of the read failed.
  std::vector<BYTE> bytes;
  int pitch = 0;
  int bpp = 0;
  // Copies bpp bytes into a zeroed DWORD. On a little-endian machine a 16-bit texel therefore
  // lands in the low half with the upper half 0, and compares directly with an expected word. The
  // coordinates are not checked against the level, so bytes must have been filled first.
  DWORD At(int x, int y) const {
    DWORD v = 0;
    memcpy(&v, &bytes[size_t(y) * pitch + size_t(x) * bpp], bpp);
    return v;
  }
};

using testing_support::TexelBytes;

// Takes a reference on the level's surface, and for the default pool makes a second surface to
// copy into; each return path gives back what it holds. The texture itself stays the caller's to
// release.
Level ReadLevel(IDirect3DDevice8* device, IDirect3DTexture8* texture) {
  Level level;
  IDirect3DSurface8* surface = nullptr;
  if (FAILED(texture->GetLevelDesc(0, &level.desc)) || FAILED(texture->GetSurfaceLevel(0, &surface))) return level;
  IDirect3DSurface8* readable = surface;
  if (level.desc.Pool == D3DPOOL_DEFAULT) {
    // Cleared before the creation call so that the failure branch can tell whether there is a copy
    // to release: it runs both when the surface was not made and when only the copying failed.
    readable = nullptr;
    // The image surface takes the level's own size and format because CopyRects does not convert
    // between formats. A null rectangle list with count 0 copies the whole surface.
    if (FAILED(device->CreateImageSurface(level.desc.Width, level.desc.Height, level.desc.Format, &readable)) ||
        FAILED(device->CopyRects(surface, nullptr, 0, readable, nullptr))) {
      if (readable) readable->Release();
      surface->Release();
      return level;
    }
  }
  D3DLOCKED_RECT locked;
  if (SUCCEEDED(readable->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
    level.pitch = locked.Pitch;
    level.bpp = TexelBytes(level.desc.Format);
    const BYTE* bits = static_cast<const BYTE*>(locked.pBits);
    // The bytes are copied out before UnlockRect, since the locked pointer is valid only until
    // then.
    level.bytes.assign(bits, bits + size_t(locked.Pitch) * level.desc.Height);
    readable->UnlockRect();
  }
  // For a managed texture both pointers name the same surface, which holds one reference from
  // GetSurfaceLevel; without this test it would be released twice.
  if (readable != surface) readable->Release();
  surface->Release();
  return level;
}

// A host memory surface with varied pixels: Pattern32 at 24 and 32 bits (its
// low three bytes at 24), a word pattern at 15 and 16, and index x + y * width
// at 8 bits; alpha-plane bytes (x + y) * 40, so that 0 occurs.
DWORD Pattern32(int x, int y) { return DWORD(0x40000000u | (x * 9) << 16 | (y * 7) << 8 | (x + y)); }

// Returns null when the surface cannot be made. Otherwise it fills each pixel through the
// surface's own pitches, so row padding is left alone.
cSurfaceImplementation* NewSource(int width, int height, int depth, bool plane = false) {
  cSurfaceImplementation* s = TesselCreateMemorySurface(width, height, depth, plane ? 1 : 0);
  if (s == nullptr) return nullptr;
  // Rounds up to whole bytes: 15 bits give 22 / 8 = 2, and 24 bits give 31 / 8 = 3.
  const int bpp = (depth + 7) / 8;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      DWORD v = Pattern32(x, y);
      // The mask keeps bit 15 clear at depth 15, where it is no part of the colour. Pixel (1, 1)
      // is 31 + 1024 + 1 = 1056, or 0x0420.
      if (depth == 16 || depth == 15) v = DWORD(x * 31 + y * 1024 + 1) & (depth == 15 ? 0x7FFF : 0xFFFF);
      if (depth == 8) v = DWORD(x + y * width) & 255;
      // Writes only the low bpp bytes of v, which is how a 24-bit pixel loses the pattern's fourth
      // byte.
      memcpy(s->mPixels + size_t(y) * s->mPitch + size_t(x) * bpp, &v, bpp);
      // The product wraps at 256: x + y = 7 gives 280, stored as 24. Expected values are therefore
      // read back from mAlpha or wrapped in the same way.
      if (plane) s->mAlpha[size_t(y) * s->mAlphaPitch + x] = BYTE((x + y) * 40);
    }
  return s;
}

// Fixture that owns the screen and the source surfaces of a test. A test calls MakeScreen itself,
// after any runtime settings it needs, and must release its textures before it ends, because
// TearDown checks that no device objects are left.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
#if TESSEL_TEST_CONTROLS
    d3d8ctl::ResetAll();
#endif
  }

  // The screen is made on demand, so that a test can first change what
  // the runtime offers.
  void MakeScreen() {
    ASSERT_TRUE(core.Make());
    screen = core.screen;
  }

  void TearDown() override {
    // The sources go first, then the screen; the check for live objects comes last, when the
    // fixture's own objects no longer count.
    for (cSurfaceImplementation* s : sources) s->Delete();
    core.Destroy();
    screen = nullptr;
    testing_support::ExpectNoLiveDeviceObjects();
#if TESSEL_TEST_CONTROLS
    // Settings and faults made by one test must not carry over into the next.
    d3d8ctl::ResetAll();
#endif
  }

  // The fixture keeps the surface and deletes it in TearDown, so tests must not delete it. A null
  // result is passed on but not stored.
  cSurfaceImplementation* Source(int width, int height, int depth, bool plane = false) {
    cSurfaceImplementation* s = NewSource(width, height, depth, plane);
    if (s != nullptr) sources.push_back(s);
    return s;
  }

  // Goes through the screen's device, so MakeScreen must have run.
  Level Read(IDirect3DTexture8* texture) { return ReadLevel(screen->Device(), texture); }

  testing_support::CoreScreen core;
  cD3DScreenSurface* screen = nullptr;
  std::vector<cSurfaceImplementation*> sources;
};

// The zeroed description makes a failed query return format 0, which matches none of the formats
// the tests expect.
D3DFORMAT FormatOf(IDirect3DTexture8* texture) {
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  return desc.Format;
}

// ---- format and texels, both builds ----

TEST_F(Conversion, FormatOnAThirtyTwoBitScreenFollowsTheAlphaMode) {
  MakeScreen();
  ASSERT_EQ(screen->mDepth, 32);
  cSurfaceImplementation* plain = Source(8, 8, 32);
  cSurfaceImplementation* withPlane = Source(8, 8, 32, true);
  // The opaque flag outranks an alpha plane: the last row has a plane and still expects the format
  // without alpha.
  struct {
    cSurfaceImplementation* source;
    bool opaque;
    D3DFORMAT format;
  } cases[] = {{plain, true, D3DFMT_X8R8G8B8},
               {plain, false, D3DFMT_A8R8G8B8},
               {withPlane, false, D3DFMT_A8R8G8B8},
               {withPlane, true, D3DFMT_X8R8G8B8}};
  for (const auto& c : cases) {
    // The last argument chooses the managed pool when true and the default pool when false.
    IDirect3DTexture8* texture = ConvertSurfaceToTexture(c.source, 0, 0, 8, 8, c.opaque, true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(FormatOf(texture), c.format);
    texture->Release();
  }
}

TEST_F(Conversion, ManagedTextureHoldsTheConvertedPixelsWithColourKeyAlpha) {
  MakeScreen();
  cSurfaceImplementation* source = Source(6, 4, 32);
  // Pixel (2, 1) is the transparent colour.
  const DWORD p = Pattern32(2, 1);
  // The pattern holds red in bits 16 to 23, while a COLORREF holds it in the low byte, so the
  // channels are taken apart and rebuilt. Here p is 0x40120703 and the key is RGB(0x12, 0x07,
  // 0x03).
  source->SetTransparentColor(RGB(p >> 16 & 255, p >> 8 & 255, p & 255));
  IDirect3DTexture8* texture = ConvertSurfaceToTexture(source, 0, 0, 6, 4, false, true);
  ASSERT_NE(texture, nullptr);
  const Level level = Read(texture);
  ASSERT_EQ(level.desc.Pool, D3DPOOL_MANAGED);
  ASSERT_EQ(level.desc.Format, D3DFMT_A8R8G8B8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      // A matching 32-bit pixel becomes a texel of all zeros, colour included. Elsewhere alpha is
      // 255 in place of the source's fourth byte: pixel (0, 0) goes from 0x40000000 to 0xFF000000.
      const DWORD want = x == 2 && y == 1 ? 0u : 0xFF000000u | (Pattern32(x, y) & 0xFFFFFF);
      EXPECT_EQ(level.At(x, y), want) << x << "," << y;
    }
  texture->Release();
}

TEST_F(Conversion, DefaultPoolTextureHoldsTheConvertedPixels) {
  MakeScreen();
  cSurfaceImplementation* source = Source(5, 3, 16, true);
  IDirect3DTexture8* texture = ConvertSurfaceToTexture(source, 0, 0, 5, 3, false, false);
  ASSERT_NE(texture, nullptr);
  const Level level = Read(texture);
  ASSERT_EQ(level.desc.Pool, D3DPOOL_DEFAULT);
  ASSERT_EQ(level.desc.Format, D3DFMT_A8R8G8B8);
  ASSERT_FALSE(level.bytes.empty());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Puts the 16-bit word together from its two bytes, low byte first.
      const DWORD s = source->mPixels[y * source->mPitch + x * 2] | source->mPixels[y * source->mPitch + x * 2 + 1]
                                                                        << 8;
      const DWORD a = source->mAlpha[y * source->mAlphaPitch + x];
      // Channels are shifted up with zeros below, not scaled to reach 255. Pixel (1, 1) is 0x0420:
      // green is 33, which becomes 132, red and blue are 0, and the plane byte is 80, so the texel
      // is 0x50008400.
      const DWORD want = a << 24 | ((s >> 11) << 3) << 16 | (((s >> 5) & 63) << 2) << 8 | (s & 31) << 3;
      EXPECT_EQ(level.At(x, y), want) << x << "," << y;
    }
  texture->Release();
}

TEST_F(Conversion, WidthOrHeightBeyondTheMaximumGivesNone) {
  MakeScreen();
  cSurfaceImplementation* source = Source(4, 4, 32);
#if TESSEL_TEST_CONTROLS
  d3d8ctl::EnableCallLog(true);
#endif
  // The source is only 4 by 4, so the rectangle would fit once clipped. That none is returned
  // shows that the limit applies to the size asked for.
  EXPECT_EQ(ConvertSurfaceToTexture(source, 0, 0, screen->MaxTextureWidth() + 1, 4, true, true), nullptr);
  EXPECT_EQ(ConvertSurfaceToTexture(source, 0, 0, 4, screen->MaxTextureHeight() + 1, true, true), nullptr);
#if TESSEL_TEST_CONTROLS
  // The refusal has to come before the device is asked for anything, not through a creation that
  // fails.
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::CreateTexture"), 0u);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 0);
#endif
}

TEST_F(Conversion, NoCurrentScreenGivesNone) {
  MakeScreen();
  cSurfaceImplementation* source = Source(4, 4, 32);
  SetCurrentScreen(nullptr);
  EXPECT_EQ(ConvertSurfaceToTexture(source, 0, 0, 4, 4, true, true), nullptr);
  EXPECT_EQ(ConvertSurfaceToTexture(nullptr, 0, 0, 4, 4, true, true), nullptr);
  // Makes the screen current again before TearDown takes it down.
  screen->MakeCurrent();
}

TEST_F(Conversion, SourceNeedingExpansionIsReadThroughACopy) {
  MakeScreen();
  cSurfaceImplementation* source = Source(7, 5, 24);
  TesselSetNeedsExpansion(source, 1);
  IDirect3DTexture8* texture = ConvertSurfaceToTexture(source, 0, 0, 7, 5, true, true);
  ASSERT_NE(texture, nullptr);
  const Level level = Read(texture);
  // The source has no fourth byte, so only the colour is compared. The last pixel, (6, 4), is
  // 0x361C0A; it would be wrong if the copy lost a row or column.
  EXPECT_EQ(level.At(6, 4) & 0xFFFFFF, Pattern32(6, 4) & 0xFFFFFF);
  EXPECT_EQ(level.At(3, 2) & 0xFFFFFF, Pattern32(3, 2) & 0xFFFFFF);
  texture->Release();
}

TEST_F(Conversion, MissingPixelBufferStillGivesATexture) {
  MakeScreen();
  // A null buffer with pitch 0 is not taken for rows too short to convert. With no pixels to
  // compare against, only the texture's existence is checked.
  IDirect3DTexture8* texture =
      ConvertPixelsToTexture(nullptr, 0, 32, 0, nullptr, 0, 0, 0, 8, 8, false, true, 8, 8, nullptr);
  ASSERT_NE(texture, nullptr);
  texture->Release();
}

// ---- mends: sizes, clipping, depths ----

TEST_F(Conversion, EmptyOrNegativeSizesGiveNone) {
  MakeScreen();
  cSurfaceImplementation* source = Source(4, 4, 32);
  const int sizes[][2] = {{0, 4}, {4, 0}, {-1, 4}, {4, -3}};
  for (const auto& s : sizes)
    EXPECT_EQ(ConvertSurfaceToTexture(source, 0, 0, s[0], s[1], true, true), nullptr) << s[0] << "x" << s[1];
}

TEST_F(Conversion, RectangleIsClippedToTheSourceAndItsAlphaPlane) {
  MakeScreen();
  cSurfaceImplementation* source = Source(10, 6, 32, true);
  // The third row spans columns -5 to 2 and rows -2 to 2, of which 0 to 2 lie inside, so a 3 by 3
  // piece remains and the part outside is dropped, not shifted in. The second keeps 10 - 4 = 6
  // columns and 6 - 3 = 3 rows.
  struct {
    int x, y, width, height;
    int left, top, clippedWidth, clippedHeight;  // what the texture holds
  } cases[] = {
      {3, 2, 4, 3, 3, 2, 4, 3},      // inside: texel (0, 0) is pixel (x, y)
      {4, 3, 100, 100, 4, 3, 6, 3},  // past the bottom-right corner
      {-5, -2, 8, 5, 0, 0, 3, 3},    // starting outside: the source's edge
  };
  for (const auto& c : cases) {
    IDirect3DTexture8* texture = ConvertSurfaceToTexture(source, c.x, c.y, c.width, c.height, false, true);
    ASSERT_NE(texture, nullptr);
    const Level level = Read(texture);
    // At least, not exactly: a device limited to power-of-two sizes gives a larger texture.
    EXPECT_GE(level.desc.Width, UINT(c.clippedWidth));
    EXPECT_GE(level.desc.Height, UINT(c.clippedHeight));
    for (int j = 0; j < c.clippedHeight; ++j)
      for (int i = 0; i < c.clippedWidth; ++i) {
        const int px = c.left + i, py = c.top + j;
        const DWORD a = source->mAlpha[py * source->mAlphaPitch + px];
        EXPECT_EQ(level.At(i, j), a << 24 | (Pattern32(px, py) & 0xFFFFFF))
            << "rectangle " << c.x << "," << c.y << " texel " << i << "," << j;
      }
    texture->Release();
  }
  // Each rectangle stops just short of the source, touching an edge without sharing a pixel: the
  // third covers columns -5 to -1, the first starts at column 10 of 10. An error of one in the
  // clipping would give a texture here.
  const int outside[][4] = {{10, 0, 5, 5}, {0, 6, 5, 5}, {-5, 0, 5, 5}, {0, -9, 4, 9}};
  for (const auto& r : outside)
    EXPECT_EQ(ConvertSurfaceToTexture(source, r[0], r[1], r[2], r[3], false, true), nullptr)
        << r[0] << "," << r[1];
}

TEST_F(Conversion, EightBitSourceConvertsThroughItsColourTable) {
  MakeScreen();
  cSurfaceImplementation* source = Source(16, 4, 8);
  ASSERT_NE(source->mColorTable, nullptr);
  PALETTEENTRY table[256];
  for (int i = 0; i < 256; ++i) table[i] = {BYTE(i), BYTE(i * 3), BYTE(255 - i), 0};
  source->SetPalette(table);
  // Red equals the index in this table, so no two entries share a colour and the key matches index
  // 5 alone.
  source->SetTransparentColor(RGB(table[5].peRed, table[5].peGreen, table[5].peBlue));
  IDirect3DTexture8* texture = ConvertSurfaceToTexture(source, 0, 0, 16, 4, false, true);
  ASSERT_NE(texture, nullptr);
  const Level level = Read(texture);
  ASSERT_EQ(level.desc.Format, D3DFMT_A8R8G8B8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 16; ++x) {
      const int index = x + y * 16;
      const PALETTEENTRY& e = table[index];
      const DWORD rgb = DWORD(e.peRed) << 16 | DWORD(e.peGreen) << 8 | e.peBlue;
      // Unlike a 32-bit source, a matching 8-bit pixel keeps its colour and loses only its alpha:
      // entry 5 is (5, 15, 250), giving 0x00050FFA.
      EXPECT_EQ(level.At(x, y), index == 5 ? rgb : 0xFF000000u | rgb) << index;
    }
  texture->Release();
}

TEST_F(Conversion, DepthsWithoutAConversionGiveNone) {
  MakeScreen();
  // Four pixels fit into the 8-byte pitch at each depth tried below, so short rows cannot be what
  // causes the refusals.
  BYTE pixels[64] = {};
  // An 8-bit buffer without a colour table, and depths that are never converted.
  EXPECT_EQ(ConvertPixelsToTexture(pixels, 8, 8, 0, nullptr, 0, 0, 0, 4, 4, true, true, 4, 4, nullptr), nullptr);
  for (int depth : {1, 4, 12})
    EXPECT_EQ(ConvertPixelsToTexture(pixels, 8, depth, 0, nullptr, 0, 0, 0, 4, 4, true, true, 4, 4, nullptr),
              nullptr)
        << depth;
}

// ---- Linux: what needs the software runtime's controls ----
#if TESSEL_TEST_CONTROLS

TEST_F(Conversion, LinuxFormatOnSixteenAndFifteenBitScreens) {
  // One row per desktop format, with the texture format expected for an opaque, a colour-keyed and
  // an alpha-plane conversion. Only the 15-bit screen tells the last two apart.
  struct {
    D3DFORMAT desktop;
    int depth;
    D3DFORMAT opaque, keyed, plane;
  } screens[] = {
      {D3DFMT_R5G6B5, 16, D3DFMT_R5G6B5, D3DFMT_A4R4G4B4, D3DFMT_A4R4G4B4},
      {D3DFMT_X1R5G5B5, 15, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4},
  };
  for (const auto& s : screens) {
    // Has to come before MakeScreen, since the screen takes its depth from the desktop format.
    d3d8ctl::SetDesktopFormat(s.desktop);
    MakeScreen();
    ASSERT_EQ(screen->mDepth, s.depth);
    cSurfaceImplementation* plain = Source(4, 4, 32);
    cSurfaceImplementation* withPlane = Source(4, 4, 32, true);
    IDirect3DTexture8* textures[] = {ConvertSurfaceToTexture(plain, 0, 0, 4, 4, true, true),
                                     ConvertSurfaceToTexture(plain, 0, 0, 4, 4, false, true),
                                     ConvertSurfaceToTexture(withPlane, 0, 0, 4, 4, false, true)};
    const D3DFORMAT want[] = {s.opaque, s.keyed, s.plane};
    for (int i = 0; i < 3; ++i) {
      ASSERT_NE(textures[i], nullptr);
      EXPECT_EQ(FormatOf(textures[i]), want[i]) << "screen depth " << s.depth << ", case " << i;
      textures[i]->Release();
    }
    // Called by hand so that the next round starts with no screen and default settings; it also
    // checks each round for leftover objects.
    TearDown();
    // TearDown deletes the surfaces but leaves their pointers in the list. The framework runs it
    // once more after the test, which would delete them again.
    sources.clear();
  }
}

TEST_F(Conversion, LinuxPowerOfTwoDeviceGetsALargerTextureWithOnlyTheRectangleWritten) {
  d3d8ctl::SetPow2Textures(true);
  MakeScreen();
  // At this size x * 9 and y * 7 outgrow a byte and run into the channel above. That does not
  // matter, because the expected texels come from the same function and the opaque format keeps
  // the fourth byte.
  cSurfaceImplementation* source = Source(100, 50, 32);
  IDirect3DTexture8* texture = ConvertSurfaceToTexture(source, 0, 0, 100, 50, true, true);
  ASSERT_NE(texture, nullptr);
  const Level level = Read(texture);
  ASSERT_EQ(level.desc.Width, 128u);
  ASSERT_EQ(level.desc.Height, 64u);
  // Counts mismatches so that only the first four are reported, rather than up to 8192.
  int wrong = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 128; ++x) {
      // The software runtime creates textures zero-filled.
      const DWORD want = x < 100 && y < 50 ? Pattern32(x, y) : 0u;
      if (level.At(x, y) != want && ++wrong < 5) ADD_FAILURE() << x << "," << y;
    }
  texture->Release();
}

TEST_F(Conversion, LinuxDefaultPoolGoesThroughStagingAndLeavesNoSystemMemoryTexture) {
  MakeScreen();
  cSurfaceImplementation* source = Source(8, 8, 32);
  // Turned on once the screen stands, so that the count below covers the conversion and not the
  // setup.
  d3d8ctl::EnableCallLog(true);
  IDirect3DTexture8* texture = ConvertSurfaceToTexture(source, 0, 0, 8, 8, false, false);
  ASSERT_NE(texture, nullptr);
  // The one live texture is the result, so the staging texture must be gone by the time the call
  // returns.
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 1);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::UpdateTexture"), 1u);
  D3DSURFACE_DESC desc{};
  texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
  texture->Release();
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 0);
}

TEST_F(Conversion, LinuxFailuresOnTheWayLeaveNoTexture) {
  MakeScreen();
  cSurfaceImplementation* source = Source(8, 8, 32);
  // The nth field picks which call fails. The default-pool path creates its staging texture first
  // and the final one second, so failing the second call checks that the staging texture is
  // released as well.
  struct {
    const char* method;
    UINT nth;
    bool managed;
  } faults[] = {
      {"IDirect3DDevice8::CreateTexture", 1, true},   // the managed texture
      {"IDirect3DDevice8::CreateTexture", 1, false},  // the staging texture
      {"IDirect3DDevice8::CreateTexture", 2, false},  // the default-pool texture
      {"IDirect3DDevice8::UpdateTexture", 1, false}, {"IDirect3DTexture8::GetLevelDesc", 1, true},
      {"IDirect3DTexture8::LockRect", 1, true},      {"IDirect3DTexture8::LockRect", 1, false},
  };
  for (const auto& f : faults) {
    d3d8ctl::FailCall(f.method, f.nth, D3DERR_INVALIDCALL);
    EXPECT_EQ(ConvertSurfaceToTexture(source, 0, 0, 8, 8, false, f.managed), nullptr) << f.method << " #" << f.nth;
    EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 0) << f.method << " #" << f.nth;
    // Keeps one case's fault from reaching the next conversion.
    d3d8ctl::ClearFaults();
  }
}

TEST_F(Conversion, LinuxLevelSmallerThanTheRectangleGivesNone) {
  // The screen raises a smaller device maximum to 1024, while the
  // requirement check keeps the device's own.
  d3d8ctl::SetMaxTextureSize(256, 256);
  MakeScreen();
  ASSERT_EQ(screen->MaxTextureWidth(), 1024);
  cSurfaceImplementation* source = Source(300, 8, 32);
  // A width of 300 passes the screen's limit of 1024, but the level the device can give is at most
  // 256 wide. The conversion must notice this before writing and drop the texture, in either pool.
  EXPECT_EQ(ConvertSurfaceToTexture(source, 0, 0, 300, 8, true, true), nullptr);
  EXPECT_EQ(ConvertSurfaceToTexture(source, 0, 0, 300, 8, false, false), nullptr);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Texture), 0);
  // Exactly the device's limit still succeeds, so the refusals above are due to the width.
  IDirect3DTexture8* fits = ConvertSurfaceToTexture(source, 0, 0, 256, 8, true, true);
  EXPECT_NE(fits, nullptr);
  if (fits) fits->Release();
}

#endif

// ---- a buffer that describes less than the rectangle ----

// Rows whose pitch holds fewer pixels than the source is wide, or an alpha
// plane narrower than the rectangle, end the conversion where they end: the
// texture is as wide as the shortest of them, and nothing past the buffer is
// read (each buffer below is exactly as long as it says, so the address
// sanitizer sees a read past it).
TEST_F(Conversion, ShortRowsAndNarrowAlphaPlanesEndTheRectangle) {
  MakeScreen();
  // The columns kept are the whole pixels in a row, or the plane's bytes if fewer, less the
  // starting pixel. For example, 13 / 3 leaves 4, 16 / 4 - 2 leaves 2, and a plane of 2 bytes from
  // pixel 1 leaves 1.
  struct {
    const char* what;
    int depth, pitch, alphaPitch;  // alphaPitch 0: no plane, converted opaque
    int x, width;
    int columns;  // what the texture holds, from pixel x
  } cases[] = {
      {"32-bit rows of 4 pixels", 32, 16, 0, 0, 16, 4},
      {"24-bit rows of 4 whole pixels and a byte", 24, 13, 0, 0, 16, 4},
      {"16-bit rows of 4 pixels", 16, 8, 0, 0, 16, 4},
      {"rows of 4 pixels, starting at pixel 2", 32, 16, 0, 2, 16, 2},
      {"a plane of 4 bytes a row under rows of 16 pixels", 32, 64, 4, 0, 16, 4},
      {"a plane of 2 bytes a row, starting at pixel 1", 32, 64, 2, 1, 8, 1},
  };
  // The width claimed for the source, which the short rows do not live up to; the pitch has to
  // override it.
  const int kSourceWidth = 16, kRows = 4;
  for (const auto& c : cases) {
    const int bpp = (c.depth + 7) / 8;
    std::vector<BYTE> pixels(size_t(c.pitch) * kRows);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = BYTE(i * 7 + 1);
    std::vector<BYTE> plane(size_t(c.alphaPitch) * kRows);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = BYTE(i * 40);
    const bool withPlane = c.alphaPitch > 0;
    IDirect3DTexture8* texture = ConvertPixelsToTexture(
        pixels.data(), c.pitch, c.depth, 0, withPlane ? plane.data() : nullptr, c.alphaPitch, c.x, 0, c.width,
        kRows, !withPlane, true, kSourceWidth, kRows, nullptr);
    ASSERT_NE(texture, nullptr) << c.what;

    // The same pixels from a buffer that holds exactly the columns kept.
    std::vector<BYTE> kept(size_t(c.columns) * bpp * kRows), keptPlane(size_t(c.columns) * kRows);
    for (int y = 0; y < kRows; ++y) {
      // Starts c.x pixels into the row, so the reference buffer begins at column 0 with the first
      // pixel that should survive.
      memcpy(&kept[size_t(y) * c.columns * bpp], &pixels[size_t(y) * c.pitch + size_t(c.x) * bpp],
             size_t(c.columns) * bpp);
      if (withPlane)
        memcpy(&keptPlane[size_t(y) * c.columns], &plane[size_t(y) * c.alphaPitch + c.x], size_t(c.columns));
    }
    // Converted by the same function, but with pitch and width in agreement so that nothing is
    // cut. Comparing the two textures tests where the rows end without spelling out the texel
    // format.
    IDirect3DTexture8* reference =
        ConvertPixelsToTexture(kept.data(), c.columns * bpp, c.depth, 0, withPlane ? keptPlane.data() : nullptr,
                               c.columns, 0, 0, c.columns, kRows, !withPlane, true, c.columns, kRows, nullptr);
    ASSERT_NE(reference, nullptr) << c.what;

    const Level level = Read(texture), want = Read(reference);
    EXPECT_EQ(level.desc.Width, UINT(c.columns)) << c.what;
    EXPECT_EQ(level.desc.Height, UINT(kRows)) << c.what;
    // At returns raw texels, which can be compared only when both textures have the same format.
    ASSERT_EQ(level.desc.Format, want.desc.Format) << c.what;
    ASSERT_FALSE(level.bytes.empty()) << c.what;
    // The width checks above do not stop the test, so the loop is also bounded by the real width
    // to keep At inside the level.
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < c.columns && x < int(level.desc.Width); ++x)
        EXPECT_EQ(level.At(x, y), want.At(x, y)) << c.what << ", texel " << x << "," << y;
    texture->Release();
    reference->Release();
  }
}

}  // namespace
