// The picture comparison: what counts as differing under a tolerance, the
// first differing pixel, and the diff picture.
#include <gtest/gtest.h>

#include "image_compare.h"

namespace {

tools::Image Flat(int width, int height, uint32_t argb) {
  tools::Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(static_cast<size_t>(width) * height, argb);
  return image;
}

TEST(ImageCompare, ToleranceCountsAndTheFirstDifference) {
  tools::Image a = Flat(10, 4, 0xFF808080u);
  tools::Image b = a;
  b.At(7, 1) = 0xFF808083u;  // 3 off in blue
  b.At(2, 3) = 0xFF008080u;  // 128 off in red
  b.At(9, 3) = 0x80808080u;  // 127 off in alpha
  struct Case {
    int tolerance;
    long differing;
    int firstX, firstY;
  };
  for (Case c : {Case{0, 3, 7, 1}, Case{2, 3, 7, 1}, Case{3, 2, 2, 3}, Case{127, 1, 2, 3}, Case{128, 0, -1, -1}}) {
    tools::Image diff;
    tools::Comparison r = tools::CompareImages(a, b, c.tolerance, &diff);
    EXPECT_EQ(r.differing, c.differing) << c.tolerance;
    EXPECT_EQ(r.largest, 128) << c.tolerance;
    EXPECT_EQ(r.firstX, c.firstX) << c.tolerance;
    EXPECT_EQ(r.firstY, c.firstY) << c.tolerance;
    EXPECT_TRUE(r.Agrees(c.differing)) << c.tolerance;
    EXPECT_FALSE(r.Agrees(c.differing - 1)) << c.tolerance;
    ASSERT_EQ(diff.width, 10);
    // Equal pixels are grey, differences within the tolerance blue, beyond red.
    EXPECT_EQ(diff.At(0, 0) & 0xFF, diff.At(0, 0) >> 16 & 0xFF);
    EXPECT_EQ(diff.At(7, 1), c.tolerance >= 3 ? 0xFF0060FFu : 0xFF830000u) << c.tolerance;
    EXPECT_EQ(diff.At(2, 3) >> 16 & 0xFF, c.tolerance >= 128 ? 0u : 255u) << c.tolerance;
  }
  tools::Comparison first = tools::CompareImages(a, b, 0, nullptr);
  EXPECT_EQ(first.firstA, 0xFF808080u);
  EXPECT_EQ(first.firstB, 0xFF808083u);
  EXPECT_NE(first.Summary().find("3 pixels differ"), std::string::npos) << first.Summary();
  EXPECT_NE(first.Summary().find("(7, 1)"), std::string::npos) << first.Summary();
}

TEST(ImageCompare, PicturesOfOtherSizesNeverAgree) {
  tools::Comparison r = tools::CompareImages(Flat(4, 4, 0), Flat(4, 5, 0), 255, nullptr);
  EXPECT_FALSE(r.sameSize);
  EXPECT_FALSE(r.Agrees(1000));
}

}  // namespace
