// Sprite benchmark: per frame, 1000 alpha-blended 64x64 textured quads at
// varied positions onto a 640x480 X8R8G8B8 target, drawn by the software
// Direct3D 8 device as a sprite batch draws them (one triangle list), and the
// same frame by two references in the same run: SDL2's software renderer and
// pixman (the texture premultiplied once at load, OVER, a transform for the
// turned sprites). Beside them an exact AVX2 blend loop over the same pixels
// (with a gathered fetch for the turned sprites) stands for what the machine
// can do at best. Unrotated and turned by 30 degrees, point sampling and
// bilinear. Reports frame times, their ratios, the largest channel
// difference of each frame from the device's, and peak memory.
//
//   d3d8_sprite_bench [--frames N] [--generic]
#include <SDL.h>
#include <pixman.h>
#include <d3d8.h>
#include <sys/resource.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define BENCH_X86 1
#endif

#include "d3d8_controls.h"
#include "sprite_scene.h"

namespace {

using namespace bench;

long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

struct D3D8Bench {
  HWND window = nullptr;
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  IDirect3DTexture8* texture = nullptr;
  std::vector<Vertex> quads[2];  // unrotated, turned

  bool Init(const std::vector<Placement>& places, bool point) {
    window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                             nullptr, nullptr);
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                                 &device)))
      return false;
    if (FAILED(device->CreateTexture(kSize, kSize, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
      return false;
    D3DLOCKED_RECT lr{};
    texture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = TexelAt(x, y);
    texture->UnlockRect(0);
    // The state a sprite batch sets.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    const DWORD filter = point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTexture(0, texture);
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    for (int turned = 0; turned < 2; ++turned) quads[turned] = bench::SceneQuads(places, turned != 0);
    return true;
  }

  void Frame(int turned) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff204080, 1.f, 0);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kSprites * 2, quads[turned].data(), sizeof(Vertex));
    device->EndScene();
  }

  // The back buffer's pixels, row by row.
  std::vector<uint32_t> ReadFrame() {
    std::vector<uint32_t> out;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* copy = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        SUCCEEDED(device->CreateImageSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, &copy)) &&
        SUCCEEDED(device->CopyRects(back, nullptr, 0, copy, nullptr))) {
      D3DLOCKED_RECT lr{};
      if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        out.resize(size_t(kWidth) * kHeight);
        for (int y = 0; y < kHeight; ++y)
          std::memcpy(&out[size_t(y) * kWidth], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, kWidth * 4);
        copy->UnlockRect();
      }
    }
    if (copy) copy->Release();
    if (back) back->Release();
    return out;
  }

  ~D3D8Bench() {
    if (device) device->SetTexture(0, nullptr);
    if (texture) texture->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
  }
};

struct SdlBench {
  SDL_Surface* target = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<Placement> places;

  bool Init(const std::vector<Placement>& p, bool point) {
    places = p;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, point ? "nearest" : "linear");
    target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_RGB888);
    if (!target) return false;
    renderer = SDL_CreateSoftwareRenderer(target);
    if (!renderer) return false;
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, kSize, kSize, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch)[x] = TexelAt(x, y);
    texture = SDL_CreateTextureFromSurface(renderer, image);
    SDL_FreeSurface(image);
    if (!texture) return false;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return true;
  }

  void Frame(int turned) {
    SDL_SetRenderDrawColor(renderer, 0x20, 0x40, 0x80, 0xff);
    SDL_RenderClear(renderer);
    for (const Placement& p : places) {
      const SDL_Rect dst = {int(p.x), int(p.y), kSize, kSize};
      if (turned)
        SDL_RenderCopyEx(renderer, texture, nullptr, &dst, kTurn, nullptr, SDL_FLIP_NONE);
      else
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }
    SDL_RenderFlush(renderer);
  }

  std::vector<uint32_t> ReadFrame() const {
    std::vector<uint32_t> out(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&out[size_t(y) * kWidth], static_cast<uint8_t*>(target->pixels) + y * target->pitch, kWidth * 4);
    return out;
  }

  ~SdlBench() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (target) SDL_FreeSurface(target);
  }
};

// The inverse of the sprites' turn about their centre: screen offset from a
// sprite's corner (at pixel-centre coordinates plus a half) to texel
// coordinates, texel centres at half texels.
struct Turn {
  double c, s;
  Turn() : c(std::cos(kTurn * 3.14159265 / 180)), s(std::sin(kTurn * 3.14159265 / 180)) {}
  void ToTexel(double x, double y, double* u, double* v) const {
    const double rx = x - kSize / 2.0, ry = y - kSize / 2.0;
    *u = kSize / 2.0 + c * rx + s * ry;
    *v = kSize / 2.0 - s * rx + c * ry;
  }
};

