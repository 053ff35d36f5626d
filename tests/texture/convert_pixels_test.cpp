// The pixel core of bitmap conversion against a reference written cell by
// cell from the conversion tables: every 16-bit source word, a dense set of
// 24- and 32-bit pixels, every texture format, all three alpha modes and the
// forms of the transparent colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "testkit/frame_readback.h"
#include "texture/convert_pixels.h"

namespace {

using texture_convert::AlphaMode;
using texture_convert::PixelPath;

// Every conversion is checked once on each instruction-set path the build
// and processor have.
const PixelPath kPaths[] = {PixelPath::kPortable, PixelPath::kSse2, PixelPath::kAvx2};

const char* PathName(PixelPath path) { return texture_convert::PixelPathName(path); }

// Runs `check` on each available path, then leaves the best one in force.
template <class F>
void OnEveryPath(F check) {
  for (PixelPath path : kPaths) {
    if (!texture_convert::ForcePixelPath(path)) continue;
    SCOPED_TRACE(PathName(path));
    check();
  }
  texture_convert::ForcePixelPath(texture_convert::BestPixelPath());
}

struct Rgb {
  uint32_t r, g, b;
};

// ---- the reference: one function per column of the colour table ----

// 15-bit word s.
uint32_t From15(D3DFORMAT f, uint32_t s) {
  const uint32_t R5 = (s >> 10) & 31, G5 = (s >> 5) & 31, B5 = s & 31;
  switch (f) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return (B5 << 3) | (G5 << 3) << 8 | (R5 << 3) << 16;
    case D3DFMT_R5G6B5: return R5 << 11 | G5 << 6 | B5;
    case D3DFMT_X1R5G5B5: return s;  // copied, bit 15 included
    case D3DFMT_A1R5G5B5: return s & 0x7FFF;
    case D3DFMT_A4R4G4B4: return (R5 >> 1) << 8 | (G5 >> 1) << 4 | B5 >> 1;
    default: return 0;
  }
}

uint32_t From16(D3DFORMAT f, uint32_t s) {
  const uint32_t R5 = s >> 11, G6 = (s >> 5) & 63, B5 = s & 31;
  switch (f) {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8R8G8B8: return (B5 << 3) | (G6 << 2) << 8 | (R5 << 3) << 16;
    case D3DFMT_R5G6B5: return s;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return R5 << 10 | (G6 >> 1) << 5 | B5;
    case D3DFMT_A4R4G4B4: return (R5 >> 1) << 8 | (G6 >> 2) << 4 | B5 >> 1;
    default: return 0;
  }
}

// 24- and 32-bit: bytes B, G, R (and the fourth byte X of a 32-bit pixel).
uint32_t From24Or32(D3DFORMAT f, int depth, Rgb c, uint32_t x) {
  switch (f) {
    case D3DFMT_R8G8B8: return c.b | c.g << 8 | c.r << 16;
    case D3DFMT_X8R8G8B8: return c.b | c.g << 8 | c.r << 16 | (depth == 32 ? x << 24 : 0);
    case D3DFMT_A8R8G8B8: return c.b | c.g << 8 | c.r << 16;
    case D3DFMT_R5G6B5: return (c.r >> 3) << 11 | (c.g >> 2) << 5 | c.b >> 3;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: return (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
    case D3DFMT_A4R4G4B4: return (c.r >> 4) << 8 | (c.g >> 4) << 4 | c.b >> 4;
    default: return 0;
  }
}

// Alpha bits: (opaque value, shift); none for formats without alpha.
struct AlphaBits {
  uint32_t full;
  int shift;
};
AlphaBits AlphaOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_A8R8G8B8: return {255, 24};
    case D3DFMT_A1R5G5B5: return {1, 15};
    case D3DFMT_A4R4G4B4: return {15, 12};
    default: return {0, 0};
  }
}

