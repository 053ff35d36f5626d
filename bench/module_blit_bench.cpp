// Module blit benchmark: what a blit costs in the module and the sprite on
// top of the software runtime.
//
//  1. Per-blit cost: 10,000 same-state blits of a 32x32 texture surface per
//     frame onto the screen with the runtime's rasterisation switched off,
//     in nanoseconds per blit, and from the call log the render-state calls
//     and sprite restarts per blit after the first.
//  2. A frame of 1,000 alpha-blended 64x64 blits (the scene of the runtime's
//     sprite benchmark), unrotated and turned 30 degrees, through the module
//     and, beside it, the same quads handed to the runtime directly.
//
//  3. The per-blit cost with the module recording (TESSEL_TRACE set when a
//     copy of it loads) beside the same module not recording, frames
//     interleaved, and the bytes of script a blit writes.
//
//   module_blit_bench [--frames N] [--only blits|scene|recording]
#include <d3d8.h>
#include <unistd.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "d3d8_controls.h"
#include "sprite_scene.h"
#include "tessel/loader.h"
#include "tessel/memory.h"
#include "tessel/surface.h"

namespace {

using namespace bench;

constexpr int kSmall = 32, kBlits = 10000;

// The host's side: the module loaded as the host loads it, one screen on a
// window, texture surfaces made from host bitmaps.
struct Host {
  TesselModule module;
  HWND window = nullptr;
  cSurfaceImplementation* screen = nullptr;
  std::vector<cSurfaceImplementation*> surfaces;

  bool Init(const char* path = TESSEL_MODULE_PATH) {
    char error[256] = "";
    if (!TesselLoadModule(path, &module, error, sizeof error)) {
      std::fprintf(stderr, "cannot load the module: %s\n", error);
      return false;
    }
    window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                             nullptr);
    screen = module.getPrototype(kTesselScreenSurface)->NewInstance(kWidth, kHeight);
    if (screen == nullptr || screen->AttachWindow(window) != 1) return false;
    screen->MakeCurrent();
    return true;
  }

  // A managed texture surface holding `texel` over size x size, with alpha.
  cSurfaceImplementation* Image(int size, uint32_t (*texel)(int, int)) {
    cSurfaceImplementation* bitmap = TesselCreateMemorySurface(size, size, 32, 1);
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x) {
        const uint32_t t = texel(x, y);
        bitmap->SetPixel(x, y, RGB(t >> 16 & 255, t >> 8 & 255, t & 255));
        bitmap->SetAlpha(x, y, int(t >> 24));
      }
    cSurfaceImplementation* image = module.getPrototype(kTesselManagedTextureSurface)->NewInstance(size, size);
    const bool loaded = image != nullptr && image->LoadFromBitmap(bitmap) == 1;
    bitmap->Delete();
    if (!loaded) return nullptr;
    surfaces.push_back(image);
    return image;
  }

  IDirect3DDevice8* Device() {
    TesselDriverInfo info{};
    info.size = sizeof info;
    screen->GetDriverInfo(&info);
    return static_cast<IDirect3DDevice8*>(info.device);
  }

  ~Host() {
    for (cSurfaceImplementation* s : surfaces) s->Delete();
    if (screen) screen->Delete();
    if (window) DestroyWindow(window);
  }
};

const COLORREF kClear = RGB(0x20, 0x40, 0x80);

void PerBlitCost(Host& host, int frames) {
  cSurfaceImplementation* image = host.Image(kSmall, [](int x, int y) { return TexelAt(x * 2, y * 2); });
  if (image == nullptr) return;
  const std::vector<Placement> places = Placements(kBlits, kSmall);
  auto frame = [&] {
    host.screen->BeginRendering(1, kClear);
    for (const Placement& p : places) image->Blit(host.screen, int(p.x), int(p.y), 0, 0, kSmall, kSmall, 1, 0, 0, 0);
    host.screen->EndRendering();
  };
  d3d8ctl::EnableRasterization(false);
  const double ms = TimeFrames(frames, frame);

  // The calls of every blit after the first, from the call log. Each sprite
  // begin reads the pixel shader once to restore it at the end.
  host.screen->BeginRendering(1, kClear);
  image->Blit(host.screen, 0, 0, 0, 0, kSmall, kSmall, 1, 0, 0, 0);
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  for (size_t i = 1; i < places.size(); ++i)
    image->Blit(host.screen, int(places[i].x), int(places[i].y), 0, 0, kSmall, kSmall, 1, 0, 0, 0);
  const double states = double(d3d8ctl::CountCalls("IDirect3DDevice8::SetRenderState") +
                               d3d8ctl::CountCalls("IDirect3DDevice8::SetTextureStageState"));
  const double restarts = double(d3d8ctl::CountCalls("IDirect3DDevice8::GetPixelShader"));
  d3d8ctl::EnableCallLog(false);
  host.screen->EndRendering();
  d3d8ctl::EnableRasterization(true);

  const double blits = double(places.size() - 1);
  std::printf("per-blit cost, %d same-state %dx%d blits per frame, rasterisation off (median of %d frames)\n",
              kBlits, kSmall, kSmall, frames);
  std::printf("  %.1f ns per blit (module + sprite), %.3f state calls and %.3f sprite restarts per blit\n",
              ms * 1e6 / kBlits, states / blits, restarts / blits);
}

