// Texture surfaces as the host uses them: made from the prototypes, filled
// with LoadFromBitmap, shared by NewInstance, mirrored in place.
#include "support/texture_fixture.h"

namespace {

// A fixture that makes every pixel say where it came from: the ramp bitmap stores x in red and y
// in green, Ramp gives the A8R8G8B8 word expected for a position, and Texels reads the texture
// back. A test loads through NewLoaded, acts on the surface and compares a texel with the ramp at
// the position it should have come from. Texels are found with the texture's width, not with the
// surface's.
class TextureSurface : public TextureTest {
 protected:
  // A 32-bit bitmap whose pixel (x, y) has red x, green y and blue 0x40.
  cSurfaceImplementation* NewRampBitmap(int width, int height) {
    cSurfaceImplementation* bitmap = NewBitmap(width, height, 32);
    // Red and green hold one byte each, so positions stay distinct up to 255; the largest ramp
    // here is 100 x 100.
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) bitmap->SetPixel(x, y, RGB(x, y, 0x40));
    return bitmap;
  }
  // Ramp(7, 5) is 0xFF070540: alpha 0xFF, red 7, green 5, blue 0x40.
  static DWORD Ramp(int x, int y) {
    return 0xFF000040u | static_cast<DWORD>(x) << 16 | static_cast<DWORD>(y) << 8;
  }

  // Texels of a lockable level, as A8R8G8B8 words; the X byte reads as opaque.
  static std::vector<DWORD> Texels(IDirect3DTexture8* texture, UINT* width = nullptr) {
    // A null texture or a level that cannot be locked gives an empty vector, so callers check the
    // size before they index.
    std::vector<DWORD> texels;
    D3DSURFACE_DESC desc = LevelDesc(texture);
    D3DLOCKED_RECT locked;
    if (texture == nullptr || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return texels;
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) {
        // Pitch counts bytes and may exceed Width * 4, so the row is found on a byte pointer and
        // only then indexed as words.
        DWORD t = reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x];
        // The top byte of an X8R8G8B8 texel has no defined value; forcing it to 0xFF lets both
        // formats be compared with Ramp.
        texels.push_back(desc.Format == D3DFMT_X8R8G8B8 ? (t | 0xFF000000u) : t);
      }
    texture->UnlockRect(0);
    // Texels are packed by the level's own width, so a caller finds (x, y) at y * width + x even
    // where the texture is wider than the surface.
    if (width) *width = desc.Width;
    return texels;
  }

  cSurfaceImplementation* NewLoaded(UINT type, int width, int height, cSurfaceImplementation* bitmap) {
    cSurfaceImplementation* s = NewTextureSurface(type, width, height);
    // This has to come before the load, since the load is what picks the texture's format from it.
    if (s != nullptr) s->SetOpaque(1);
    EXPECT_EQ(s->LoadFromBitmap(bitmap), 1);
    return s;
  }
};

TEST_F(TextureSurface, PrototypesMakeSurfacesWithoutATexture) {
  struct {
    UINT type;
    int driverType;
  } classes[] = {{kTesselManagedTextureSurface, 16}, {kTesselUnmanagedTextureSurface, 15}};
  for (const auto& c : classes) {
    cSurfaceImplementation* s = NewTextureSurface(c.type, 10, 3);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetDriverType(), c.driverType);
    EXPECT_EQ(s->GetWidth(), 10);
    EXPECT_EQ(s->GetHeight(), 3);
    EXPECT_EQ(s->GetDepth(), 32);  // the desktop's
    TesselDriverInfo info = Info(s);
    // A texture appears with the first load; until then the record carries only the device and
    // version.
    EXPECT_EQ(info.texture, nullptr);
    EXPECT_EQ(info.device, device);
    EXPECT_EQ(info.version, 8u);
  }
}

TEST_F(TextureSurface, DriverInfoNeedsTheWholeRecord) {
  cSurfaceImplementation* s = NewTextureSurface(kTesselManagedTextureSurface, 4, 4);
  TesselDriverInfo info;
  // The fill pattern makes a stray write visible: version must still read 0xABABABAB after the
  // call.
  memset(&info, 0xAB, sizeof info);
  // A size below that of the record leaves the record unwritten. The answer is the size needed,
  // also for a null pointer.
  info.size = 35;
  EXPECT_EQ(s->GetDriverInfo(&info), static_cast<int>(sizeof(TesselDriverInfo)));
  EXPECT_EQ(info.size, 35u);
  EXPECT_EQ(info.version, 0xABABABABu);
  EXPECT_EQ(s->GetDriverInfo(nullptr), static_cast<int>(sizeof(TesselDriverInfo)));
}

