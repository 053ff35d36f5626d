// Surface loading: every pair of colour formats the device can hold against
// a reference conversion, the colour key, resampling, surfaces that cannot
// be locked on either side, and bad arguments.
#include "d3dx8_fixture.h"

#include <cmath>

namespace d3dx8_test {
namespace {

// The test's own description of the layouts, written from the format names.
struct Field {
  // A channel takes up "bits" bits starting at bit "shift" of the stored value. Zero bits means
  // the format lacks the channel: a missing alpha is read as opaque on the source side and is not
  // checked on the destination side.
  int bits, shift;
};
// One stored format: "bytes" is the size of a texel in memory and the four fields say where its
// channels sit in the value those bytes form, lowest byte first.
struct Layout {
  const char* name;
  D3DFORMAT format;
  int bytes;
  Field a, r, g, b;
};
// CheckPair works out its expected values from these rows alone, so a wrong shift here shows up as
// a failed conversion. In R5G6B5, for example, red is 5 bits at shift 11, so stored 0xF800 is full
// red. The A2B10G10R10 row has red in the lowest bits and blue above green, the reverse of the
// other rows.
const Layout kLayouts[] = {
    {"A8R8G8B8", D3DFMT_A8R8G8B8, 4, {8, 24}, {8, 16}, {8, 8}, {8, 0}},
    {"X8R8G8B8", D3DFMT_X8R8G8B8, 4, {0, 0}, {8, 16}, {8, 8}, {8, 0}},
    {"R8G8B8", D3DFMT_R8G8B8, 3, {0, 0}, {8, 16}, {8, 8}, {8, 0}},
    {"R5G6B5", D3DFMT_R5G6B5, 2, {0, 0}, {5, 11}, {6, 5}, {5, 0}},
    {"X1R5G5B5", D3DFMT_X1R5G5B5, 2, {0, 0}, {5, 10}, {5, 5}, {5, 0}},
    {"A1R5G5B5", D3DFMT_A1R5G5B5, 2, {1, 15}, {5, 10}, {5, 5}, {5, 0}},
    {"A4R4G4B4", D3DFMT_A4R4G4B4, 2, {4, 12}, {4, 8}, {4, 4}, {4, 0}},
    {"X4R4G4B4", D3DFMT_X4R4G4B4, 2, {0, 0}, {4, 8}, {4, 4}, {4, 0}},
    {"A8R3G3B2", D3DFMT_A8R3G3B2, 2, {8, 8}, {3, 5}, {3, 2}, {2, 0}},
    {"R3G3B2", D3DFMT_R3G3B2, 1, {0, 0}, {3, 5}, {3, 2}, {2, 0}},
    {"A2B10G10R10", D3DFMT_A2B10G10R10, 4, {2, 30}, {10, 0}, {10, 10}, {10, 20}},
};

// Gives the channel as an unscaled integer: 0xF800 with {5, 11} gives 31. A field of zero bits has
// an empty mask and gives 0, so callers must test the bit count before they divide by the
// channel's maximum.
int FieldOf(DWORD raw, Field f) { return int((raw >> f.shift) & ((1u << f.bits) - 1)); }

// RawSurface and ReadRaw are inverses: one stores texel values byte by byte, the other reads them
// back the same way. A test therefore compares stored values directly, without going through the
// conversion it is testing.
class LoadTest : public DeviceTest {
 protected:
  // Support depends on the current display mode as well as on the format, so the mode is read from
  // the device first. The default usage of 0 asks about a plain texture.
  bool Supported(D3DFORMAT format, DWORD usage = 0) {
    D3DDISPLAYMODE mode;
    device_->GetDisplayMode(&mode);
    return SUCCEEDED(
        d3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, usage, D3DRTYPE_TEXTURE, format));
  }

