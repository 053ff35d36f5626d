// Readback benchmark: the module's texel-to-pixel converters on 1024x1024
// images, for every (texture format, host depth) pair, side by side in one
// run with pixman's PIXMAN_OP_SRC composite between the same formats and
// with memcpy of the source's bytes. Reports megapixels per second, the
// ratios, and the largest channel difference from pixman's result where the
// two conversions mean the same thing (fully transparent texels, which the
// module replaces by the transparent colour, are left out).
//
//   readback_bench [--frames N] [--path portable|sse2|avx2]
#include <pixman.h>
#include <windows.h>
#include <d3d8.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "blit/readback_pixels.h"
#include "texture/convert_pixels.h"

namespace {

constexpr int kSize = 1024;
constexpr COLORREF kTransparent = 0x00FF00FF;

struct SourceFormat {
  const char* name;
  D3DFORMAT format;
  pixman_format_code_t pixman;
  int bytes;
  bool alpha;
};
const SourceFormat kSources[] = {
    {"R8G8B8", D3DFMT_R8G8B8, PIXMAN_r8g8b8, 3, false},
    {"X8R8G8B8", D3DFMT_X8R8G8B8, PIXMAN_x8r8g8b8, 4, false},
    {"A8R8G8B8", D3DFMT_A8R8G8B8, PIXMAN_a8r8g8b8, 4, true},
    {"R5G6B5", D3DFMT_R5G6B5, PIXMAN_r5g6b5, 2, false},
    {"X1R5G5B5", D3DFMT_X1R5G5B5, PIXMAN_x1r5g5b5, 2, false},
    {"A1R5G5B5", D3DFMT_A1R5G5B5, PIXMAN_a1r5g5b5, 2, true},
};

struct Destination {
  int depth;
  pixman_format_code_t pixman;
  int bytes;
};
const Destination kDestinations[] = {
    {15, PIXMAN_x1r5g5b5, 2},
    {16, PIXMAN_r5g6b5, 2},
    {24, PIXMAN_r8g8b8, 3},
    {32, PIXMAN_x8r8g8b8, 4},
};

// Seconds per run of each contender: the fastest of `frames` samples of
// kRuns runs each, after one untimed run. A sample times every contender in
// turn, so that all of them meet the same moments of a shared machine. A
// single run of the fast pairs is too short to time.
constexpr int kRuns = 8;
std::vector<double> Best(int frames, const std::vector<std::function<void()>>& runs) {
  for (const auto& run : runs) run();
  std::vector<double> best(runs.size(), 1e30);
  for (int i = 0; i < frames; ++i) {
    for (size_t c = 0; c < runs.size(); ++c) {
      const auto start = std::chrono::steady_clock::now();
      for (int k = 0; k < kRuns; ++k) runs[c]();
      const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
      best[c] = std::min(best[c], took.count() / kRuns);
    }
  }
  return best;
}

// Forces the converters' path named on the command line; false when the
// name is unknown or the path not available here.
bool ForcePath(const char* name) {
  for (texture_convert::PixelPath path : {texture_convert::PixelPath::kPortable, texture_convert::PixelPath::kSse2,
                                          texture_convert::PixelPath::kAvx2})
    if (strcmp(name, texture_convert::PixelPathName(path)) == 0) return texture_convert::ForcePixelPath(path);
  return false;
}

double Megapixels(double seconds) { return double(kSize) * kSize / seconds / 1e6; }

uint32_t Load(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int k = 0; k < bytes; ++k) v |= uint32_t(p[k]) << (8 * k);
  return v;
}

// A pixel's channels in its own precision (5, 6 or 8 bits).
void Channels(int depth, uint32_t v, int c[3]) {
  switch (depth) {
    case 15: c[0] = v >> 10 & 31, c[1] = v >> 5 & 31, c[2] = v & 31; break;
    case 16: c[0] = v >> 11 & 31, c[1] = v >> 5 & 63, c[2] = v & 31; break;
    default: c[0] = v >> 16 & 255, c[1] = v >> 8 & 255, c[2] = v & 255; break;
  }
}