struct PixmanBench {
  std::vector<uint32_t> texels, frame;
  pixman_image_t* source = nullptr;
  pixman_image_t* target = nullptr;
  std::vector<Placement> places;

  bool Init(const std::vector<Placement>& p, bool point) {
    places = p;
    // Premultiplied once, at load.
    texels.resize(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const uint32_t t = TexelAt(x, y), a = t >> 24;
        auto pm = [&](int sh) { return ((t >> sh & 255) * a + 127) / 255 << sh; };
        texels[y * kSize + x] = a << 24 | pm(16) | pm(8) | pm(0);
      }
    frame.resize(size_t(kWidth) * kHeight);
    source = pixman_image_create_bits(PIXMAN_a8r8g8b8, kSize, kSize, texels.data(), kSize * 4);
    target = pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, frame.data(), kWidth * 4);
    if (!source || !target) return false;
    pixman_image_set_filter(source, point ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    return true;
  }

  void Frame(int turned) {
    pixman_fill(frame.data(), kWidth, 32, 0, 0, kWidth, kHeight, 0xff204080);
    if (!turned) {
      pixman_image_set_transform(source, nullptr);
      for (const Placement& p : places)
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, int(p.x), int(p.y), kSize,
                                 kSize);
      return;
    }
    // One transform for every sprite; each one's offset goes in the source
    // origin of its bounding box.
    const Turn turn;
    pixman_transform_t m;
    const double tx = kSize / 2.0 - turn.c * kSize / 2.0 - turn.s * kSize / 2.0;
    const double ty = kSize / 2.0 + turn.s * kSize / 2.0 - turn.c * kSize / 2.0;
    m.matrix[0][0] = pixman_double_to_fixed(turn.c);
    m.matrix[0][1] = pixman_double_to_fixed(turn.s);
    m.matrix[0][2] = pixman_double_to_fixed(tx);
    m.matrix[1][0] = pixman_double_to_fixed(-turn.s);
    m.matrix[1][1] = pixman_double_to_fixed(turn.c);
    m.matrix[1][2] = pixman_double_to_fixed(ty);
    m.matrix[2][0] = m.matrix[2][1] = 0;
    m.matrix[2][2] = pixman_fixed_1;
    pixman_image_set_transform(source, &m);
    const double reach = kSize / 2.0 * (turn.c + turn.s);
    for (const Placement& p : places) {
      const int x0 = int(std::floor(p.x + kSize / 2.0 - reach)), y0 = int(std::floor(p.y + kSize / 2.0 - reach));
      const int x1 = int(std::ceil(p.x + kSize / 2.0 + reach)), y1 = int(std::ceil(p.y + kSize / 2.0 + reach));
      pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, x0 - int(p.x), y0 - int(p.y), 0, 0, x0, y0,
                               x1 - x0, y1 - y0);
    }
  }

  std::vector<uint32_t> ReadFrame() const { return frame; }

  ~PixmanBench() {
    if (source) pixman_image_unref(source);
    if (target) pixman_image_unref(target);
  }
};

// The limit: an exact AVX2 source-alpha blend (the device's rounding) over
// the pixels each sprite covers, from row spans worked out at set-up. The
// unrotated sprites blend texture rows as they are; turned ones gather their
// texels (clamped) first, bilinear ones filtering them as the device does.
struct LimitBench {
  struct Span {
    int y, x0, n;
    int32_t u, v;  // 1/65536 texel at x0
  };
  std::vector<uint32_t> texels, frame;
  std::vector<Span> spans[2];
  int32_t du = 0, dv = 0;
  bool point = true;

  static bool Available() {
#ifdef BENCH_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
  }

