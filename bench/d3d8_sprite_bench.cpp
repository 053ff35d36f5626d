// Sprite benchmark: per frame, 1000 alpha-blended 64x64 textured quads at
// varied positions onto a 640x480 X8R8G8B8 target, drawn by the software
// Direct3D 8 device as a sprite batch draws them (one triangle list), and the
// same frame by SDL2's software renderer onto a surface. Both unrotated and
// turned by 30 degrees. Reports frame times, their ratio and peak memory.
//
//   d3d8_sprite_bench [--frames N] [--generic]
// Both filterings are measured: point sampling against SDL's nearest scale
// mode, bilinear against its linear one.
#include <SDL.h>
#include <d3d8.h>
#include <sys/resource.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "d3d8_controls.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSprites = 1000, kSize = 64;
constexpr float kTurn = 30.f;

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};

struct Placement {
  float x, y;
};

// The same varied positions for both renderers.
std::vector<Placement> Placements() {
  std::vector<Placement> p;
  uint32_t seed = 12345;
  for (int i = 0; i < kSprites; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float x = float(seed >> 8 & 0xffff) / 65535.f * (kWidth - kSize);
    seed = seed * 1664525u + 1013904223u;
    const float y = float(seed >> 8 & 0xffff) / 65535.f * (kHeight - kSize);
    p.push_back({std::floor(x), std::floor(y)});
  }
  return p;
}

uint32_t TexelAt(int x, int y) {
  // A soft disc with coloured rings: every alpha level occurs.
  const float dx = x - 31.5f, dy = y - 31.5f, d = std::sqrt(dx * dx + dy * dy) / 32.f;
  const uint32_t a = uint32_t(std::max(0.f, 1.f - d) * 255.f + 0.5f);
  return a << 24 | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x ^ y) * 4 & 255);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

template <class F>
double TimeFrames(int frames, F frame) {
  frame();  // warm up
  std::vector<double> ms;
  for (int i = 0; i < frames; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return Median(ms);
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
    const float a = kTurn * 3.14159265f / 180.f, c = std::cos(a), s = std::sin(a);
    for (int turned = 0; turned < 2; ++turned) {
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
          // Half a pixel up and left puts texel centres on pixel centres.
          v[k] = {p.x + x - 0.5f, p.y + y - 0.5f, 0.f, 1.f, 0xffffffff, corner[k][0], corner[k][1]};
        }
        const int order[6] = {0, 1, 2, 2, 1, 3};
        for (int k : order) quads[turned].push_back(v[k]);
      }
    }
    return true;
  }

  void Frame(int turned) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff204080, 1.f, 0);
    device->BeginScene();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kSprites * 2, quads[turned].data(), sizeof(Vertex));
    device->EndScene();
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

  ~SdlBench() {
    if (texture) SDL_DestroyTexture(texture);
    if (renderer) SDL_DestroyRenderer(renderer);
    if (target) SDL_FreeSurface(target);
  }
};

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
  std::printf("%d alpha-blended %dx%d sprites per frame onto %dx%d X8R8G8B8; median of %d frames (%s)\n",
              kSprites, kSize, kSize, kWidth, kHeight, frames, generic ? "generic path only" : "fast paths on");
  std::printf("%-34s %10s %10s %12s\n", "", "d3d8 ms", "SDL2 ms", "SDL2 / d3d8");
  long d3d8Peak = before, sdlPeak = before;
  for (int mode = 0; mode < 2; ++mode) {
    const bool point = mode == 0;
    double d3d8Ms[2], sdlMs[2];
    {
      D3D8Bench d3d8;
      if (!d3d8.Init(places, point)) {
        std::fprintf(stderr, "software Direct3D 8 device could not be set up\n");
        return 1;
      }
      for (int t = 0; t < 2; ++t) d3d8Ms[t] = TimeFrames(frames, [&] { d3d8.Frame(t); });
      d3d8Peak = std::max(d3d8Peak, PeakKilobytes());
    }
    {
      SdlBench sdl;
      if (!sdl.Init(places, point)) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
      }
      for (int t = 0; t < 2; ++t) sdlMs[t] = TimeFrames(frames, [&] { sdl.Frame(t); });
      sdlPeak = std::max(sdlPeak, PeakKilobytes());
    }
    const char* filter = point ? "point/nearest" : "bilinear";
    for (int t = 0; t < 2; ++t) {
      char name[64];
      std::snprintf(name, sizeof name, "%s, %s", filter, t ? "turned 30 degrees" : "unrotated");
      std::printf("%-34s %10.2f %10.2f %12.2f\n", name, d3d8Ms[t], sdlMs[t], sdlMs[t] / d3d8Ms[t]);
    }
  }
  SDL_Quit();
  // The peak resident size of the process: before either renderer, after
  // the software device's runs, after SDL2's.
  std::printf("peak memory: %ld KiB at start, %ld KiB after d3d8, %ld KiB after SDL2\n", before, d3d8Peak,
              sdlPeak);
  return 0;
}
