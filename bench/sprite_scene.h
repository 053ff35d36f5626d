// The sprite scene the runtime and module benchmarks share: 1000 alpha
// 64x64 sprites at fixed varied positions on a 640x480 target, unrotated or
// turned 30 degrees (clockwise on screen), and how frames are timed.
#ifndef TESSEL_BENCH_SPRITE_SCENE_H
#define TESSEL_BENCH_SPRITE_SCENE_H

#include <d3d8.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kWidth = 640, kHeight = 480, kSprites = 1000, kSize = 64;
constexpr float kTurn = 30.f;

struct Placement {
  float x, y;
};

// `count` positions from a fixed seed, each leaving room for a `size` square.
inline std::vector<Placement> Placements(int count = kSprites, int size = kSize) {
  std::vector<Placement> p;
  uint32_t seed = 12345;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = float(seed >> 8 & 0xffff) / 65535.f * (kWidth - size);
    seed = seed * 1664525u + 1013904223u;
    const float y = float(seed >> 8 & 0xffff) / 65535.f * (kHeight - size);
    p.push_back({std::floor(x), std::floor(y)});
  }
  return p;
}

// A soft disc with coloured rings: every alpha level occurs.
inline uint32_t TexelAt(int x, int y) {
  const float dx = x - 31.5f, dy = y - 31.5f, d = std::sqrt(dx * dx + dy * dy) / 32.f;
  const uint32_t a = uint32_t(std::max(0.f, 1.f - d) * 255.f + 0.5f);
  return a << 24 | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x ^ y) * 4 & 255);
}

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

// The scene's quads as a sprite batch hands them to the device: a triangle
// list, half a pixel up and left so that texel centres fall on pixel centres.
inline std::vector<Vertex> SceneQuads(const std::vector<Placement>& places, bool turned) {
  std::vector<Vertex> quads;
  const float a = kTurn * 3.14159265f / 180.f, c = std::cos(a), s = std::sin(a);
  for (const Placement& p : places) {
    Vertex v[4];
    const float corner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
      float x = corner[k][0] * kSize, y = corner[k][1] * kSize;
      if (turned) {
        const float rx = x - kSize / 2.f, ry = y - kSize / 2.f;
        x = kSize / 2.f + rx * c - ry * s;
        y = kSize / 2.f + rx * s + ry * c;
      }
      v[k] = {p.x + x - 0.5f, p.y + y - 0.5f, 0.f, 1.f, 0xffffffff, corner[k][0], corner[k][1]};
    }
    for (int k : {0, 1, 2, 2, 1, 3}) quads.push_back(v[k]);
  }
  return quads;
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The median of `frames` timed frames after one to warm up, in milliseconds.
template <class F>
double TimeFrames(int frames, F frame) {
  frame();
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return Median(ms);
}

}  // namespace bench

#endif