  // Level 0 of a managed texture whose texels hold the given stored values.
  IDirect3DSurface8* RawSurface(UINT w, UINT h, D3DFORMAT format, int bytes,
                                const std::function<DWORD(UINT, UINT)>& raw) {
    IDirect3DTexture8* texture = nullptr;
    // The managed pool is used because its textures can be locked, which both the fill below and
    // ReadRaw rely on. A single level is enough, since the tests load into level 0.
    EXPECT_EQ(device_->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &texture), D3D_OK);
    // The expectation above does not leave the function, and the ASSERT macros cannot be used in
    // one that returns a value, so a failed creation has to return here before the pointer is
    // used.
    if (!texture) return nullptr;
    Keep(texture);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        // Rows are reached through Pitch, which may be larger than w * bytes.
        BYTE* p = static_cast<BYTE*>(locked.pBits) + y * locked.Pitch + x * bytes;
        DWORD v = raw(x, y);
        // The lowest byte goes first, so 0x112233 in a three-byte format is stored as 33 22 11.
        // Bits above the texel size are dropped: a fill of 0xDEADBEEF becomes 0xBEEF in a two-byte
        // format.
        for (int i = 0; i < bytes; ++i) p[i] = BYTE(v >> (8 * i));
      }
    // The lock has to end before the level is handed out, because the caller goes on to load from
    // it or into it.
    texture->UnlockRect(0);
    IDirect3DSurface8* level = nullptr;
    // GetSurfaceLevel returns a reference of its own, so the level is kept separately from its
    // texture.
    EXPECT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    return Keep(level);
  }

  // In this format the stored value is the D3DCOLOR itself, so expected colours can be compared
  // with ReadRaw's output as they are.
  IDirect3DSurface8* ArgbSurface(UINT w, UINT h, const std::function<DWORD(UINT, UINT)>& argb) {
    return RawSurface(w, h, D3DFMT_A8R8G8B8, 4, argb);
  }

  // Defined further down, because it needs SourceValue.
  void CheckPair(const Layout& from, const Layout& to);

  // Returns the texels row by row, so texel (x, y) is at index y * width + x. The surface must be
  // lockable, and "bytes" must match its format.
  std::vector<DWORD> ReadRaw(IDirect3DSurface8* surface, int bytes) {
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    std::vector<DWORD> out;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (UINT y = 0; y < desc.Height; ++y)
      for (UINT x = 0; x < desc.Width; ++x) {
        const BYTE* p = static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch + x * bytes;
        DWORD v = 0;
        // Bytes beyond the texel size stay zero, so a narrow value compares equal to a SourceValue
        // masked to the same size.
        for (int i = 0; i < bytes; ++i) v |= DWORD(p[i]) << (8 * i);
        out.push_back(v);
      }
    surface->UnlockRect();
    return out;
  }
};

// Stored values that reach every channel's extremes and plenty in between.
DWORD SourceValue(UINT x, UINT y, int bytes) {
  // Numbers the texels of a surface 16 wide, in the order in which ReadRaw returns them. Index 0
  // stores all zeros and index 1 all ones, which gives every channel its minimum and its maximum.
  UINT k = y * 16 + x;
  if (k == 0) return 0;
  // Four bytes are handled apart because shifting a 32-bit one by 32 is undefined. For two bytes
  // the mask is 0xFFFF.
  DWORD all = bytes == 4 ? 0xFFFFFFFFu : (1u << (8 * bytes)) - 1;
  if (k == 1) return all;
  // The rest is a fixed mixing of the index with wrapping unsigned arithmetic. It must stay a pure
  // function of its arguments, since CheckPair calls it once to fill the source and again to learn
  // what each texel held.
  DWORD v = k * 2654435761u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  // Masking to the texel size keeps the value equal to what can be read back, which the comparison
  // within one format needs.
  return (v ^ (v >> 15)) & all;
}