  void Init(const std::vector<Placement>& places, bool pointFilter) {
    point = pointFilter;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) texels.push_back(TexelAt(x, y));
    frame.resize(size_t(kWidth) * kHeight);
    const Turn turn;
    du = int32_t(std::lround(turn.c * 65536));
    dv = int32_t(std::lround(-turn.s * 65536));
    for (const Placement& p : places) {
      for (int y = 0; y < kSize; ++y)
        spans[0].push_back({int(p.y) + y, int(p.x), kSize, (0 << 16) + 32768, (y << 16) + 32768});
      // Turned: the pixel centres whose texel coordinates fall inside.
      for (int y = int(p.y) - kSize / 2; y < int(p.y) + kSize * 3 / 2; ++y) {
        if (y < 0 || y >= kHeight) continue;
        int first = -1, last = -1;
        for (int x = std::max(0, int(p.x) - kSize / 2); x < std::min(kWidth, int(p.x) + kSize * 3 / 2); ++x) {
          double u, v;
          turn.ToTexel(x + 0.5 - p.x, y + 0.5 - p.y, &u, &v);
          if (u >= 0 && u < kSize && v >= 0 && v < kSize) {
            if (first < 0) first = x;
            last = x;
          }
        }
        if (first < 0) continue;
        double u, v;
        turn.ToTexel(first + 0.5 - p.x, y + 0.5 - p.y, &u, &v);
        spans[1].push_back({y, first, last - first + 1, int32_t(std::lround(u * 65536)),
                            int32_t(std::lround(v * 65536))});
      }
    }
  }

  void Frame(int turned);
  std::vector<uint32_t> ReadFrame() const { return frame; }
};

#ifdef BENCH_X86
#define BENCH_AVX2 __attribute__((target("avx2")))

// (s*a + d*(255-a)) / 255 rounded, per channel: with y = s*a + d*(255-a) +
// 128, (y + (y >> 8)) >> 8, which is (y * 257) >> 16 below 2^16.
BENCH_AVX2 inline __m256i LimitBlend8(__m256i s, __m256i d) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
  // Alpha bytes to the 16-bit lanes of their pixel's channels.
  const __m256i alphas[2] = {
      _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7,
                       -1, 7, -1, 7, -1),
      _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11, -1, 11, -1, 11, -1, 11,
                       -1, 15, -1, 15, -1, 15, -1, 15, -1)};
  __m256i out[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i sw = h ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero);
    const __m256i dw = h ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
    const __m256i a = _mm256_shuffle_epi8(s, alphas[h]);
    const __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(sw, a), _mm256_mullo_epi16(dw, _mm256_sub_epi16(c255, a)));
    out[h] = _mm256_mulhi_epu16(_mm256_add_epi16(x, c128), c257);
  }
  return _mm256_packus_epi16(out[0], out[1]);
}

// Bilinear texels from their corners: along x on 16-bit lanes, where
// (256 - fx) * left + fx * right fits, then along y with pmaddwd on values
// offset into the signed range. Half of the eight pixels per 128-bit lane.
BENCH_AVX2 inline __m256i LimitRow(__m256i l, __m256i r, __m256i w) {
  const __m256i iw = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
  return _mm256_xor_si256(_mm256_add_epi16(_mm256_mullo_epi16(l, iw), _mm256_mullo_epi16(r, w)),
                          _mm256_set1_epi16(short(0x8000)));
}

BENCH_AVX2 inline __m256i LimitBilinear(const __m256i c[4], __m256i fx, __m256i fy) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fxb = _mm256_mullo_epi32(fx, _mm256_set1_epi32(0x01010101));
  __m256i rows[2][2];
  for (int h = 0; h < 2; ++h) {
    const __m256i w = h ? _mm256_unpackhi_epi8(fxb, zero) : _mm256_unpacklo_epi8(fxb, zero);
    for (int k = 0; k < 2; ++k) {
      const __m256i l = h ? _mm256_unpackhi_epi8(c[2 * k], zero) : _mm256_unpacklo_epi8(c[2 * k], zero);
      const __m256i r = h ? _mm256_unpackhi_epi8(c[2 * k + 1], zero) : _mm256_unpacklo_epi8(c[2 * k + 1], zero);
      rows[h][k] = LimitRow(l, r, w);
    }
  }
  const __m256i wy = _mm256_or_si256(_mm256_slli_epi32(fy, 16), _mm256_sub_epi32(_mm256_set1_epi32(256), fy));
  const __m256i bias = _mm256_set1_epi32(0x808000);
  __m256i p[4];
  for (int h = 0; h < 2; ++h) {
    const __m256i lo = _mm256_unpacklo_epi16(rows[h][0], rows[h][1]), hi = _mm256_unpackhi_epi16(rows[h][0], rows[h][1]);
    const __m256i wlo = h ? _mm256_shuffle_epi32(wy, 0xaa) : _mm256_shuffle_epi32(wy, 0x00);
    const __m256i whi = h ? _mm256_shuffle_epi32(wy, 0xff) : _mm256_shuffle_epi32(wy, 0x55);
    p[2 * h] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, wlo), bias), 16);
    p[2 * h + 1] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, whi), bias), 16);
  }
  return _mm256_packus_epi16(_mm256_packs_epi32(p[0], p[1]), _mm256_packs_epi32(p[2], p[3]));
}

