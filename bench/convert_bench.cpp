// Conversion benchmark: the module's pixel core turning 1024x1024 host
// images (15, 16, 24 and 32 bits) into each texture format, side by side in
// one run with pixman's PIXMAN_OP_SRC composite between the same formats and
// with memcpy of the source's bytes. Reports megapixels per second, the
// ratios and the largest channel difference between our texels and
// pixman's. Conversions pixman has no equivalent for (transparent colour,
// alpha plane) are reported alone.
//
//   convert_bench [--iterations N] [--path portable|sse2|avx2]
#include <pixman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "texture/convert_pixels.h"

namespace {

constexpr int kSize = 1024;
constexpr double kMegapixels = double(kSize) * kSize / 1e6;

using texture_convert::AlphaMode;

struct SourceKind {
  int depth;
  pixman_format_code_t pixman;
  const char* name;
};
const SourceKind kSources[] = {
    {15, PIXMAN_x1r5g5b5, "x1r5g5b5"},
    {16, PIXMAN_r5g6b5, "r5g6b5"},
    {24, PIXMAN_r8g8b8, "r8g8b8"},
    {32, PIXMAN_x8r8g8b8, "x8r8g8b8"},
};

// Channel widths and shifts of a target, to compare texels channel by channel.
struct TargetKind {
  D3DFORMAT format;
  pixman_format_code_t pixman;
  const char* name;
  int bytes;
  int shift[4], bits[4];  // red, green, blue, alpha
};
const TargetKind kTargets[] = {
    {D3DFMT_X8R8G8B8, PIXMAN_x8r8g8b8, "x8r8g8b8", 4, {16, 8, 0, 24}, {8, 8, 8, 0}},
    {D3DFMT_A8R8G8B8, PIXMAN_a8r8g8b8, "a8r8g8b8", 4, {16, 8, 0, 24}, {8, 8, 8, 8}},
    {D3DFMT_R5G6B5, PIXMAN_r5g6b5, "r5g6b5", 2, {11, 5, 0, 0}, {5, 6, 5, 0}},
    {D3DFMT_X1R5G5B5, PIXMAN_x1r5g5b5, "x1r5g5b5", 2, {10, 5, 0, 15}, {5, 5, 5, 0}},
    {D3DFMT_A1R5G5B5, PIXMAN_a1r5g5b5, "a1r5g5b5", 2, {10, 5, 0, 15}, {5, 5, 5, 1}},
    {D3DFMT_A4R4G4B4, PIXMAN_a4r4g4b4, "a4r4g4b4", 2, {8, 4, 0, 12}, {4, 4, 4, 4}},
};

int BytesOf(int depth) { return texture_convert::SourceBytesPerPixel(depth); }

// Forces the conversion's path named on the command line; false when the
// name is unknown or the path not available here.
bool ForcePath(const char* name) {
  using texture_convert::PixelPath;
  for (PixelPath path : {PixelPath::kPortable, PixelPath::kSse2, PixelPath::kAvx2})
    if (strcmp(name, texture_convert::PixelPathName(path)) == 0) return texture_convert::ForcePixelPath(path);
  return false;
}

// Best time of `iterations` rounds after one warm-up, as megapixels per
// second. Each round runs every contender once, so that all of them meet
// the same conditions of a shared machine.
template <class... F>
std::vector<double> Rates(int iterations, F&&... runs) {
  std::vector<double> best(sizeof...(runs), 1e30);
  (runs(), ...);
  for (int i = 0; i < iterations; ++i) {
    size_t k = 0;
    auto time = [&](auto& run) {
      const auto start = std::chrono::steady_clock::now();
      run();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best[k] = std::min(best[k], took.count());
      ++k;
    };
    (time(runs), ...);
  }
  for (double& b : best) b = kMegapixels / b;
  return best;
}

uint32_t TexelAt(const std::vector<uint8_t>& image, int bytes, size_t i) {
  uint32_t v = 0;
  memcpy(&v, image.data() + i * bytes, bytes);
  return v;
}

// Largest difference of one channel between the two images, in 8-bit units
// (each channel scaled up to 0..255).
int LargestDifference(const TargetKind& t, const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
  int largest = 0;
  for (size_t i = 0; i < size_t(kSize) * kSize; ++i) {
    const uint32_t a = TexelAt(ours, t.bytes, i), b = TexelAt(theirs, t.bytes, i);
    for (int c = 0; c < 4; ++c) {
      if (t.bits[c] == 0) continue;
      const int max = (1 << t.bits[c]) - 1;
      const int ca = int(a >> t.shift[c]) & max, cb = int(b >> t.shift[c]) & max;
      largest = std::max(largest, std::abs(ca - cb) * 255 / max);
    }
  }
  return largest;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 20;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
      iterations = std::max(1, atoi(argv[++i]));
    } else if (strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      if (!ForcePath(argv[++i])) {
        fprintf(stderr, "%s: no path %s here\n", argv[0], argv[i]);
        return 2;
      }
    } else {
      fprintf(stderr, "usage: %s [--iterations N] [--path portable|sse2|avx2]\n", argv[0]);
      return 2;
    }
  }

  // Varied pixels; the transparent colour below occurs in every source.
  std::vector<uint8_t> noise(size_t(kSize) * kSize * 4);
  uint32_t seed = 12345;
  for (uint8_t& b : noise) {
    seed = seed * 1664525u + 1013904223u;
    b = uint8_t(seed >> 24);
  }
  std::vector<uint8_t> plane(size_t(kSize) * kSize);
  for (size_t i = 0; i < plane.size(); ++i) plane[i] = noise[i] & 1 ? 0 : noise[i];

  printf("%dx%d images, best of %d runs, megapixels per second, %s path\n\n", kSize, kSize, iterations,
         texture_convert::PixelPathName(texture_convert::ActivePixelPath()));
  printf("%-22s %9s %9s %9s %9s %9s %6s\n", "source -> texture", "ours", "pixman", "memcpy", "ours/pix",
         "ours/mem", "diff");
  bool agree = true;
  struct Alone {
    char name[96];
    double ours, memcpy;
  };
  std::vector<Alone> alone;

  for (const SourceKind& s : kSources) {
    const int sourcePitch = kSize * BytesOf(s.depth);
    std::vector<uint8_t> source(noise.begin(), noise.begin() + size_t(sourcePitch) * kSize);
    std::vector<uint8_t> copy(source.size());
    pixman_image_t* pixmanSource =
        pixman_image_create_bits(s.pixman, kSize, kSize, reinterpret_cast<uint32_t*>(source.data()), sourcePitch);

    for (const TargetKind& t : kTargets) {
      const int targetPitch = kSize * t.bytes;
      std::vector<uint8_t> ours(size_t(targetPitch) * kSize), theirs(ours.size());
      texture_convert::PixelSource from;
      from.pixels = source.data();
      from.pitch = sourcePitch;
      from.depth = s.depth;
      from.transparentColor = RGB(0xF8, 0x00, 0xF8);
      from.alpha = plane.data();
      from.alphaPitch = kSize;
      const texture_convert::TexelTarget to{ours.data(), targetPitch, t.format};
      pixman_image_t* pixmanTarget = pixman_image_create_bits(
          t.pixman, kSize, kSize, reinterpret_cast<uint32_t*>(theirs.data()), targetPitch);
      const std::vector<double> rates = Rates(
          iterations, [&] { texture_convert::ConvertPixelRows(from, AlphaMode::kOpaque, to, kSize, kSize); },
          [&] {
            pixman_image_composite32(PIXMAN_OP_SRC, pixmanSource, nullptr, pixmanTarget, 0, 0, 0, 0, 0, 0, kSize,
                                     kSize);
          },
          [&] { memcpy(copy.data(), source.data(), source.size()); });
      const double oursRate = rates[0], pixmanRate = rates[1], memcpyRate = rates[2];
      pixman_image_unref(pixmanTarget);
      const int diff = LargestDifference(t, ours, theirs);
      // Ours fills widened channels' new low bits with zeros where pixman
      // repeats the high bits: at most 7 in 8-bit units (5 bits widened).
      if (diff > 7) agree = false;
      char pair[64];
      snprintf(pair, sizeof pair, "%s -> %s", s.name, t.name);
      printf("%-22s %9.0f %9.0f %9.0f %9.2f %9.2f %6d\n", pair, oursRate, pixmanRate, memcpyRate,
             oursRate / pixmanRate, oursRate / memcpyRate, diff);

      if (t.format == D3DFMT_A8R8G8B8 || t.format == D3DFMT_A1R5G5B5 || t.format == D3DFMT_A4R4G4B4) {
        const AlphaMode modes[] = {AlphaMode::kTransparentColor, AlphaMode::kAlphaPlane};
        for (AlphaMode mode : modes) {
          Alone a;
          snprintf(a.name, sizeof a.name, "%s, %s", pair,
                   mode == AlphaMode::kTransparentColor ? "colour key" : "alpha plane");
          const std::vector<double> aloneRates = Rates(
              iterations, [&] { texture_convert::ConvertPixelRows(from, mode, to, kSize, kSize); },
              [&] { memcpy(copy.data(), source.data(), source.size()); });
          a.ours = aloneRates[0];
          a.memcpy = aloneRates[1];
          alone.push_back(a);
        }
      }
    }
    pixman_image_unref(pixmanSource);
  }

  printf("\nwithout a pixman equivalent\n");
  printf("%-36s %9s %9s %9s\n", "source -> texture, alpha", "ours", "memcpy", "ours/mem");
  for (const Alone& a : alone) printf("%-36s %9.0f %9.0f %9.2f\n", a.name, a.ours, a.memcpy, a.ours / a.memcpy);

  if (!agree) {
    printf("\nour texels and pixman's differ by more than the widening rule allows\n");
    return 1;
  }
  return 0;
}