// Converts 64 known texels from one format to the other, then recomputes each destination channel
// as a fraction of its range and compares.
void LoadTest::CheckPair(const Layout& from, const Layout& to) {
  IDirect3DSurface8* src =
      RawSurface(16, 4, from.format, from.bytes, [&](UINT x, UINT y) { return SourceValue(x, y, from.bytes); });
  // The destination starts with a recognisable fill, so a load that reports success without
  // writing is noticed.
  IDirect3DSurface8* dst = RawSurface(16, 4, to.format, to.bytes, [](UINT, UINT) { return 0xDEADBEEFu; });
  // Null rectangles take the whole surfaces, equal sizes with no filter map texel to texel, and a
  // key of 0 turns keying off, so that only the format conversion is left to test. A failure here
  // returns from CheckPair alone and the sweep goes on with the next pair.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, 0), D3D_OK);
  std::vector<DWORD> out = ReadRaw(dst, to.bytes);
  // Counts mismatches so that a broken pair prints at most five of them instead of hundreds.
  int bad = 0;
  for (UINT k = 0; k < 64; ++k) {
    DWORD in = SourceValue(k % 16, k / 16, from.bytes);
    // Within one format the whole stored value must survive, including the unused bits of the X
    // formats, which the comparison by channel would not look at.
    if (from.format == to.format) {
      if (out[k] != in && bad++ < 5)
        ADD_FAILURE() << "a copy within one format keeps stored values: texel " << k << " is " << Hex(out[k])
                      << ", expected " << Hex(in);
      continue;
    }
    // Both arrays are in the order of the letters in "ARGB", which names the channel in the
    // failure message.
    const Field sf[4] = {from.a, from.r, from.g, from.b}, df[4] = {to.a, to.r, to.g, to.b};
    for (int c = 0; c < 4; ++c) {
      // A channel the destination does not have leaves nothing to compare, and the contents of its
      // unused bits are not checked.
      if (df[c].bits == 0) continue;
      const int dmax = (1 << df[c].bits) - 1;
      // A source without alpha is opaque.
      double f = sf[c].bits ? FieldOf(in, sf[c]) / double((1 << sf[c].bits) - 1) : 1.0;
      // A 5-bit 16 going to 8 bits is 16 / 31 * 255 = 131.6, so 132 is expected and 131 to 133
      // pass. A 5-bit 31 must give exactly 255.
      int expected = int(std::lround(f * dmax)), actual = FieldOf(out[k], df[c]);
      // The intermediate may round once more; the extremes stay exact.
      int tolerance = (f == 0.0 || f == 1.0) ? 0 : 1;
      // The counter is raised only on a mismatch, because the left side of the && is evaluated
      // first.
      if (std::abs(actual - expected) > tolerance && bad++ < 5)
        ADD_FAILURE() << "texel " << k << " channel "
                      << "ARGB"[c] << ": " << actual << ", expected " << expected << " (source " << Hex(in) << ")";
    }
  }
}

// One device for the whole sweep: a table of pairs, each reported by name.
TEST_F(LoadTest, EveryFormatPairConvertsLikeTheReference) {
  int pairs = 0;
  for (const Layout& from : kLayouts)
    for (const Layout& to : kLayouts) {
      // Unsupported pairs are passed over without a message, so the count at the end is what stops
      // the sweep from passing with nothing tested.
      if (!Supported(from.format) || !Supported(to.format)) continue;
      ++pairs;
      // Adds the pair's name to failures raised inside CheckPair, which does not name the formats
      // itself.
      SCOPED_TRACE(std::string(from.name) + " to " + to.name);
      CheckPair(from, to);
    }
  // Every runtime here holds at least the module's six texture formats.
  EXPECT_GE(pairs, 36);
}

// "stored" is a raw value in the source format, while "key" and "expected" are A8R8G8B8 colours.
struct KeyCase {
  const char* name;
  D3DFORMAT format;
  int bytes;
  DWORD stored;
  D3DCOLOR key;
  D3DCOLOR expected;  // in the A8R8G8B8 destination
};