void SceneFrames(Host& host, int frames) {
  cSurfaceImplementation* image = host.Image(kSize, TexelAt);
  if (image == nullptr) return;
  TesselDriverInfo info{};
  info.size = sizeof info;
  image->GetDriverInfo(&info);
  IDirect3DTexture8* texture = static_cast<IDirect3DTexture8*>(info.texture);
  IDirect3DDevice8* device = host.Device();
  const std::vector<Placement> places = Placements(kSprites, kSize);

  std::printf("\n%d alpha-blended %dx%d blits per frame onto %dx%d (median of %d frames)\n", kSprites, kSize, kSize,
              kWidth, kHeight, frames);
  std::printf("%-30s %14s %16s %14s\n", "", "module ms", "runtime alone ms", "module / alone");
  for (int point = 1; point >= 0; --point) {
    for (int turned = 0; turned < 2; ++turned) {
      // Turned the module's way: positive angles turn counter-clockwise on
      // screen, so the runtime scene's clockwise 30 degrees is -30 here.
      POINT hot{kSize / 2, kSize / 2};
      const DWORD flags = point ? 0 : 1;
      const double module = TimeFrames(frames, [&] {
        host.screen->BeginRendering(1, kClear);
        for (const Placement& p : places) {
          if (turned)
            image->BlitEx(host.screen, p.x + kSize / 2, p.y + kSize / 2, 1.f, 1.f, 0, 0, kSize, kSize, &hot, -kTurn,
                          1, 0, 0, flags);
          else
            image->Blit(host.screen, int(p.x), int(p.y), 0, 0, kSize, kSize, 1, 0, 0, flags);
        }
        host.screen->EndRendering();
      });
      const std::vector<Vertex> quads = bench::SceneQuads(places, turned != 0);
      const double alone = TimeFrames(frames, [&] {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff204080, 1.f, 0);
        device->BeginScene();
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->SetTextureStageState(0, D3DTSS_MAGFILTER, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
        device->SetTextureStageState(0, D3DTSS_MINFILTER, point ? D3DTEXF_POINT : D3DTEXF_LINEAR);
        device->SetTexture(0, texture);
        device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kSprites * 2, quads.data(), sizeof(Vertex));
        device->SetTexture(0, nullptr);
        device->EndScene();
      });
      char name[64];
      std::snprintf(name, sizeof name, "%s, %s", point ? "point" : "bilinear", turned ? "turned 30 degrees" : "unrotated");
      std::printf("%-30s %14.2f %16.2f %14.2f\n", name, module, alone, module / alone);
    }
  }
}

// The same blits through a second copy of the module that records them.
void RecordingCost(Host& plain, int frames) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("tessel-blit-bench-" + std::to_string(getpid()));
  std::error_code failed;
  fs::create_directories(folder, failed);
  const fs::path copy = folder / "recording_module.so", script = folder / "bench.tsc";
  fs::copy_file(TESSEL_MODULE_PATH, copy, fs::copy_options::overwrite_existing, failed);
  setenv("TESSEL_TRACE", script.c_str(), 1);
  Host recording;
  const bool ready = !failed && recording.Init(copy.c_str());
  unsetenv("TESSEL_TRACE");
  if (!ready) {
    std::fprintf(stderr, "the recording module could not be set up\n");
    return;
  }
  auto setUp = [](Host& host) {
    return host.Image(kSmall, [](int x, int y) { return TexelAt(x * 2, y * 2); });
  };
  cSurfaceImplementation* images[2] = {setUp(plain), setUp(recording)};
  Host* hosts[2] = {&plain, &recording};
  if (images[0] == nullptr || images[1] == nullptr) return;
  const std::vector<Placement> places = Placements(kBlits, kSmall);
  auto frame = [&](int which) {
    Host& host = *hosts[which];
    host.screen->BeginRendering(1, kClear);
    for (const Placement& p : places)
      images[which]->Blit(host.screen, int(p.x), int(p.y), 0, 0, kSmall, kSmall, 1, 0, 0, 0);
    host.screen->EndRendering();
    host.screen->Flip();
  };
  d3d8ctl::EnableRasterization(false);
  std::vector<double> ms[2];
  frame(0);
  frame(1);
  for (int i = 0; i < frames; ++i)
    for (int which = 0; which < 2; ++which) {
      const auto t0 = std::chrono::steady_clock::now();
      frame(which);
      ms[which].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  d3d8ctl::EnableRasterization(true);
  const double bytes = double(fs::file_size(script, failed));
  std::printf("\nper-blit cost with the module recording, %d same-state %dx%d blits per frame and a flip, "
              "rasterisation off (median of %d frames, interleaved)\n",
              kBlits, kSmall, kSmall, frames);
  std::printf("  not recording %.1f ns per blit, recording %.1f ns per blit, %.1f bytes of script per blit\n",
              Median(ms[0]) * 1e6 / kBlits, Median(ms[1]) * 1e6 / kBlits, bytes / (double(frames + 1) * kBlits));
  fs::remove_all(folder, failed);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30;
  const char* only = "";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
  }
  Host host;
  if (!host.Init()) {
    std::fprintf(stderr, "the screen could not be set up\n");
    return 1;
  }
  if (!*only || !std::strcmp(only, "blits")) PerBlitCost(host, frames);
  if (!*only || !std::strcmp(only, "scene")) SceneFrames(host, frames);
  if (!*only || !std::strcmp(only, "recording")) RecordingCost(host, frames);
  return 0;
}