TEST_F(TextureSurface, LoadFromBitmapConvertsTheWholeSource) {
  cSurfaceImplementation* bitmap = NewRampBitmap(12, 5);
  cSurfaceImplementation* s = NewLoaded(kTesselManagedTextureSurface, 12, 5, bitmap);
  IDirect3DTexture8* texture = TextureOf(s);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(LevelDesc(texture).Pool, D3DPOOL_MANAGED);
  UINT width = 0;
  std::vector<DWORD> texels = Texels(texture, &width);
  // At least 60 texels, not exactly 60, because the texture may be larger than the picture.
  ASSERT_GE(texels.size(), 12u * 5u);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 12; ++x) ASSERT_EQ(texels[y * width + x], Ramp(x, y)) << x << "," << y;

  cSurfaceImplementation* unmanaged = NewLoaded(kTesselUnmanagedTextureSurface, 12, 5, bitmap);
  ASSERT_NE(TextureOf(unmanaged), nullptr);
  // The default pool cannot be locked, so the pool is checked here and not the texels.
  EXPECT_EQ(LevelDesc(TextureOf(unmanaged)).Pool, D3DPOOL_DEFAULT);
}

// Instances made from a surface with a texture share it, each with its own
// reference.
TEST_F(TextureSurface, NewInstanceSharesTheTexture) {
  cSurfaceImplementation* first = NewLoaded(kTesselManagedTextureSurface, 8, 8, NewRampBitmap(8, 8));
  IDirect3DTexture8* texture = TextureOf(first);
  cSurfaceImplementation* second = Keep(first->NewInstance(8, 8));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetDriverType(), 16);
  EXPECT_EQ(TextureOf(second), texture);
  // Destroying the first surface must give up its own reference and no more; the one left belongs
  // to the second.
  Destroy(first);
  EXPECT_EQ(References(texture), 1u);
  // Index 9 in a texture 8 wide is row 1, column 1.
  EXPECT_EQ(Texels(texture)[9], Ramp(1, 1));
}

TEST_F(TextureSurface, SetOpaqueTakesEffectAtTheNextLoad) {
  cSurfaceImplementation* bitmap = NewRampBitmap(4, 4);
  cSurfaceImplementation* s = NewTextureSurface(kTesselManagedTextureSurface, 4, 4);
  ASSERT_EQ(s->LoadFromBitmap(bitmap), 1);
  IDirect3DTexture8* before = TextureOf(s);
  EXPECT_EQ(LevelDesc(before).Format, D3DFMT_A8R8G8B8);
  s->SetOpaque(1);
  // The flag alone must not replace the texture; the format changes from A8R8G8B8 to X8R8G8B8 with
  // the load below.
  EXPECT_EQ(TextureOf(s), before);
  ASSERT_EQ(s->LoadFromBitmap(bitmap), 1);
  EXPECT_EQ(LevelDesc(TextureOf(s)).Format, D3DFMT_X8R8G8B8);
}

struct FlipCase {
  const char* name;
  bool horizontal;
  int x, y, width, height;
  // 1 when some of the rectangle is left after clipping, 0 when nothing is.
  int answer;
  // Texel (x, y) of a 100 x 100 ramp after the flip reads the ramp at (fromX, fromY).
  struct Probe {
    int x, y, fromX, fromY;
  } probes[4];
};