// The key is matched against all four channels of the widened pixel. An X8R8G8B8 zero widens to
// 0xFF000000 and so matches the opaque black key, while 0x7F000000 with real alpha does not. In
// A1R5G5B5, 0x7C00 is full red with alpha 0 and matches 0x00FF0000. A key of 0 switches keying
// off, so X8R8G8B8 black comes out opaque.
const KeyCase kKeyCases[] = {
    {"opaque_black_keyed", D3DFMT_X8R8G8B8, 4, 0x00000000, 0xFF000000, 0x00000000},
    {"near_black_kept", D3DFMT_X8R8G8B8, 4, 0x00000001, 0xFF000000, 0xFF000001},
    {"alpha_is_compared", D3DFMT_A8R8G8B8, 4, 0x7F000000, 0xFF000000, 0x7F000000},
    {"exact_argb_keyed", D3DFMT_A8R8G8B8, 4, 0x80123456, 0x80123456, 0x00000000},
    {"key_zero_is_no_key", D3DFMT_A8R8G8B8, 4, 0x00000000, 0x00000000, 0x00000000},
    {"key_zero_keeps_black", D3DFMT_X8R8G8B8, 4, 0x00000000, 0x00000000, 0xFF000000},
    // Compared after widening: 5-6-5 red is 0xFFFF0000.
    {"r5g6b5_red_keyed", D3DFMT_R5G6B5, 2, 0xF800, 0xFFFF0000, 0x00000000},
    {"r5g6b5_red_other_key", D3DFMT_R5G6B5, 2, 0xF800, 0xFFF80000, 0xFFFF0000},
    {"a1r5g5b5_transparent_red_keyed", D3DFMT_A1R5G5B5, 2, 0x7C00, 0x00FF0000, 0x00000000},
    {"a4r4g4b4_green_keyed", D3DFMT_A4R4G4B4, 2, 0xF0F0, 0xFF00FF00, 0x00000000},
};

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// The parameter interface is mixed in separately because LoadTest already brings in the test base
// class, which TestWithParam would add a second time.
class LoadKeyTest : public LoadTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(LoadKeyTest, KeyedPixelsBecomeTransparentBlack) {
  const KeyCase& c = GetParam();
  ASSERT_TRUE(Supported(c.format));
  // The keyed value on a diagonal, a plain opaque grey elsewhere.
  const DWORD grey = c.bytes == 4 ? 0xFF808080u : (c.format == D3DFMT_R5G6B5 ? 0x8410u : 0xC210u);
  // With a width of 4, the diagonal x == y falls on texels 0, 5, 10 and 15, which is what k % 5 ==
  // 0 picks out below.
  IDirect3DSurface8* src =
      RawSurface(4, 4, c.format, c.bytes, [&](UINT x, UINT y) { return x == y ? c.stored : grey; });
  // This fill is none of the expected colours, so a diagonal texel that was never written fails
  // its comparison.
  IDirect3DSurface8* dst = ArgbSurface(4, 4, [](UINT, UINT) { return 0x12345678u; });
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, c.key),
            D3D_OK);
  std::vector<DWORD> out = ReadRaw(dst, 4);
  for (UINT k = 0; k < 16; ++k)
    if (k % 5 == 0) {
      EXPECT_EQ(Hex(out[k]), Hex(c.expected)) << "texel " << k;
    } else {
      EXPECT_NE(out[k], 0u) << "an unkeyed pixel stays, texel " << k;
    }
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores and must be unique.
INSTANTIATE_TEST_SUITE_P(Keys, LoadKeyTest, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.name; });