bool Transparent(const SourceFormat& s, uint32_t texel) {
  if (s.format == D3DFMT_A8R8G8B8) return (texel >> 24) == 0;
  if (s.format == D3DFMT_A1R5G5B5) return (texel & 0x8000) == 0;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 20;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
      frames = std::max(1, atoi(argv[++i]));
    } else if (strcmp(argv[i], "--path") == 0 && i + 1 < argc) {
      if (!ForcePath(argv[++i])) {
        fprintf(stderr, "%s: no path %s here\n", argv[0], argv[i]);
        return 2;
      }
    } else {
      fprintf(stderr, "usage: %s [--frames N] [--path portable|sse2|avx2]\n", argv[0]);
      return 2;
    }
  }

  printf("readback converters, %dx%d, best of %d samples, megapixels per second, %s path\n", kSize, kSize, frames,
         texture_convert::PixelPathName(texture_convert::ActivePixelPath()));
  printf("%-10s %5s %9s %9s %9s %9s %8s %8s %8s\n", "texture", "depth", "module", "+plane", "pixman", "memcpy",
         "mod/pix", "pln/pix", "maxdiff");
  int slower = 0, pairs = 0;
  for (const SourceFormat& s : kSources) {
    // Varied texels; in formats with alpha about one in eight is fully
    // transparent (A1R5G5B5: half, as its top bit decides).
    const int sourcePitch = kSize * s.bytes;
    std::vector<uint8_t> source(size_t(sourcePitch) * kSize);
    uint32_t seed = 2463534242u;
    for (size_t i = 0; i < source.size(); ++i) {
      seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
      source[i] = uint8_t(seed >> 7);
    }
    if (s.format == D3DFMT_A8R8G8B8)
      for (size_t i = 3; i < source.size(); i += 32) source[i] = 0;
    std::vector<uint8_t> copy(source.size());

    for (const Destination& d : kDestinations) {
      const int pitch = kSize * d.bytes;
      std::vector<uint8_t> ours(size_t(pitch) * kSize), theirs(size_t(pitch) * kSize);
      std::vector<uint8_t> plane(size_t(kSize) * kSize);
      cReadBackRect rect;
      rect.texels = source.data();
      rect.texelPitch = sourcePitch;
      rect.pixels = ours.data();
      rect.pixelPitch = pitch;
      rect.width = rect.height = kSize;
      const cTransparentForms forms = MakeTransparentForms(kTransparent);

      cReadBackRect withPlane = rect;
      withPlane.alpha = plane.data();
      withPlane.alphaPitch = kSize;
      pixman_image_t* from = pixman_image_create_bits(s.pixman, kSize, kSize,
                                                      reinterpret_cast<uint32_t*>(source.data()), sourcePitch);
      pixman_image_t* to =
          pixman_image_create_bits(d.pixman, kSize, kSize, reinterpret_cast<uint32_t*>(theirs.data()), pitch);
      const std::vector<double> seconds = Best(
          frames,
          {[&] { ReadBackPixels(s.format, d.depth, rect, forms); },
           [&] { ReadBackPixels(s.format, d.depth, withPlane, forms); },
           [&] { pixman_image_composite32(PIXMAN_OP_SRC, from, nullptr, to, 0, 0, 0, 0, 0, 0, kSize, kSize); },
           [&] { memcpy(copy.data(), source.data(), source.size()); }});
      const double oursSeconds = seconds[0], planeSeconds = seconds[1], pixmanSeconds = seconds[2];
      const double memcpySeconds = seconds[3];
      pixman_image_unref(from);
      pixman_image_unref(to);

      int largest = 0;
      for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
          if (Transparent(s, Load(&source[size_t(y) * sourcePitch + size_t(x) * s.bytes], s.bytes))) continue;
          int a[3], b[3];
          Channels(d.depth, Load(&ours[size_t(y) * pitch + size_t(x) * d.bytes], d.bytes), a);
          Channels(d.depth, Load(&theirs[size_t(y) * pitch + size_t(x) * d.bytes], d.bytes), b);
          for (int k = 0; k < 3; ++k) largest = std::max(largest, std::abs(a[k] - b[k]));
        }

      const double module = Megapixels(oursSeconds), planed = Megapixels(planeSeconds);
      const double pixman = Megapixels(pixmanSeconds);
      printf("%-10s %5d %9.0f %9.0f %9.0f %9.0f %8.2f %8.2f %8d\n", s.name, d.depth, module, planed, pixman,
             Megapixels(memcpySeconds), module / pixman, planed / pixman, largest);
      ++pairs;
      if (module < pixman) ++slower;
    }
  }
  printf(
      "maxdiff: largest channel difference from pixman in the destination's own units\n"
      "(pixman widens 5 and 6-bit channels by repeating their top bits, the module by\n"
      "multiplying, so widened channels differ in their low bits)\n");
  printf("module at least as fast as pixman on %d of %d pairs\n", pairs - slower, pairs);
  return 0;
}
