// The readback's converters over every texture format, destination depth and
// alpha plane or none, against the channel-by-channel reference: exhaustive
// over 16-bit texels, a dense sweep of the others, and nothing written
// outside the rectangle.
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "blit/readback_pixels.h"
#include "testkit/readback_reference.h"
#include "texture/convert_pixels.h"

namespace {

using namespace readback_reference;

// Low bits set in every channel, so that a form that forgets to drop them
// shows.
const COLORREF kTransparent = 0x00ABCDEF;
const BYTE kPixelGuard = 0xA5, kAlphaGuard = 0x5A;

// Texel i of the sweep: every 16-bit value at least once; wider texels keep
// the low 16 bits exhaustive and vary red and alpha (0 and 1 among them).
uint32_t SweepTexel(int bytes, uint32_t i) {
  if (bytes == 2) return i & 0xFFFF;
  uint32_t h = i * 2654435761u;
  h ^= h >> 13;
  const uint32_t red = h & 255, alpha = (i % 97 == 0) ? 0 : (i % 89 == 0) ? 1 : h >> 8 & 255;
  return bytes == 3 ? (i & 0xFFFF) | red << 16 : (i & 0xFFFF) | red << 16 | alpha << 24;
}

using texture_convert::PixelPath;

const char* PathName(PixelPath path) { return texture_convert::PixelPathName(path); }

// Every case runs once on each instruction-set path; a path this processor
// or build lacks is skipped, not passed.
typedef std::tuple<D3DFORMAT, int, bool, PixelPath> Case;

class ReadBackPixelsTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (!texture_convert::ForcePixelPath(std::get<3>(GetParam())))
      GTEST_SKIP() << PathName(std::get<3>(GetParam())) << " is not available here";
  }
  void TearDown() override { texture_convert::ForcePixelPath(texture_convert::BestPixelPath()); }
};

TEST_P(ReadBackPixelsTest, MatchesTheReferenceInsideTheRectangleOnly) {
  const D3DFORMAT format = std::get<0>(GetParam());
  const int depth = std::get<1>(GetParam());
  const bool plane = std::get<2>(GetParam());
  ASSERT_EQ(texture_convert::ActivePixelPath(), std::get<3>(GetParam()));
  const int texelBytes = TexelBytes(format), pixelBytes = PixelBytes(depth);

  // The sweep as rows of 259 texels (no multiple of a vector step, so that
  // the fast paths' tails are covered), with a pitch wider than its rows.
  const int columns = 259, rows = 256, texelPitch = columns * texelBytes + 8;
  std::vector<BYTE> texels(size_t(texelPitch) * rows, 0xEE);
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i)
      Store(&texels[size_t(j) * texelPitch + size_t(i) * texelBytes], texelBytes,
            SweepTexel(texelBytes, uint32_t(j * columns + i)));

  // Written at (3, 2) of a larger destination whose guard bytes must stay.
  const int left = 3, top = 2, width = columns + 5, height = rows + 3;
  const int pitch = width * pixelBytes + 2, alphaPitch = width + 1;
  std::vector<BYTE> pixels(size_t(pitch) * height, kPixelGuard);
  std::vector<BYTE> alpha(size_t(alphaPitch) * height, kAlphaGuard);

  cReadBackRect rect;
  rect.texels = texels.data();
  rect.texelPitch = texelPitch;
  rect.pixels = &pixels[size_t(top) * pitch + size_t(left) * pixelBytes];
  rect.pixelPitch = pitch;
  if (plane) {
    rect.alpha = &alpha[size_t(top) * alphaPitch + left];
    rect.alphaPitch = alphaPitch;
  }
  rect.width = columns;
  rect.height = rows;
  ReadBackPixels(format, depth, rect, MakeTransparentForms(kTransparent));

  const bool converts = Converts(format) && ConvertsDepth(depth);
  const bool fillsPlane = Converts(format) && (!HasAlpha(format) || ConvertsDepth(depth));
  const uint32_t guard = Load(std::vector<BYTE>(4, kPixelGuard).data(), pixelBytes);
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool inside = x >= left && x < left + columns && y >= top && y < top + rows;
      const uint32_t texel = inside ? SweepTexel(texelBytes, uint32_t((y - top) * columns + (x - left))) : 0;
      const uint32_t pixel = Load(&pixels[size_t(y) * pitch + size_t(x) * pixelBytes], pixelBytes);
      const uint32_t wantPixel =
          inside && converts ? ExpectedPixel(format, depth, texel, plane, kTransparent) : guard;
      const BYTE a = alpha[size_t(y) * alphaPitch + x];
      const BYTE wantAlpha = inside && plane && fillsPlane ? BYTE(Decode(format, texel).a) : kAlphaGuard;
      if ((pixel != wantPixel || a != wantAlpha) && ++wrong <= 5)
        ADD_FAILURE() << "at (" << x << ", " << y << ") texel " << Hex(texel) << ": pixel " << Hex(pixel)
                      << " alpha " << int(a) << ", expected " << Hex(wantPixel) << " alpha " << int(wantAlpha);
    }
  }
  EXPECT_EQ(wrong, 0);
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  return std::string(FormatName(std::get<0>(info.param))) + "_to_" + std::to_string(std::get<1>(info.param)) +
         (std::get<2>(info.param) ? "_plane_" : "_noplane_") + PathName(std::get<3>(info.param));
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormatDepthAndPlane, ReadBackPixelsTest,
    ::testing::Combine(::testing::Values(D3DFMT_R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                         D3DFMT_A1R5G5B5, D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4),
                       ::testing::Values(8, 15, 16, 24, 32), ::testing::Bool(),
                       ::testing::Values(PixelPath::kPortable, PixelPath::kSse2, PixelPath::kAvx2)),
    CaseName);