TEST_F(LoadTest, LuminanceBothWays) {
  if (!Supported(D3DFMT_L8)) GTEST_SKIP() << "no L8 textures";
  // White and black pin the ends of the range, and pure red and pure green show the weight of one
  // channel each.
  IDirect3DSurface8* colour = ArgbSurface(4, 1, [](UINT x, UINT) {
    const DWORD v[] = {0xFFFFFFFF, 0xFF000000, 0xFFFF0000, 0xFF00FF00};
    return v[x];
  });
  IDirect3DSurface8* lum = RawSurface(4, 1, D3DFMT_L8, 1, [](UINT, UINT) { return 0u; });
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(lum, nullptr, nullptr, colour, nullptr, nullptr, D3DX_FILTER_NONE, 0),
            D3D_OK);
  std::vector<DWORD> l = ReadRaw(lum, 1);
  EXPECT_EQ(l[0], 255u);
  EXPECT_EQ(l[1], 0u);
  // 0.2126 * 255 is 54.2, so 54 and 55 pass. For green, 0.7152 * 255 is 182.4, so 182 and 183
  // pass.
  EXPECT_NEAR(double(l[2]), 0.2126 * 255, 1.0);
  EXPECT_NEAR(double(l[3]), 0.7152 * 255, 1.0);
  IDirect3DSurface8* back = ArgbSurface(4, 1, [](UINT, UINT) { return 0u; });
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(back, nullptr, nullptr, lum, nullptr, nullptr, D3DX_FILTER_NONE, 0),
            D3D_OK);
  std::vector<DWORD> g = ReadRaw(back, 4);
  // Going back, the luminance is repeated in all three colours with full alpha. The expected value
  // is built from the stored l[2], so the tolerance allowed above does not carry over and this
  // check is exact.
  EXPECT_EQ(g[2], 0xFF000000u | l[2] << 16 | l[2] << 8 | l[2]);
}

TEST_F(LoadTest, RectanglesPlaceAndPick) {
  IDirect3DSurface8* src = ArgbSurface(16, 16, Pattern);
  IDirect3DSurface8* dst = ArgbSurface(16, 16, [](UINT, UINT) { return 0xFF0000FFu; });
  // Both rectangles are 6 by 3, right and bottom being exclusive, so no resampling takes part. The
  // destination ends at the surface's right edge, which is why the check below needs no upper
  // limit on x.
  RECT from = {3, 4, 9, 7}, to = {10, 12, 16, 15};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, &to, src, nullptr, &from, D3DX_FILTER_NONE, 0), D3D_OK);
  std::vector<DWORD> out = ReadRaw(dst, 4);
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) {
      bool inside = x >= 10 && y >= 12 && y < 15;
      // Destination (10, 12) must hold source (3, 4), and (15, 14) must hold (8, 6). Everything
      // outside keeps the fill.
      EXPECT_EQ(Hex(out[y * 16 + x]), Hex(inside ? Pattern(x - 10 + 3, y - 12 + 4) : 0xFF0000FFu))
          << x << "," << y;
    }
}

TEST_F(LoadTest, OverlappingRectanglesOfOneSurfaceReadBeforeWriting) {
  IDirect3DSurface8* surface = ArgbSurface(16, 16, Pattern);
  // The copy moves two pixels right and down. Done in place from the top left, it would overwrite
  // (2, 2) with (0, 0) before (2, 2) was read as the source of (4, 4).
  RECT from = {0, 0, 8, 8}, to = {2, 2, 10, 10};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(surface, nullptr, &to, surface, nullptr, &from, D3DX_FILTER_NONE, 0),
            D3D_OK);
  std::vector<DWORD> out = ReadRaw(surface, 4);
  for (UINT y = 2; y < 10; ++y)
    for (UINT x = 2; x < 10; ++x) EXPECT_EQ(Hex(out[y * 16 + x]), Hex(Pattern(x - 2, y - 2))) << x << "," << y;
}

// Sizes are those of the source and destination rectangles, and "pick" works relative to their
// corners. Its lambdas capture nothing, so they convert to the plain function pointer.
struct ResampleCase {
  const char* name;
  DWORD filter;
  UINT sw, sh, dw, dh;
  // Source pixel for destination pixel (x, y), or false for transparent black.
  bool (*pick)(UINT x, UINT y, UINT* sx, UINT* sy);
};

