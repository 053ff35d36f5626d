// Module blit benchmark: what a blit costs in the module and the sprite on
// top of the software runtime.
//
//  1. Per-blit cost: 10,000 alpha blits of 32x32 texture surfaces per frame
//     onto the screen with the runtime's rasterisation switched off, in
//     nanoseconds per blit: one texture, and 2, 10, 100 and 1000 textures
//     drawn sorted (each texture's blits together) and round-robin (a
//     texture change at every blit), frame by frame in turn, less an empty
//     frame (its clear and scene) timed among them; beside them the floor
//     of a texture change, the runtime alone given a texture and a one-quad
//     draw per blit, and a sprite of its own drawing one texture. Ratios to the sorted single texture and to the
//     sorted row of as many textures. From the call log, the render-state calls, sprite restarts, device draws and
//     all device calls per blit after the first. With rasterisation back on, the sprite alone and the module's
//     sorted blits must draw the same picture (the runtime-alone row is a floor of cost, not a picture).
//  2. A frame of 1,000 alpha-blended 64x64 blits (the scene of the runtime's
//     sprite benchmark), unrotated and turned 30 degrees, through the module
//     and, beside it, the same quads handed to the runtime directly.
//
//  3. The per-blit cost with the module recording (TESSEL_TRACE set when a
//     copy of it loads) beside the same module not recording, frames
//     interleaved, and the bytes of script a blit writes.
//
//   module_blit_bench [--frames N] [--rounds N] [--textures N] [--only blits|scene|recording]
//
// --textures keeps only the rows of that many textures (and the one-texture
// row), for profiling.
#include <d3d8.h>
#include <d3dx8.h>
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
    window =
        CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr, nullptr);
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

// One row of the per-blit table: which texture each blit of the frame uses.
struct BlitRow {
  const char* order;
  int textures;
  std::vector<cSurfaceImplementation*> byBlit;
  bool direct = false;  // straight to the device, not through the module
  bool sprite = false;  // through a sprite of its own, not through the module
};

// min, median and max of one row's per-round medians.
struct Spread {
  double min, median, max;
};