BENCH_AVX2 inline __m256i LimitClamp(__m256i t) {
  return _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), _mm256_set1_epi32(kSize - 1));
}

BENCH_AVX2 void LimitFrame(LimitBench& b, int turned) {
  std::fill(b.frame.begin(), b.frame.end(), 0xff204080u);
  const int* tex = reinterpret_cast<const int*>(b.texels.data());
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i c255 = _mm256_set1_epi32(255);
  for (const LimitBench::Span& sp : b.spans[turned]) {
    uint32_t* dst = b.frame.data() + size_t(sp.y) * kWidth + sp.x0;
    if (!turned) {
      const uint32_t* src = b.texels.data() + size_t(sp.v >> 16) * kSize;
      for (int i = 0; i + 8 <= sp.n; i += 8) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), LimitBlend8(s, d));
      }
      continue;
    }
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(sp.u), _mm256_mullo_epi32(step, _mm256_set1_epi32(b.du)));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(sp.v), _mm256_mullo_epi32(step, _mm256_set1_epi32(b.dv)));
    const __m256i su = _mm256_set1_epi32(8 * b.du), sv = _mm256_set1_epi32(8 * b.dv);
    for (int i = 0; i < sp.n; i += 8, u = _mm256_add_epi32(u, su), v = _mm256_add_epi32(v, sv)) {
      __m256i s;
      if (b.point) {
        const __m256i idx = _mm256_add_epi32(_mm256_slli_epi32(LimitClamp(_mm256_srai_epi32(v, 16)), 6),
                                             LimitClamp(_mm256_srai_epi32(u, 16)));
        s = _mm256_i32gather_epi32(tex, idx, 4);
      } else {
        const __m256i x = _mm256_sub_epi32(u, _mm256_set1_epi32(32768));
        const __m256i y = _mm256_sub_epi32(v, _mm256_set1_epi32(32768));
        const __m256i i0 = _mm256_srai_epi32(x, 16), j0 = _mm256_srai_epi32(y, 16);
        const __m256i x0 = LimitClamp(i0), x1 = LimitClamp(_mm256_add_epi32(i0, _mm256_set1_epi32(1)));
        const __m256i y0 = _mm256_slli_epi32(LimitClamp(j0), 6);
        const __m256i y1 = _mm256_slli_epi32(LimitClamp(_mm256_add_epi32(j0, _mm256_set1_epi32(1))), 6);
        const __m256i c[4] = {_mm256_i32gather_epi32(tex, _mm256_add_epi32(y0, x0), 4),
                              _mm256_i32gather_epi32(tex, _mm256_add_epi32(y0, x1), 4),
                              _mm256_i32gather_epi32(tex, _mm256_add_epi32(y1, x0), 4),
                              _mm256_i32gather_epi32(tex, _mm256_add_epi32(y1, x1), 4)};
        s = LimitBilinear(c, _mm256_and_si256(_mm256_srli_epi32(x, 8), c255),
                          _mm256_and_si256(_mm256_srli_epi32(y, 8), c255));
      }
      // The span's last group blends only the pixels it has.
      const int n = std::min(8, sp.n - i);
      alignas(32) uint32_t d[8];
      std::memcpy(d, dst + i, size_t(n) * 4);
      const __m256i out = LimitBlend8(s, _mm256_load_si256(reinterpret_cast<const __m256i*>(d)));
      _mm256_store_si256(reinterpret_cast<__m256i*>(d), out);
      std::memcpy(dst + i, d, size_t(n) * 4);
    }
  }
}

void LimitBench::Frame(int turned) { LimitFrame(*this, turned); }
#else
void LimitBench::Frame(int) {}
#endif