const ResampleCase kResampleCases[] = {
    {"none_smaller_source", D3DX_FILTER_NONE, 4, 4, 8, 8,
     [](UINT x, UINT y, UINT* sx, UINT* sy) {
       *sx = x;
       *sy = y;
       // Unfiltered loads do not stretch: destination pixels beyond the smaller source become
       // transparent black rather than keeping their old colour.
       return x < 4 && y < 4;
     }},
    {"none_larger_source", D3DX_FILTER_NONE, 8, 8, 4, 4,
     [](UINT x, UINT y, UINT* sx, UINT* sy) {
       *sx = x;
       *sy = y;
       // The top left 4 by 4 pixels are copied and the rest of the source is ignored.
       return true;
     }},
    {"point_double", D3DX_FILTER_POINT, 4, 4, 8, 8,
     [](UINT x, UINT y, UINT* sx, UINT* sy) {
       *sx = x / 2;
       *sy = y / 2;
       // The centre of destination pixel 5 lies at 5.5 * 4 / 8 = 2.75, inside source pixel 2,
       // which is 5 / 2.
       return true;
     }},
    {"point_half", D3DX_FILTER_POINT, 8, 8, 4, 4,
     [](UINT x, UINT y, UINT* sx, UINT* sy) {
       *sx = 2 * x + 1;
       *sy = 2 * y + 1;
       // When halving, the centre (x + 0.5) * 2 = 2x + 1 falls on the border of two source pixels
       // and the higher one is taken: destination 0 reads 1 and destination 3 reads 7.
       return true;
     }},
    {"point_triple_wide", D3DX_FILTER_POINT, 2, 4, 6, 4,
     [](UINT x, UINT y, UINT* sx, UINT* sy) {
       *sx = x / 3;
       *sy = y;
       // Only the width is scaled, so each axis must use its own ratio: x = 5 has its centre at
       // 5.5 * 2 / 6 = 1.83 and reads source 1.
       return true;
     }},
    // Filters this library does not smooth with sample like point.
    {"linear_double", D3DX_FILTER_LINEAR | D3DX_FILTER_DITHER, 4, 4, 8, 8,
     [](UINT x, UINT y, UINT* sx, UINT* sy) {
       *sx = x / 2;
       *sy = y / 2;
       return true;
     }},
    {"default_double", D3DX_DEFAULT, 4, 4, 8, 8,
     [](UINT x, UINT y, UINT* sx, UINT* sy) {
       *sx = x / 2;
       *sy = y / 2;
       return true;
     }},
};

void PrintTo(const ResampleCase& c, std::ostream* os) { *os << c.name; }

class LoadResampleTest : public LoadTest, public ::testing::WithParamInterface<ResampleCase> {};

TEST_P(LoadResampleTest, DestinationPixelsComeFromTheNearestSource) {
  const ResampleCase& c = GetParam();
  IDirect3DSurface8* src = ArgbSurface(16, 16, Pattern);
  IDirect3DSurface8* dst = ArgbSurface(16, 16, [](UINT, UINT) { return 0xFF0000FFu; });
  // The source rectangle starts at (1, 1), so sampling that forgot to add its corner would give
  // the wrong colours.
  RECT from = {1, 1, LONG(1 + c.sw), LONG(1 + c.sh)}, to = {0, 0, LONG(c.dw), LONG(c.dh)};
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, &to, src, nullptr, &from, c.filter, 0), D3D_OK);
  std::vector<DWORD> out = ReadRaw(dst, 4);
  for (UINT y = 0; y < c.dh; ++y)
    for (UINT x = 0; x < c.dw; ++x) {
      UINT sx = 0, sy = 0;
      D3DCOLOR expected = c.pick(x, y, &sx, &sy) ? Pattern(1 + sx, 1 + sy) : 0;
      EXPECT_EQ(Hex(out[y * 16 + x]), Hex(expected)) << x << "," << y;
    }
  // The largest destination here is 8 by 8, so the last texel of the 16 by 16 surface lies outside
  // it in each case.
  EXPECT_EQ(out[15 * 16 + 15], 0xFF0000FFu) << "nothing outside the destination rectangle";
}

