// Our PNG codec: pictures survive the round trip, damaged files are errors
// and never reads outside a buffer, and (on Linux) libpng reads what we
// write and we read what libpng writes.
#include <gtest/gtest.h>

#include <cstring>

#include "png_file.h"

#if defined(TESSEL_HAVE_LIBPNG)
#include <png.h>
#endif

namespace {

using tools::Image;

// Flat areas, gradients and noise, so that every filter and both literal
// and match codes are used.
Image TestPicture(int width, int height, bool alpha) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<size_t>(width) * height);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint32_t p;
      if (x < width / 3)
        p = 0xFF204060u;
      else if (x < 2 * width / 3)
        p = 0xFF000000u | static_cast<uint32_t>(x * 255 / width) << 16 | static_cast<uint32_t>(y * 255 / height) << 8;
      else
        p = 0xFF000000u | (seed >> 8 & 0xFFFFFF);
      if (alpha) p = (p & 0xFFFFFF) | static_cast<uint32_t>((x + y) & 0xFF) << 24;
      image.At(x, y) = p;
    }
  return image;
}

TEST(PngFile, PicturesSurviveTheRoundTrip) {
  for (bool alpha : {false, true})
    for (auto size : {std::make_pair(1, 1), std::make_pair(7, 3), std::make_pair(640, 360), std::make_pair(3, 200)}) {
      Image in = TestPicture(size.first, size.second, alpha), out;
      std::string error;
      ASSERT_TRUE(tools::DecodePng(tools::EncodePng(in, alpha), &out, &error)) << error;
      EXPECT_EQ(out.width, in.width);
      EXPECT_EQ(out.height, in.height);
      if (!alpha)
        for (uint32_t& p : in.pixels) p |= 0xFF000000u;
      EXPECT_EQ(out.pixels, in.pixels) << size.first << "x" << size.second << " alpha " << alpha;
    }
}

// Long runs need matches at every length and distance code.
TEST(PngFile, DeflateRoundTripsRunsAndRepeats) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 70000; ++i) data.push_back(static_cast<uint8_t>(i % 251 < 200 ? 7 : i * 31));
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<uint8_t>(i));
  std::vector<uint8_t> back;
  std::vector<uint8_t> packed = tools::ZlibCompress(data);
  EXPECT_LT(packed.size(), data.size() / 4);
  ASSERT_TRUE(tools::ZlibDecompress(packed, &back, data.size()));
  EXPECT_EQ(back, data);
  // A stream that inflates beyond the size its header promises is refused.
  EXPECT_FALSE(tools::ZlibDecompress(packed, &back, data.size() - 1));
}

TEST(PngFile, DamagedFilesAreErrors) {
  std::vector<uint8_t> good = tools::EncodePng(TestPicture(20, 10, true), true);
  Image out;
  std::string error;
  // Every truncation, and every byte changed, fails cleanly or (where the
  // change lands in a byte no check covers) still decodes the right size.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    EXPECT_FALSE(tools::DecodePng(cut, &out, &error)) << n;
  }
  for (size_t i = 0; i < good.size(); ++i) {
    std::vector<uint8_t> bad = good;
    bad[i] ^= 0x5A;
    if (tools::DecodePng(bad, &out, &error)) {
      EXPECT_EQ(out.width, 20);
      EXPECT_EQ(out.pixels.size(), 200u);
    }
  }
  EXPECT_FALSE(tools::ReadPng("no-such-file.png", &out, &error));
  EXPECT_NE(error.find("no-such-file.png"), std::string::npos);
}

#if defined(TESSEL_HAVE_LIBPNG)

TEST(PngFile, LibpngReadsWhatWeWrite) {
  for (bool alpha : {false, true}) {
    Image in = TestPicture(61, 17, alpha);
    std::vector<uint8_t> bytes = tools::EncodePng(in, alpha);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) << image.message;
    image.format = PNG_FORMAT_BGRA;  // little-endian words of 0xAARRGGBB
    std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    if (!alpha)
      for (uint32_t& p : in.pixels) p |= 0xFF000000u;
    EXPECT_EQ(pixels, in.pixels) << "alpha " << alpha;
  }
}

TEST(PngFile, WeReadWhatLibpngWrites) {
  struct Case {
    png_uint_32 format;
    int channels;
  };
  for (Case c : {Case{PNG_FORMAT_GRAY, 1}, Case{PNG_FORMAT_GA, 2}, Case{PNG_FORMAT_RGB, 3}, Case{PNG_FORMAT_RGBA, 4}}) {
    const int width = 45, height = 13;
    std::vector<uint8_t> samples(static_cast<size_t>(width) * height * c.channels);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<uint8_t>(i * 7 + i / 13);
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = c.format;
    png_alloc_size_t size = 0;
    ASSERT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, samples.data(), 0, nullptr));
    std::vector<uint8_t> bytes(size);
    ASSERT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, samples.data(), 0, nullptr));
    bytes.resize(size);
    Image out;
    std::string error;
    ASSERT_TRUE(tools::DecodePng(bytes, &out, &error)) << error;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint8_t* s = &samples[(static_cast<size_t>(y) * width + x) * c.channels];
        uint32_t r = s[0], g = c.channels >= 3 ? s[1] : s[0], b = c.channels >= 3 ? s[2] : s[0];
        uint32_t a = c.channels == 2 ? s[1] : c.channels == 4 ? s[3] : 255;
        ASSERT_EQ(out.At(x, y), a << 24 | r << 16 | g << 8 | b) << c.channels << " channels at " << x << "," << y;
      }
  }
}

#endif

}  // namespace