// Whether the source pixel matches the transparent colour, by the
// matching table.
bool Matches(int depth, D3DFORMAT f, uint32_t s, Rgb c, uint32_t x, COLORREF key) {
  const Rgb k{key & 0xFF, (key >> 8) & 0xFF, (key >> 16) & 0xFF};
  const bool into8888 = f == D3DFMT_A8R8G8B8;
  if (depth == 15) {
    if (into8888) {
      const uint32_t R5 = (s >> 10) & 31, G5 = (s >> 5) & 31, B5 = s & 31;
      return (R5 << 3) == k.r && (G5 << 3) == k.g && (B5 << 3) == k.b;
    }
    return (s & 0x7FFF) == ((k.r >> 3) << 10 | (k.g >> 3) << 5 | k.b >> 3);
  }
  if (depth == 16) return s == ((k.r >> 3) << 11 | (k.g >> 2) << 5 | k.b >> 3);
  (void)x;
  if (into8888) return c.r == k.r && c.g == k.g && c.b == k.b;
  return c.r + c.g * 256 + c.b * 65536 == key;
}

uint32_t Expected(int depth, D3DFORMAT f, AlphaMode mode, COLORREF key, uint32_t s, uint32_t a) {
  const Rgb c{(s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF};
  const uint32_t x = s >> 24;
  uint32_t t = depth == 15 ? From15(f, s) : depth == 16 ? From16(f, s) : From24Or32(f, depth, c, x);
  const AlphaBits alpha = AlphaOf(f);
  if (alpha.full == 0) return t;
  switch (mode) {
    case AlphaMode::kOpaque: return t | alpha.full << alpha.shift;
    case AlphaMode::kTransparentColor:
      if (!Matches(depth, f, s, c, x, key)) return t | alpha.full << alpha.shift;
      return depth == 32 && f == D3DFMT_A8R8G8B8 ? 0 : t;
    case AlphaMode::kAlphaPlane:
      if (f == D3DFMT_A8R8G8B8) return t | a << 24;
      return t | (a == 0 ? 0 : alpha.full) << alpha.shift;
  }
  return t;
}

// ---- running the core ----

using testing_support::TexelBytes;

uint32_t ReadTexel(const BYTE* p, int bytes) {
  uint32_t v = 0;
  memcpy(&v, p, bytes);
  return v;
}

// Source pixels for a depth: every word at 15 and 16 bits; at 24 and 32
// every value of each channel with the others varied, plus the keys' own
// colours (with varied fourth bytes) so that matching is exercised.
std::vector<uint32_t> SourcePixels(int depth, const std::vector<COLORREF>& keys) {
  std::vector<uint32_t> pixels;
  if (depth <= 16) {
    for (uint32_t s = 0; s < 65536; ++s) pixels.push_back(s);
    return pixels;
  }
  uint32_t seed = 99;
  for (uint32_t i = 0; i < 65536; ++i) {
    seed = seed * 1664525u + 1013904223u;
    pixels.push_back(depth == 24 ? seed >> 8 : seed);
  }
  for (uint32_t v = 0; v < 256; ++v) pixels.push_back(v | v << 8 | v << 16 | (255 - v) << 24);
  for (COLORREF key : keys) {
    const uint32_t rgb = (key & 0xFF) << 16 | (key & 0xFF00) | (key >> 16 & 0xFF);
    for (uint32_t x : {0u, 0x80u, 0xFFu}) pixels.push_back(depth == 24 ? rgb : rgb | x << 24);
  }
  return pixels;
}

struct Converted {
  std::vector<uint32_t> texels;
  bool converted;
};

// Alpha-plane byte of pixel i: 0 recurs, and 1 and 255 occur.
uint32_t PlaneByte(size_t i) { return uint32_t(i * 7 & 255); }

// Converts `pixels` as a picture `width` wide into `format`, in rows padded
// as host rows are, into texel rows with room beyond their width.
Converted Convert(int depth, D3DFORMAT format, AlphaMode mode, COLORREF key, const std::vector<uint32_t>& pixels,
                  int width) {
  const int bpp = texture_convert::SourceBytesPerPixel(depth);
  const int height = int((pixels.size() + width - 1) / width);
  const int pitch = (width * bpp + 7) & ~3;
  std::vector<BYTE> source(size_t(pitch) * height, 0xA5);
  std::vector<BYTE> plane(size_t(width + 3) * height, 0x5A);
  for (size_t i = 0; i < pixels.size(); ++i) {
    memcpy(&source[(i / width) * pitch + (i % width) * bpp], &pixels[i], bpp);
    plane[(i / width) * (width + 3) + i % width] = BYTE(PlaneByte(i));
  }
  const int tbytes = TexelBytes(format);
  const int tpitch = width * tbytes + 12;
  std::vector<BYTE> texels(size_t(tpitch) * height, 0xEE);

  texture_convert::PixelSource from;
  from.pixels = source.data();
  from.pitch = pitch;
  from.depth = depth;
  from.transparentColor = key;
  from.alpha = plane.data();
  from.alphaPitch = width + 3;
  const texture_convert::TexelTarget to{texels.data(), tpitch, format};
  Converted run;
  run.converted = texture_convert::ConvertPixelRows(from, mode, to, width, height);
  for (size_t i = 0; i < pixels.size(); ++i)
    run.texels.push_back(ReadTexel(&texels[(i / width) * tpitch + (i % width) * tbytes], tbytes));
  // Nothing beyond each row's width is touched.
  for (int y = 0; y < height; ++y)
    for (int b = width * tbytes; b < tpitch; ++b)
      EXPECT_EQ(texels[size_t(y) * tpitch + b], 0xEE) << "row " << y << " written past its end";
  return run;
}

const D3DFORMAT kFormats[] = {D3DFMT_R8G8B8,   D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,
                              D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4};

// Transparent colours: magenta (its 15-bit form matches into the 16-bit
// alpha formats, never into A8R8G8B8), multiples of 8 (which a 15-bit
// pixel can match into A8R8G8B8), one with low bits set, and one with a
// non-zero top byte (which only the three-channel comparison ignores).
const std::vector<COLORREF> kKeys = {
    RGB(255, 0, 255), RGB(248, 0, 248), RGB(8, 16, 24), RGB(13, 200, 77), RGB(13, 200, 77) | 0x01000000u, 0};

struct Case {
  int depth;
  AlphaMode mode;
};

std::string CellsName(const ::testing::TestParamInfo<std::tuple<Case, PixelPath>>& info) {
  const Case c = std::get<0>(info.param);
  const char* modes[] = {"opaque", "key", "plane"};
  return std::to_string(c.depth) + "_" + modes[int(c.mode)] + "_" + PathName(std::get<1>(info.param));
}

class ConversionCells : public ::testing::TestWithParam<std::tuple<Case, PixelPath>> {
 protected:
  void SetUp() override {
    if (!texture_convert::ForcePixelPath(std::get<1>(GetParam())))
      GTEST_SKIP() << PathName(std::get<1>(GetParam())) << " is not available here";
  }
  void TearDown() override { texture_convert::ForcePixelPath(texture_convert::BestPixelPath()); }
};

TEST_P(ConversionCells, EveryFormatMatchesTheTables) {
  const Case c = std::get<0>(GetParam());
  ASSERT_EQ(texture_convert::ActivePixelPath(), std::get<1>(GetParam()));
  const std::vector<uint32_t> pixels = SourcePixels(c.depth, kKeys);
  const std::vector<COLORREF> keys =
      c.mode == AlphaMode::kTransparentColor ? kKeys : std::vector<COLORREF>{RGB(255, 0, 255)};
  for (D3DFORMAT format : kFormats) {
    for (COLORREF key : keys) {
      const Converted run = Convert(c.depth, format, c.mode, key, pixels, 251);
      ASSERT_TRUE(run.converted);
      int wrong = 0;
      for (size_t i = 0; i < pixels.size() && wrong < 5; ++i) {
        const uint32_t want = Expected(c.depth, format, c.mode, key, pixels[i], PlaneByte(i));
        if (run.texels[i] != want) {
          ++wrong;
          ADD_FAILURE() << "depth " << c.depth << " format " << format << " key " << std::hex << key << " pixel "
                        << pixels[i] << ": texel " << run.texels[i] << ", want " << want;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllDepthsModesAndPaths, ConversionCells,
    ::testing::Combine(::testing::Values(Case{15, AlphaMode::kOpaque}, Case{15, AlphaMode::kTransparentColor},
                                         Case{15, AlphaMode::kAlphaPlane}, Case{16, AlphaMode::kOpaque},
                                         Case{16, AlphaMode::kTransparentColor}, Case{16, AlphaMode::kAlphaPlane},
                                         Case{24, AlphaMode::kOpaque}, Case{24, AlphaMode::kTransparentColor},
                                         Case{24, AlphaMode::kAlphaPlane}, Case{32, AlphaMode::kOpaque},
                                         Case{32, AlphaMode::kTransparentColor}, Case{32, AlphaMode::kAlphaPlane}),
                       ::testing::ValuesIn(kPaths)),
    CellsName);

// The worked examples, spelled out.
TEST(ConversionExamples, NamedPixels) {
  struct Example {
    int depth;
    D3DFORMAT format;
    AlphaMode mode;
    COLORREF key;
    uint32_t pixel;
    uint32_t alpha;
    uint32_t texel;
  } examples[] = {
      {15, D3DFMT_R5G6B5, AlphaMode::kOpaque, 0, 0x7FFF, 0, 0xFFDF},
      {15, D3DFMT_A4R4G4B4, AlphaMode::kOpaque, 0, 0x7FFF, 0, 0xFFFF},
      {16, D3DFMT_X1R5G5B5, AlphaMode::kOpaque, 0, 0xFFFF, 0, 0x7FFF},
      {16, D3DFMT_X1R5G5B5, AlphaMode::kOpaque, 0, 0x0020, 0, 0x0000},
      // Magenta from 15 bits: transparent into A1R5G5B5, not into A8R8G8B8.
      {15, D3DFMT_A1R5G5B5, AlphaMode::kTransparentColor, RGB(255, 0, 255), 0x7C1F, 0, 0x7C1F},
      {15, D3DFMT_A8R8G8B8, AlphaMode::kTransparentColor, RGB(255, 0, 255), 0x7C1F, 0, 0xFFF800F8},
      // A matching 32-bit pixel is the zero texel; a 24-bit one keeps its colour.
      {32, D3DFMT_A8R8G8B8, AlphaMode::kTransparentColor, RGB(1, 2, 3), 0x77010203, 0, 0},
      {24, D3DFMT_A8R8G8B8, AlphaMode::kTransparentColor, RGB(1, 2, 3), 0x010203, 0, 0x00010203},
      {32, D3DFMT_X8R8G8B8, AlphaMode::kOpaque, 0, 0x77010203, 0, 0x77010203},
      // Any non-zero alpha-plane byte is opaque in the 16-bit formats.
      {16, D3DFMT_A4R4G4B4, AlphaMode::kAlphaPlane, 0, 0xFFFF, 1, 0xFFFF},
      {16, D3DFMT_A4R4G4B4, AlphaMode::kAlphaPlane, 0, 0xFFFF, 0, 0x0FFF},
      {32, D3DFMT_A8R8G8B8, AlphaMode::kAlphaPlane, 0, 0x00102030, 0x80, 0x80102030},
  };
  OnEveryPath([&] {
    for (const Example& e : examples) {
      BYTE source[4];
      memcpy(source, &e.pixel, 4);
      const BYTE plane = BYTE(e.alpha);
      texture_convert::PixelSource from;
      from.pixels = source;
      from.pitch = 4;
      from.depth = e.depth;
      from.transparentColor = e.key;
      from.alpha = &plane;
      from.alphaPitch = 1;
      BYTE texel[4] = {};
      ASSERT_TRUE(texture_convert::ConvertPixelRows(from, e.mode, {texel, 4, e.format}, 1, 1));
      EXPECT_EQ(ReadTexel(texel, TexelBytes(e.format)), e.texel)
          << "depth " << e.depth << " format " << e.format << " pixel " << std::hex << e.pixel;
    }
  });
}

// An 8-bit pixel converts as the 24-bit pixel of its colour-table entry.
TEST(ConversionIndexed, ColourTableEntriesConvertAs24BitPixels) {
  PALETTEENTRY table[256];
  for (int i = 0; i < 256; ++i) table[i] = {BYTE(i), BYTE(255 - i), BYTE(i * 37), 0};  // red, green, blue, flags
  const COLORREF key = RGB(table[9].peRed, table[9].peGreen, table[9].peBlue);
  std::vector<BYTE> indices(256 * 2);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = BYTE(i * 5);
  std::vector<BYTE> plane(indices.size());
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = BYTE(PlaneByte(i));
  OnEveryPath([&] {
    for (D3DFORMAT format : kFormats) {
      for (AlphaMode mode : {AlphaMode::kOpaque, AlphaMode::kTransparentColor, AlphaMode::kAlphaPlane}) {
        texture_convert::PixelSource from;
        from.pixels = indices.data();
        from.pitch = 256;
        from.depth = 8;
        from.transparentColor = key;
        from.alpha = plane.data();
        from.alphaPitch = 256;
        from.colorTable = table;
        const int tbytes = TexelBytes(format);
        std::vector<BYTE> texels(256 * 2 * tbytes);
        ASSERT_TRUE(texture_convert::ConvertPixelRows(from, mode, {texels.data(), 256 * tbytes, format}, 256, 2));
        for (size_t i = 0; i < indices.size(); ++i) {
          const PALETTEENTRY& e = table[indices[i]];
          const uint32_t as24 = uint32_t(e.peRed) << 16 | uint32_t(e.peGreen) << 8 | e.peBlue;
          ASSERT_EQ(ReadTexel(&texels[i * tbytes], tbytes), Expected(24, format, mode, key, as24, PlaneByte(i)))
              << "format " << format << " index " << int(indices[i]);
        }
      }
    }
  });
}

// Rows of every width up to well past a vector step, in buffers that end
// where the last row ends: the row ends are converted like the rest, and
// nothing is read past a row (the sanitizer build sees any such read).
TEST(ConversionRowEnds, EveryWidthInTightBuffers) {
  OnEveryPath([] {
    for (int depth : {15, 16, 24, 32}) {
      const int bpp = texture_convert::SourceBytesPerPixel(depth);
      for (D3DFORMAT format : kFormats) {
        for (AlphaMode mode : {AlphaMode::kOpaque, AlphaMode::kTransparentColor, AlphaMode::kAlphaPlane}) {
          for (int width = 1; width <= 75; ++width) {
            const int height = 2;
            std::vector<uint32_t> pixels;
            uint32_t seed = uint32_t(width * 131 + depth);
            for (int i = 0; i < width * height; ++i) {
              seed = seed * 1664525u + 1013904223u;
              // Every fifth pixel is the transparent colour in the source's layout.
              const uint32_t key = depth == 15 ? 0x7C1Fu : depth == 16 ? 0xF81Fu : 0x00F800F8u;
              pixels.push_back(i % 5 == 0 ? key : seed >> (32 - 8 * bpp));
            }
            std::vector<BYTE> source(size_t(width) * bpp * height), plane(size_t(width) * height);
            for (size_t i = 0; i < pixels.size(); ++i) {
              memcpy(&source[i * bpp], &pixels[i], bpp);
              plane[i] = BYTE(PlaneByte(i));
            }
            const int tbytes = TexelBytes(format);
            std::vector<BYTE> texels(size_t(width) * tbytes * height);
            texture_convert::PixelSource from;
            from.pixels = source.data();
            from.pitch = width * bpp;
            from.depth = depth;
            from.transparentColor = RGB(0xF8, 0, 0xF8);
            from.alpha = plane.data();
            from.alphaPitch = width;
            ASSERT_TRUE(texture_convert::ConvertPixelRows(from, mode, {texels.data(), width * tbytes, format},
                                                          width, height));
            for (size_t i = 0; i < pixels.size(); ++i)
              ASSERT_EQ(ReadTexel(&texels[i * tbytes], tbytes),
                        Expected(depth, format, mode, from.transparentColor, pixels[i], PlaneByte(i)))
                  << "depth " << depth << " format " << format << " width " << width << " pixel " << i;
          }
        }
      }
    }
  });
}

TEST(ConversionRefusals, NothingIsWrittenWithoutAConversion) {
  BYTE source[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  BYTE texels[16];
  memset(texels, 0xEE, sizeof texels);
  texture_convert::PixelSource from;
  from.pixels = source;
  from.pitch = 16;
  const texture_convert::TexelTarget to{texels, 16, D3DFMT_A8R8G8B8};
  from.depth = 8;  // without a colour table
  EXPECT_FALSE(texture_convert::ConvertPixelRows(from, AlphaMode::kOpaque, to, 2, 1));
  from.depth = 4;
  EXPECT_FALSE(texture_convert::ConvertPixelRows(from, AlphaMode::kOpaque, to, 2, 1));
  from.depth = 32;  // alpha-plane mode without a plane
  EXPECT_FALSE(texture_convert::ConvertPixelRows(from, AlphaMode::kAlphaPlane, to, 2, 1));
  EXPECT_FALSE(texture_convert::ConvertPixelRows(from, AlphaMode::kOpaque, {texels, 16, D3DFMT_L8}, 2, 1));
  for (BYTE b : texels) EXPECT_EQ(b, 0xEE);
}

}  // namespace