INSTANTIATE_TEST_SUITE_P(Filters, LoadResampleTest, ::testing::ValuesIn(kResampleCases),
                         [](const ::testing::TestParamInfo<ResampleCase>& info) { return info.param.name; });

TEST_F(LoadTest, FromTheBackBufferWithTheBlackKey) {
  // The module's back-buffer copy: opaque black arrives as transparent black.
  ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  D3DRECT patch = {20, 30, 26, 34};
  ASSERT_EQ(device_->Clear(1, &patch, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  IDirect3DSurface8* dst = ArgbSurface(16, 16, [](UINT, UINT) { return 0x12345678u; });
  // The source rectangle takes in the 6 by 4 patch with a border of two pixels of black on each
  // side, so both keyed and kept pixels arrive.
  RECT from = {18, 28, 28, 36}, to = {2, 3, 12, 11};
  ASSERT_EQ(
      D3DXLoadSurfaceFromSurface(dst, nullptr, &to, BackBuffer(), nullptr, &from, D3DX_FILTER_NONE, 0xFF000000),
      D3D_OK);
  std::vector<DWORD> out = ReadRaw(dst, 4);
  for (UINT y = 0; y < 16; ++y)
    for (UINT x = 0; x < 16; ++x) {
      D3DCOLOR expected = 0x12345678u;
      if (x >= 2 && x < 12 && y >= 3 && y < 11) {
        // Maps a destination texel back to the back buffer: (4, 5) comes from (20, 30), the first
        // pixel of the patch.
        int bx = int(x) - 2 + 18, by = int(y) - 3 + 28;
        expected = (bx >= 20 && bx < 26 && by >= 30 && by < 34) ? 0xFF336699u : 0u;
      }
      EXPECT_EQ(Hex(out[y * 16 + x]), Hex(expected)) << x << "," << y;
    }
}

TEST_F(LoadTest, BetweenSurfacesThatCannotBeLocked) {
  // Render-target texture in, default-pool texture out: both go through
  // image surfaces. The result is drawn with the sprite and read back.
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
            D3D_OK);
  Keep(target);
  IDirect3DSurface8* targetLevel = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &targetLevel), D3D_OK);
  Keep(targetLevel);
  IDirect3DSurface8* src = ArgbSurface(16, 16, Pattern);
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(targetLevel, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, 0),
            D3D_OK);
  IDirect3DTexture8* plain = nullptr;
  ASSERT_EQ(device_->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &plain), D3D_OK);
  Keep(plain);
  IDirect3DSurface8* plainLevel = nullptr;
  ASSERT_EQ(plain->GetSurfaceLevel(0, &plainLevel), D3D_OK);
  Keep(plainLevel);
  RECT from = {2, 2, 10, 10}, to = {4, 4, 12, 12};
  // The first load wrote into the render target; this one reads it back out and writes to the
  // default-pool texture, so the two calls cover both directions.
  ASSERT_EQ(D3DXLoadSurfaceFromSurface(plainLevel, nullptr, &to, targetLevel, nullptr, &from, D3DX_FILTER_NONE, 0),
            D3D_OK);

  ID3DXSprite* sprite = nullptr;
  ASSERT_EQ(D3DXCreateSprite(device_, &sprite), D3D_OK);
  Keep(sprite);
  BeginFrame();
  ASSERT_EQ(sprite->Begin(), D3D_OK);
  // Set after Begin so that nothing Begin sets can replace them. Without blending and with point
  // sampling, the frame shows the loaded texels unchanged.
  device_->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
  device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
  device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_POINT);
  RECT loaded = {4, 4, 12, 12};
  D3DXVECTOR2 at(50, 60);
  ASSERT_EQ(sprite->Draw(plain, &loaded, nullptr, nullptr, 0, &at, 0xFFFFFFFF), D3D_OK);
  ASSERT_EQ(sprite->End(), D3D_OK);
  Image image = EndFrame();
  // The offsets of the steps add up: screen (50, 60) shows texel (4, 4) of the plain texture,
  // which was loaded from (2, 2) of the target.
  EXPECT_TRUE(ImageMatches(image, 50, 60, 58, 68, [](int x, int y) { return Pattern(x - 50 + 2, y - 60 + 2); }));
}