// The largest difference of one colour channel between two X8R8G8B8 frames.
int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8)
      most = std::max(most, std::abs(int(a[i] >> sh & 255) - int(b[i] >> sh & 255)));
  return most;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30;
  bool generic = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--generic")) generic = true;
  }
  const std::vector<Placement> places = Placements();
  d3d8ctl::EnableFastPaths(!generic);
  const long before = PeakKilobytes();
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  const bool limit = LimitBench::Available();
  std::printf("%d alpha-blended %dx%d sprites per frame onto %dx%d X8R8G8B8; median of %d frames (%s)\n",
              kSprites, kSize, kSize, kWidth, kHeight, frames, generic ? "generic path only" : "fast paths on");
  // Case k: point sampling for k < 2, turned for odd k.
  double ms[4][4] = {};  // ours, SDL2, pixman, limit
  int diff[4][3] = {};   // SDL2, pixman, limit against ours
  std::vector<uint32_t> ours[4];
  // The device first, alone, so that its peak memory is its own.
  for (int mode = 0; mode < 2; ++mode) {
    D3D8Bench d3d8;
    if (!d3d8.Init(places, mode == 0)) {
      std::fprintf(stderr, "software Direct3D 8 device could not be set up\n");
      return 1;
    }
    for (int t = 0; t < 2; ++t) ms[mode * 2 + t][0] = TimeFrames(frames, [&] { d3d8.Frame(t); });
  }
  const long d3d8Peak = PeakKilobytes();
  for (int mode = 0; mode < 2; ++mode) {
    D3D8Bench d3d8;
    d3d8.Init(places, mode == 0);
    for (int t = 0; t < 2; ++t) {
      d3d8.Frame(t);
      ours[mode * 2 + t] = d3d8.ReadFrame();
    }
  }
  // The references twice, the first pass discarded: in the first pass of a
  // process both of them ran their first case up to three times slower
  // (SDL2 14 ms against 4.5), the device never did.
  for (int pass = 0; pass < 2; ++pass)
  for (int mode = 0; mode < 2; ++mode) {
    const bool point = mode == 0;
    SdlBench sdl;
    if (!sdl.Init(places, point)) {
      std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
      return 1;
    }
    PixmanBench pix;
    if (!pix.Init(places, point)) {
      std::fprintf(stderr, "pixman images could not be made\n");
      return 1;
    }
    LimitBench lim;
    lim.Init(places, point);
    for (int t = 0; t < 2; ++t) {
      const int k = mode * 2 + t;
      ms[k][1] = TimeFrames(frames, [&] { sdl.Frame(t); });
      diff[k][0] = MaxChannelDifference(ours[k], sdl.ReadFrame());
      ms[k][2] = TimeFrames(frames, [&] { pix.Frame(t); });
      diff[k][1] = MaxChannelDifference(ours[k], pix.ReadFrame());
      if (limit) {
        ms[k][3] = TimeFrames(frames, [&] { lim.Frame(t); });
        diff[k][2] = MaxChannelDifference(ours[k], lim.ReadFrame());
      }
    }
  }
  SDL_Quit();
  std::printf("%-28s %8s %8s %9s %9s %11s %13s %12s\n", "", "ours ms", "SDL2 ms", "pixman ms", "AVX2 ms",
              "SDL2 / ours", "pixman / ours", "ours / AVX2");
  const char* names[4] = {"point, unrotated", "point, turned 30 degrees", "bilinear, unrotated",
                          "bilinear, turned 30 degrees"};
  for (int k = 0; k < 4; ++k) {
    if (limit)
      std::printf("%-28s %8.2f %8.2f %9.2f %9.2f %11.2f %13.2f %12.2f\n", names[k], ms[k][0], ms[k][1], ms[k][2],
                  ms[k][3], ms[k][1] / ms[k][0], ms[k][2] / ms[k][0], ms[k][0] / ms[k][3]);
    else
      std::printf("%-28s %8.2f %8.2f %9.2f %9s %11.2f %13.2f %12s\n", names[k], ms[k][0], ms[k][1], ms[k][2], "n/a",
                  ms[k][1] / ms[k][0], ms[k][2] / ms[k][0], "n/a");
  }
  std::printf("largest channel difference from our frame (levels of 255):\n");
  std::printf("%-28s %8s %9s %9s\n", "", "SDL2", "pixman", "AVX2");
  for (int k = 0; k < 4; ++k)
    std::printf("%-28s %8d %9d %9s\n", names[k], diff[k][0], diff[k][1],
                limit ? std::to_string(diff[k][2]).c_str() : "n/a");
  // The peak resident size of the process: before any renderer, after the
  // software device's runs, and at the end.
  std::printf("peak memory: %ld KiB at start, %ld KiB after d3d8, %ld KiB after the references\n", before,
              d3d8Peak, PeakKilobytes());
  return 0;
}