Spread SpreadOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void PerBlitCost(Host& host, int frames, int rounds, int onlyTextures) {
  const int kMostTextures = 1000;
  std::vector<cSurfaceImplementation*> images;
  for (int i = 0; i < kMostTextures; ++i) {
    cSurfaceImplementation* image = host.Image(kSmall, [](int x, int y) { return TexelAt(x * 2, y * 2); });
    if (image == nullptr) return;
    images.push_back(image);
  }
  const std::vector<Placement> places = Placements(kBlits, kSmall);

  // Sorted: each texture's blits in one run. Round-robin: every blit a
  // texture change.
  std::vector<BlitRow> rows;
  rows.push_back({"sorted", 1, std::vector<cSurfaceImplementation*>(kBlits, images[0])});
  for (int n : {2, 10, 100, 1000}) {
    BlitRow sorted{"sorted", n, {}}, robin{"round-robin", n, {}};
    for (int i = 0; i < kBlits; ++i) {
      sorted.byBlit.push_back(images[size_t(i) * n / kBlits]);
      robin.byBlit.push_back(images[i % n]);
    }
    rows.push_back(sorted);
    rows.push_back(robin);
  }
  if (onlyTextures > 0) {
    // For profiling one row pair: the sorted single texture stays, as the
    // ratios' reference.
    std::vector<BlitRow> kept;
    for (BlitRow& row : rows)
      if (kept.empty() || row.textures == onlyTextures) kept.push_back(std::move(row));
    rows = std::move(kept);
  }
  // The floor of a texture change: the runtime alone, given per blit the
  // texture and a one-quad draw, two textures in turn.
  BlitRow floor{"runtime alone", 2, {}};
  floor.direct = true;
  for (int i = 0; i < kBlits; ++i) floor.byBlit.push_back(images[i % 2]);
  rows.push_back(floor);
  // The sprite alone, drawing the same texture as often: what of a blit is
  // the sprite's.
  BlitRow spriteAlone{"sprite alone", 1, std::vector<cSurfaceImplementation*>(kBlits, images[0])};
  spriteAlone.sprite = true;
  rows.push_back(spriteAlone);
  // An empty frame, its clear and scene only, is one more row: what it
  // costs is the frame's, not the blits'.
  rows.push_back({"empty frame", 0, {}});
  IDirect3DDevice8* device = host.Device();
  std::vector<IDirect3DTexture8*> textureOf(kMostTextures);
  for (int i = 0; i < kMostTextures; ++i) {
    TesselDriverInfo info{};
    info.size = sizeof info;
    images[i]->GetDriverInfo(&info);
    textureOf[i] = static_cast<IDirect3DTexture8*>(info.texture);
  }
  const std::vector<Vertex> quads = bench::SceneQuads(places, false);
  ID3DXSprite* sprite = nullptr;
  if (FAILED(D3DXCreateSprite(device, &sprite))) return;
  auto frame = [&](const BlitRow& row) {
    host.screen->BeginRendering(1, kClear);
    if (row.direct) {
      device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      for (size_t i = 0; i < row.byBlit.size(); ++i) {
        device->SetTexture(0, textureOf[i % 2]);
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &quads[i * 6], sizeof(Vertex));
      }
      device->SetTexture(0, nullptr);
    } else if (row.sprite) {
      sprite->Begin();
      const RECT whole{0, 0, kSmall, kSmall};
      D3DXVECTOR2 centre(0.f, 0.f);
      for (size_t i = 0; i < row.byBlit.size(); ++i) {
        D3DXVECTOR2 position(places[i].x, places[i].y);
        sprite->Draw(textureOf[0], &whole, nullptr, &centre, 0.f, &position, 0xFFFFFFFF);
      }
      sprite->End();
    } else {
      for (size_t i = 0; i < row.byBlit.size(); ++i)
        row.byBlit[i]->Blit(host.screen, int(places[i].x), int(places[i].y), 0, 0, kSmall, kSmall, 1, 0, 0, 0);
    }
    host.screen->EndRendering();
  };

  // Rounds of frames, every row's frame in turn, so that all rows see the
  // machine in the same state; each round's figure is a row's median frame.
  d3d8ctl::EnableRasterization(false);
  for (const BlitRow& row : rows) frame(row);  // warm up
  std::vector<std::vector<double>> perRound(rows.size());
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::vector<double>> ms(rows.size());
    for (int f = 0; f < frames; ++f)
      for (size_t r = 0; r < rows.size(); ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        frame(rows[r]);
        ms[r].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      }
    for (size_t r = 0; r < rows.size(); ++r) perRound[r].push_back(Median(ms[r]) * 1e6 / kBlits);
  }
  // Each round's blits are its frames less its empty frame.
  const std::vector<double> empty = perRound.back();
  perRound.pop_back();
  rows.pop_back();
  for (std::vector<double>& row : perRound)
    for (size_t round = 0; round < row.size(); ++round) row[round] -= empty[round];

  const Spread frameSpread = SpreadOf(empty);
  std::printf(
      "per-blit cost, %d alpha %dx%d blits per frame, rasterisation off, %d rounds of %d frames interleaved\n",
      kBlits, kSmall, kSmall, rounds, frames);
  std::printf("(the empty frame, %.3f / %.3f / %.3f ms, taken off each round's frames)\n",
              frameSpread.min * kBlits / 1e6, frameSpread.median * kBlits / 1e6, frameSpread.max * kBlits / 1e6);
  std::printf("%-26s %24s %9s %9s %12s %9s %11s %11s\n", "", "ns per blit min/med/max", "/ sorted", "/ same n",
              "states/blit", "restarts", "draws/blit", "calls/blit");
  const double sortedMedian = SpreadOf(perRound[0]).median;
  for (size_t r = 0; r < rows.size(); ++r) {
    const BlitRow& row = rows[r];
    // The calls of every blit after the first, from the call log. Each
    // sprite begin reads the pixel shader once to restore it at the end.
    if (row.direct || row.sprite) {
      d3d8ctl::EnableCallLog(true);
      d3d8ctl::ClearCallLog();
      frame(row);
      host.screen->BeginRendering(1, kClear);
    } else {
      host.screen->BeginRendering(1, kClear);
      row.byBlit[0]->Blit(host.screen, 0, 0, 0, 0, kSmall, kSmall, 1, 0, 0, 0);
      d3d8ctl::EnableCallLog(true);
      d3d8ctl::ClearCallLog();
      for (size_t i = 1; i < places.size(); ++i)
        row.byBlit[i]->Blit(host.screen, int(places[i].x), int(places[i].y), 0, 0, kSmall, kSmall, 1, 0, 0, 0);
    }
    const double states = double(d3d8ctl::CountCalls("IDirect3DDevice8::SetRenderState") +
                                 d3d8ctl::CountCalls("IDirect3DDevice8::SetTextureStageState"));
    const double restarts = double(d3d8ctl::CountCalls("IDirect3DDevice8::GetPixelShader"));
    const double draws = double(d3d8ctl::CountCalls("IDirect3DDevice8::DrawPrimitiveUP"));
    const double calls = double(d3d8ctl::CallLog().size());
    d3d8ctl::EnableCallLog(false);
    host.screen->EndRendering();
    const double blits = double(places.size() - 1);
    const Spread s = SpreadOf(perRound[r]);
    char name[48], spread[48];
    std::snprintf(name, sizeof name, "%s, %d texture%s", row.order, row.textures, row.textures > 1 ? "s" : "");
    std::snprintf(spread, sizeof spread, "%.1f / %.1f / %.1f", s.min, s.median, s.max);
    // The sorted row of as many textures, for the round-robin rows.
    double sameMedian = sortedMedian;
    for (size_t k = 0; k < rows.size(); ++k)
      if (!rows[k].direct && !rows[k].sprite && rows[k].textures == row.textures &&
          !std::strcmp(rows[k].order, "sorted"))
        sameMedian = SpreadOf(perRound[k]).median;
    std::printf("%-26s %24s %9.2f %9.2f %12.3f %9.3f %11.3f %11.3f\n", name, spread, s.median / sortedMedian,
                s.median / sameMedian, states / blits, restarts / blits, draws / blits, calls / blits);
  }
  d3d8ctl::EnableRasterization(true);

  // The sprite alone and the module's sorted blits draw the same picture.
  auto picture = [&](const BlitRow& row) {
    frame(row);
    std::vector<uint32_t> pixels;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* copy = nullptr;
    D3DSURFACE_DESC desc;
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) && SUCCEEDED(back->GetDesc(&desc)) &&
        SUCCEEDED(device->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy)) &&
        SUCCEEDED(device->CopyRects(back, nullptr, 0, copy, nullptr)) &&
        SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
      for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x)
          pixels.push_back(
              reinterpret_cast<const uint32_t*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch)[x] &
              0xFFFFFF);
      copy->UnlockRect();
    }
    if (copy) copy->Release();
    if (back) back->Release();
    return pixels;
  };
  const std::vector<uint32_t> throughModule = picture(rows[0]);
  const std::vector<uint32_t> spriteAlonePicture = picture(spriteAlone);
  std::printf(
      "the sprite alone and the module's sorted blits draw %s\n",
      !throughModule.empty() && throughModule == spriteAlonePicture ? "the same picture" : "DIFFERENT PICTURES");
  sprite->Release();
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

  std::printf("\n%d alpha-blended %dx%d blits per frame onto %dx%d (median of %d frames)\n", kSprites, kSize,
              kSize, kWidth, kHeight, frames);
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
            image->BlitEx(host.screen, p.x + kSize / 2, p.y + kSize / 2, 1.f, 1.f, 0, 0, kSize, kSize, &hot,
                          -kTurn, 1, 0, 0, flags);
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
      std::snprintf(name, sizeof name, "%s, %s", point ? "point" : "bilinear",
                    turned ? "turned 30 degrees" : "unrotated");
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
  auto setUp = [](Host& host) { return host.Image(kSmall, [](int x, int y) { return TexelAt(x * 2, y * 2); }); };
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
      ms[which].push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
  d3d8ctl::EnableRasterization(true);
  const double bytes = double(fs::file_size(script, failed));
  std::printf(
      "\nper-blit cost with the module recording, %d same-state %dx%d blits per frame and a flip, "
      "rasterisation off (median of %d frames, interleaved)\n",
      kBlits, kSmall, kSmall, frames);
  std::printf("  not recording %.1f ns per blit, recording %.1f ns per blit, %.1f bytes of script per blit\n",
              Median(ms[0]) * 1e6 / kBlits, Median(ms[1]) * 1e6 / kBlits, bytes / (double(frames + 1) * kBlits));
  fs::remove_all(folder, failed);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30, rounds = 5, onlyTextures = 0;
  const char* only = "";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--only") && i + 1 < argc) only = argv[++i];
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--textures") && i + 1 < argc) onlyTextures = std::atoi(argv[++i]);
  }
  Host host;
  if (!host.Init()) {
    std::fprintf(stderr, "the screen could not be set up\n");
    return 1;
  }
  if (!*only || !std::strcmp(only, "blits")) PerBlitCost(host, frames, rounds, onlyTextures);
  if (!*only || !std::strcmp(only, "scene")) SceneFrames(host, frames);
  if (!*only || !std::strcmp(only, "recording")) RecordingCost(host, frames);
  return 0;
}