TEST_F(LoadTest, BadArguments) {
  IDirect3DSurface8* src = ArgbSurface(8, 8, Pattern);
  IDirect3DSurface8* dst = ArgbSurface(8, 8, [](UINT, UINT) { return 0xFF0000FFu; });
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(nullptr, nullptr, nullptr, src, nullptr, nullptr, D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, nullptr, nullptr, nullptr, D3DX_FILTER_NONE, 0),
            D3DERR_INVALIDCALL);
  // On an 8 by 8 surface these are a negative left, a right and a bottom past the edge, and a left
  // and a top beyond their opposite sides.
  const RECT bad[] = {
      {-1, 0, 4, 4}, {0, 0, 9, 4}, {0, 0, 4, 9}, {5, 0, 4, 4}, {0, 5, 4, 4},
  };
  RECT fine = {0, 0, 4, 4};
  for (const RECT& r : bad) {
    // Each bad rectangle is tried once as source and once as destination, with a valid one on the
    // other side, so the refusal can come only from the bad one.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, &fine, src, nullptr, &r, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, &r, src, nullptr, &fine, D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
  }
  // Zero is refused too: it does not stand for D3DX_FILTER_NONE, which has a value of its own.
  const DWORD badFilters[] = {0, 6, 0xFF};
  for (DWORD f : badFilters)
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, src, nullptr, nullptr, f, 0), D3DERR_INVALIDCALL)
        << f;
  // A rectangle of zero width is valid, unlike an inverted one: the load succeeds and has nothing
  // to write.
  RECT empty = {3, 3, 3, 6};
  EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, &empty, src, nullptr, nullptr, D3DX_FILTER_POINT, 0), D3D_OK);
  std::vector<DWORD> out = ReadRaw(dst, 4);
  for (DWORD v : out) EXPECT_EQ(v, 0xFF0000FFu) << "failed and empty loads write nothing";
}

#if TESSEL_TEST_CONTROLS

TEST_F(LoadTest, FailedImageCopyIsReportedAndLeaksNothing_LinuxOnly) {
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, &target),
            D3D_OK);
  Keep(target);
  IDirect3DSurface8* level = nullptr;
  ASSERT_EQ(target->GetSurfaceLevel(0, &level), D3D_OK);
  Keep(level);
  IDirect3DSurface8* dst = ArgbSurface(8, 8, [](UINT, UINT) { return 0xFF0000FFu; });
  // Reading a render target goes through an image surface that is first created and then copied
  // into, so each step is made to fail in turn and its own error code must reach the caller.
  const char* steps[] = {"IDirect3DDevice8::CreateImageSurface", "IDirect3DDevice8::CopyRects"};
  for (const char* step : steps) {
    d3d8ctl::FailCall(step, 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dst, nullptr, nullptr, level, nullptr, nullptr, D3DX_FILTER_NONE, 0),
              E_OUTOFMEMORY)
        << step;
    // Cleared after each round so that a fault from one step cannot disturb the next.
    d3d8ctl::ClearFaults();
  }
  // Read once after both failures: the destination must still hold its fill.
  std::vector<DWORD> out = ReadRaw(dst, 4);
  for (DWORD v : out) EXPECT_EQ(v, 0xFF0000FFu);
}

#endif

}  // namespace
}  // namespace d3dx8_test