// The mirror axis is that of the clipped rectangle. With x -5 and width 10, columns 0 to 4 remain,
// so column 0 reads column 4 and column 2 stays; mirroring first and clipping afterwards would
// give other texels. Probes just outside the rectangle, such as (0, 4) below a height of 4, must
// read themselves.
const FlipCase kFlips[] = {
    {"left edge clipped", true, -5, 0, 10, 4, 1, {{0, 0, 4, 0}, {4, 3, 0, 3}, {2, 2, 2, 2}, {0, 4, 0, 4}}},
    {"odd width keeps the middle",
     true,
     10,
     10,
     5,
     1,
     1,
     {{10, 10, 14, 10}, {12, 10, 12, 10}, {13, 10, 11, 10}, {10, 11, 10, 11}}},
    {"width one", true, 50, 50, 1, 10, 1, {{50, 50, 50, 50}, {50, 59, 50, 59}, {0, 0, 0, 0}, {99, 99, 99, 99}}},
    {"right edge clipped",
     true,
     96,
     0,
     10,
     1,
     1,
     {{96, 0, 99, 0}, {99, 0, 96, 0}, {97, 0, 98, 0}, {95, 0, 95, 0}}},
    {"vertical", false, 0, 0, 3, 4, 1, {{0, 0, 0, 3}, {2, 3, 2, 0}, {1, 1, 1, 2}, {3, 0, 3, 0}}},
    {"vertical bottom clipped",
     false,
     5,
     98,
     2,
     5,
     1,
     {{5, 98, 5, 99}, {6, 99, 6, 98}, {5, 97, 5, 97}, {7, 98, 7, 98}}},
    {"wholly outside", true, 100, 0, 10, 10, 0, {{0, 0, 0, 0}, {99, 0, 99, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
    {"empty", false, 0, 0, 0, 10, 0, {{0, 0, 0, 0}, {0, 9, 0, 9}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
};

class Flips : public TextureSurface, public ::testing::WithParamInterface<FlipCase> {};

TEST_P(Flips, MirrorTheClippedRectangleOfTheTexture) {
  const FlipCase& c = GetParam();
  cSurfaceImplementation* s = NewLoaded(kTesselManagedTextureSurface, 100, 100, NewRampBitmap(100, 100));
  // The two corners are changed after the load, so the host's pixels now differ from the texture.
  // A flip that mirrored the host's pixels, or rebuilt the texture from them, would show below.
  ASSERT_EQ(s->SetPixel(0, 0, RGB(1, 2, 3)), 1);
  ASSERT_EQ(s->SetPixel(99, 0, RGB(4, 5, 6)), 1);
  const COLORREF left = s->GetPixel(0, 0), right = s->GetPixel(99, 0);
  ASSERT_NE(left, right);
  int answer =
      c.horizontal ? s->FlipHorizontal(c.x, c.y, c.width, c.height) : s->FlipVertical(c.x, c.y, c.width, c.height);
  EXPECT_EQ(answer, c.answer);
  UINT width = 0;
  std::vector<DWORD> texels = Texels(TextureOf(s), &width);
  ASSERT_FALSE(texels.empty());
  for (const auto& p : c.probes) EXPECT_EQ(texels[p.y * width + p.x], Ramp(p.fromX, p.fromY)) << p.x << "," << p.y;
  // The host's pixels are not touched.
  EXPECT_EQ(s->GetPixel(0, 0), left);
  EXPECT_EQ(s->GetPixel(99, 0), right);
}

INSTANTIATE_TEST_SUITE_P(Cases, Flips, ::testing::ValuesIn(kFlips),
                         [](const ::testing::TestParamInfo<FlipCase>& info) {
                           std::string name = info.param.name;
                           // Test names may hold only letters, digits and underscores, so "width
                           // one" becomes "width_one". The cast is needed because isalnum is
                           // undefined for negative char values.
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A texture smaller than the host surface (made from a smaller bitmap) is
// mirrored within its own size.
TEST_F(TextureSurface, FlipsClipToTheTexturesSizeToo) {
  cSurfaceImplementation* s = NewLoaded(kTesselManagedTextureSurface, 100, 100, NewRampBitmap(8, 6));
  UINT width = 0;
  ASSERT_EQ(LevelDesc(TextureOf(s)).Width, 8u);
  EXPECT_EQ(s->FlipHorizontal(0, 0, 100, 100), 1);
  std::vector<DWORD> texels = Texels(TextureOf(s), &width);
  EXPECT_EQ(texels[0], Ramp(7, 0));
  EXPECT_EQ(texels[5 * width + 7], Ramp(0, 5));
  // This flip works on the result of the first one. Over rows 0 to 5, texel (0, 0) takes what lay
  // at (0, 5), which the horizontal flip had filled from (7, 5).
  EXPECT_EQ(s->FlipVertical(0, 0, 100, 100), 1);
  texels = Texels(TextureOf(s));
  EXPECT_EQ(texels[0], Ramp(7, 5));
}

TEST_F(TextureSurface, FlipsNeedALockableTextureAndADevice) {
  cSurfaceImplementation* bitmap = NewRampBitmap(8, 8);
  EXPECT_EQ(NewTextureSurface(kTesselManagedTextureSurface, 8, 8)->FlipHorizontal(0, 0, 8, 8), 0);  // no texture
  cSurfaceImplementation* unmanaged = NewLoaded(kTesselUnmanagedTextureSurface, 8, 8, bitmap);
  EXPECT_EQ(unmanaged->FlipHorizontal(0, 0, 8, 8), 0);  // the default pool cannot be locked
  cSurfaceImplementation* managed = NewLoaded(kTesselManagedTextureSurface, 8, 8, bitmap);
  NewScreen()->MakeCurrent();  // a current screen without a device
  EXPECT_EQ(managed->FlipVertical(0, 0, 8, 8), 0);
  // With the first screen current again the same call succeeds, so the 0 above came from the
  // missing device and not from the texture.
  screen->MakeCurrent();
  EXPECT_EQ(managed->FlipVertical(0, 0, 8, 8), 1);
}

struct ReloadLog {
  int calls = 0;
  // Owner starts at 99 so that a 0 passed by the callback can be told from no call at all.
  DWORD_PTR owner = 99, value = 0;
  cSurfaceImplementation* makeCurrent = nullptr;  // a screen the reload makes current
};
// Global because the callback is a plain function that receives only two numbers; the test resets
// it before use.
ReloadLog gReload;

void WINAPI Reload(DWORD_PTR owner, DWORD_PTR value) {
  ++gReload.calls;
  gReload.owner = owner;
  gReload.value = value;
  // This runs inside LoadFromBitmap, between the failed conversion and the retry, so the retry
  // sees the new current screen.
  if (gReload.makeCurrent) gReload.makeCurrent->MakeCurrent();
}

// A failed conversion calls the reload callback once and tries once more;
// when that fails too, the previous texture stays.
TEST_F(TextureSurface, LoadFromBitmapRetriesOnceAfterTheReloadCallback) {
  gReload = ReloadLog();
  cSurfaceImplementation* bitmap = NewRampBitmap(4, 4);
  cSurfaceImplementation* s = NewLoaded(kTesselManagedTextureSurface, 4, 4, bitmap);
  IDirect3DTexture8* before = TextureOf(s);
  EXPECT_EQ(s->AddDeviceCallback(Reload, 7, 1234), 1234);

  NewScreen()->MakeCurrent();  // conversions fail without a device
  EXPECT_EQ(s->LoadFromBitmap(bitmap), 0);
  EXPECT_EQ(gReload.calls, 1);
  // The callback receives 0 here, not the 7 given at registration; only the value 1234 comes
  // through.
  EXPECT_EQ(gReload.owner, 0u);
  EXPECT_EQ(gReload.value, 1234u);
  EXPECT_EQ(TextureOf(s), before);

  // A reload that brings the device back lets the retry succeed.
  gReload.makeCurrent = screen;
  EXPECT_EQ(s->LoadFromBitmap(bitmap), 1);
  EXPECT_EQ(gReload.calls, 2);
  EXPECT_NE(TextureOf(s), nullptr);

  // No source is a failed conversion like any other: one call, one retry,
  // and the texture stays.
  gReload.makeCurrent = nullptr;
  before = TextureOf(s);
  // The last reload left the screen with the device current, so the null source is the only reason
  // for this failure.
  EXPECT_EQ(s->LoadFromBitmap(nullptr), 0);
  EXPECT_EQ(gReload.calls, 3);
  EXPECT_EQ(TextureOf(s), before);
  // Set back to 2 so that the check further down proves that no call follows the removal.
  gReload.calls = 2;

  // Without a callback nothing is called.
  gReload.makeCurrent = nullptr;
  s->RemoveDeviceCallback(nullptr, 0, 0);
  NewScreen()->MakeCurrent();
  EXPECT_EQ(s->LoadFromBitmap(bitmap), 0);
  EXPECT_EQ(gReload.calls, 2);
  EXPECT_EQ(s->LoadFromBitmap(nullptr), 0);
  screen->MakeCurrent();
}

}  // namespace