// Single texels whose results are known by heart.
TEST(ReadBackPixels, KnownTexels) {
  struct Example {
    D3DFORMAT format;
    int depth;
    bool plane;
    uint32_t texel;
    uint32_t pixel;
    BYTE alpha;
  };
  const COLORREF transparent = 0x00FF8040;  // red 0x40, green 0x80, blue 0xFF
  const Example examples[] = {
      {D3DFMT_A8R8G8B8, 16, false, 0x01F82018, 0xF903, 0},
      {D3DFMT_A8R8G8B8, 16, false, 0x00F82018, 0x441F, 0},
      {D3DFMT_A8R8G8B8, 32, true, 0x7F112233, 0x00112233, 0x7F},
      {D3DFMT_A8R8G8B8, 32, false, 0x00112233, 0x004080FF, 0},
      {D3DFMT_X1R5G5B5, 16, false, 0x7FFF, 0xFFDF, 0},
      {D3DFMT_R5G6B5, 15, false, 0xFFFF, 0x7FFF, 0},
      {D3DFMT_A1R5G5B5, 15, false, 0x7FFF, 0x221F, 0},
      {D3DFMT_A1R5G5B5, 15, true, 0x7FFF, 0x7FFF, 0},
      {D3DFMT_X8R8G8B8, 32, false, 0xAB123456, 0xAB123456, 0},
  };
  for (PixelPath path : {PixelPath::kPortable, PixelPath::kSse2, PixelPath::kAvx2}) {
    if (!texture_convert::ForcePixelPath(path)) continue;
    SCOPED_TRACE(PathName(path));
    for (const Example& e : examples) {
      const int texelBytes = TexelBytes(e.format), pixelBytes = PixelBytes(e.depth);
      BYTE texel[4] = {}, pixel[4] = {}, alpha = 0xCC;
      Store(texel, texelBytes, e.texel);
      cReadBackRect rect;
      rect.texels = texel;
      rect.pixels = pixel;
      rect.alpha = e.plane ? &alpha : nullptr;
      rect.width = rect.height = 1;
      ReadBackPixels(e.format, e.depth, rect, MakeTransparentForms(transparent));
      EXPECT_EQ(Hex(Load(pixel, pixelBytes)), Hex(e.pixel))
          << FormatName(e.format) << " " << Hex(e.texel) << " at " << e.depth;
      if (e.plane) {
        EXPECT_EQ(alpha, e.alpha) << FormatName(e.format) << " " << Hex(e.texel);
      }
    }
  }
  texture_convert::ForcePixelPath(texture_convert::BestPixelPath());
}

// The pairs whose rows are copied, at every length up to past a few vector
// steps: each row is copied whole, and the bytes after it stay.
TEST(ReadBackPixels, CopiedRowsOfEveryLength) {
  const struct {
    D3DFORMAT format;
    int depth;
  } copies[] = {{D3DFMT_R8G8B8, 24}, {D3DFMT_X8R8G8B8, 32}, {D3DFMT_R5G6B5, 16}, {D3DFMT_X1R5G5B5, 15}};
  for (PixelPath path : {PixelPath::kPortable, PixelPath::kSse2, PixelPath::kAvx2}) {
    if (!texture_convert::ForcePixelPath(path)) continue;
    for (const auto& copy : copies) {
      const int bytes = TexelBytes(copy.format);
      for (int width = 1; width <= 100; ++width) {
        const int pitch = width * bytes + 5, height = 2;
        std::vector<BYTE> texels(size_t(pitch) * height), pixels(texels.size(), kPixelGuard);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = BYTE(i * 7 + width);
        cReadBackRect rect;
        rect.texels = texels.data();
        rect.texelPitch = pitch;
        rect.pixels = pixels.data();
        rect.pixelPitch = pitch;
        rect.width = width;
        rect.height = height;
        ReadBackPixels(copy.format, copy.depth, rect, MakeTransparentForms(kTransparent));
        for (size_t i = 0; i < pixels.size(); ++i) {
          const bool inRow = int(i % pitch) < width * bytes;
          ASSERT_EQ(pixels[i], inRow ? texels[i] : kPixelGuard)
              << PathName(path) << " " << FormatName(copy.format) << " width " << width << " byte " << i;
        }
      }
    }
  }
  texture_convert::ForcePixelPath(texture_convert::BestPixelPath());
}

TEST(ReadBackPixels, TransparentColourForms) {
  const cTransparentForms forms = MakeTransparentForms(0x00FF8040);
  EXPECT_EQ(forms.form565, (0x40 & 0xF8) * 256 + (0x80 & 0xFC) * 8 + 0xFF / 8);
  EXPECT_EQ(forms.form555, (0x40 & 0xF8) * 128 + (0x80 & 0xF8) * 4 + 0xFF / 8);
  EXPECT_EQ(forms.bytes, 0x004080FFu);
}

}  // namespace
