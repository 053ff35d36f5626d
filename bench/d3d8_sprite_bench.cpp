// Sprite benchmark: alpha-blended textured quads at varied positions onto an
// X8R8G8B8 target, drawn by the software Direct3D 8 device as a sprite batch
// draws them (one triangle list, the target cleared first), on 1, 2, 4 and 8
// threads (those the machine has), beside the same frame by SDL2's software
// renderer and pixman (the texture premultiplied once at load, OVER, a
// transform for the turned sprites) and beside two limits with the same
// thread counts:
//   - memcpy of the bytes the frame must move (4 per cleared pixel, 12 per
//     covered pixel: texel read, target read and write), streamed within a
//     working set the size of the target;
//   - an exact SIMD loop (the device's rounding) over the same pixels at the
//     widest width the processor has (AVX-512 or AVX2), with a gathered
//     fetch for the turned sprites.
// Cases: 1000 64x64 sprites on 640x480 (point and bilinear, unrotated and
// turned 30 degrees), 100,000 8x8 sprites on 640x480, and 6750 64x64
// sprites (the same cover) on 1920x1080.
//
// Every contender draws one frame in turn, frame by frame, so that all
// ratios are taken at the same moment; each round's median frame time goes
// into the table as min / median / max over the rounds. Each frame is
// checked against the device's (largest channel difference).
//
//   d3d8_sprite_bench [--frames N] [--rounds N] [--case TEXT] [--generic]
#include <SDL.h>
#include <pixman.h>
#include <d3d8.h>
#include <sys/resource.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Gates the processor probe, the intrinsics and the working version of SimdBench::Frame. Without
// it Width() returns null, Frame is an empty stub, and main leaves the exact loop out of the
// table.
#define BENCH_X86 1
#endif

#include "d3d8_controls.h"
#include "sprite_scene.h"

namespace {

using bench::Placement;
using bench::Vertex;

// The high-water mark of resident memory, which Linux reports in KiB. It never falls, so a value
// read in a later case still includes what earlier cases needed.
long PeakKilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// The contenders keep a reference to their Case, so it has to outlive them; main's array does. The
// size is the side of both the square texture and the sprite, so unrotated sprites are drawn one
// texel to one pixel.
struct Case {
  const char* name;
  int width, height, sprites, size;
  bool point, turned;
  bool references;  // SDL2 and pixman too
};

// A soft disc with coloured rings over a size x size texture: every alpha
// level occurs.
uint32_t TexelOf(int x, int y, int size) {
  // d is the distance from the centre in radii. Texel (31, 31) of 64 has d = 0.022, which gives
  // alpha 249; the corners have d above 1, and the max turns them into alpha 0. The colour is
  // straight, not premultiplied.
  const float h = size / 2.f, dx = x + 0.5f - h, dy = y + 0.5f - h, d = std::sqrt(dx * dx + dy * dy) / h;
  const uint32_t a = uint32_t(std::max(0.f, 1.f - d) * 255.f + 0.5f);
  // Spreads the coordinates over the byte range: size 64 gives k = 4 and a largest red of 252,
  // size 8 gives k = 32 and 224. The size has to be a divisor of 256 for this to fill the range
  // evenly.
  const int k = 256 / size;
  return a << 24 | uint32_t(x * k) << 16 | uint32_t(y * k) << 8 | uint32_t((x ^ y) * k & 255);
}

// The fixed seed gives each contender, and each run, the same positions in the same order. The
// order matters because overlapping sprites are blended one over the other.
std::vector<Placement> PlacementsOf(const Case& c) {
  std::vector<Placement> p;
  uint32_t seed = 12345;
  for (int i = 0; i < c.sprites; ++i) {
    seed = seed * 1664525u + 1013904223u;
    // Takes 16 bits from the middle of the state, as the lowest bits of such a generator repeat
    // quickly. The result runs from 0 to width - size inclusive, so at 640 and 64 the furthest
    // sprite starts at 576 and ends on column 639.
    const float x = float(seed >> 8 & 0xffff) / 65535.f * float(c.width - c.size);
    seed = seed * 1664525u + 1013904223u;
    const float y = float(seed >> 8 & 0xffff) / 65535.f * float(c.height - c.size);
    // Whole pixel positions let the other contenders cast them to int without loss, and keep
    // unrotated texel centres on pixel centres in every renderer.
    p.push_back({std::floor(x), std::floor(y)});
  }
  return p;
}

// As a sprite batch hands them to the device: a triangle list, half a
// pixel up and left so that texel centres fall on pixel centres.
std::vector<Vertex> QuadsOf(const Case& c, const std::vector<Placement>& places) {
  // Appends six vertices for each sprite, in placement order, so the whole frame can go to the
  // device in one call.
  std::vector<Vertex> quads;
  const float a = bench::kTurn * 3.14159265f / 180.f, cs = std::cos(a), sn = std::sin(a), n = float(c.size);
  for (const Placement& p : places) {
    Vertex v[4];
    const float corner[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int k = 0; k < 4; ++k) {
      float x = corner[k][0] * n, y = corner[k][1] * n;
      // Rotates the corner about the sprite's centre, clockwise on screen because y points down.
      // At size 64 and 30 degrees corner (0, 0) moves to about (20.3, -11.7), so a turned sprite
      // reaches outside its square and possibly outside the target.
      if (c.turned) {
        const float rx = x - n / 2, ry = y - n / 2;
        x = n / 2 + rx * cs - ry * sn;
        y = n / 2 + rx * sn + ry * cs;
      }
      // Depth 0 and reciprocal w 1 suit vertices already in screen space. The diffuse colour is
      // opaque white, so the MODULATE stages set in Init leave the texel's colour and alpha as
      // they are.
      v[k] = {p.x + x - 0.5f, p.y + y - 0.5f, 0.f, 1.f, 0xffffffff, corner[k][0], corner[k][1]};
    }
    // Two triangles that share the diagonal between corners 1 and 2 and have the same winding.
    for (int k : {0, 1, 2, 2, 1, 3}) quads.push_back(v[k]);
  }
  return quads;
}

// ---- a pool for the limits' threads ----

class Pool {
 public:
  // Starts one worker fewer than asked for, because the caller of Run acts as thread 0. Workers
  // may start before threads_ is assigned; that does no harm, as only Run and Threads read it and
  // the workers sleep until the first generation.
  explicit Pool(int threads) {
    for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { Work(i); });
    threads_ = threads;
  }
  // Must not overlap a Run. The flag is set under the lock so that a worker about to wait cannot
  // miss it, and the joins are needed because destroying a joinable std::thread ends the program.
  ~Pool() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }
  int Threads() const { return threads_; }
  // fn(k) for every thread k, k = 0 on the caller.
  void Run(const std::function<void(int)>& fn) {
    {
      // The function, the count and the generation change under one lock, so a worker that sees
      // the new generation also sees the matching job. Only one Run may be active at a time.
      std::lock_guard<std::mutex> l(m_);
      // Only the address is kept. It stays valid because Run does not return before every worker
      // has finished its call.
      fn_ = &fn;
      pending_ = threads_ - 1;
      ++generation_;
    }
    wake_.notify_all();
    fn(0);
    std::unique_lock<std::mutex> l(m_);
    // Waiting here also makes what the workers wrote visible to the caller, since each of them
    // took the same mutex after its work.
    done_.wait(l, [&] { return pending_ == 0; });
  }

 private:
  void Work(int k) {
    // The last generation this worker has run. Comparing against it filters out spurious wake-ups
    // and stops a quick worker from running the same job twice; none can be skipped, as Run waits
    // for all workers before the next one begins.
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* fn;
      {
        std::unique_lock<std::mutex> l(m_);
        wake_.wait(l, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        fn = fn_;
      }
      (*fn)(k);
      // The job itself runs without the lock, so the threads work in parallel; only the countdown
      // is serialised. One notification is enough because the caller of Run is the only waiter on
      // done_.
      std::lock_guard<std::mutex> l(m_);
      if (--pending_ == 0) done_.notify_one();
    }
  }
  std::mutex m_;
  std::condition_variable wake_, done_;
  std::vector<std::thread> workers_;
  const std::function<void(int)>* fn_ = nullptr;
  uint64_t generation_ = 0;
  int pending_ = 0, threads_ = 1;
  bool stop_ = false;
};

// ---- the device ----

struct D3D8Bench {
  // Owns the window and the interfaces. All pointers start as null and the destructor tests each
  // of them, so an Init that stops halfway still releases what it had created.
  const Case& c;
  HWND window = nullptr;
  IDirect3D8* d3d = nullptr;
  IDirect3DDevice8* device = nullptr;
  IDirect3DTexture8* texture = nullptr;
  std::vector<Vertex> quads;

  explicit D3D8Bench(const Case& cs) : c(cs) {}

  bool Init(const std::vector<Placement>& places) {
    // The window is created without WS_VISIBLE and is never shown. It only gives the device a
    // window to belong to, as no frame is presented.
    window = CreateWindowExA(0, "STATIC", "bench", WS_POPUP, 0, 0, c.width, c.height, nullptr, nullptr, nullptr,
                             nullptr);
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = UINT(c.width);
    pp.BackBufferHeight = UINT(c.height);
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window;
    pp.Windowed = TRUE;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device)))
      return false;
    if (FAILED(
            device->CreateTexture(UINT(c.size), UINT(c.size), 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture)))
      return false;
    // The rows are addressed through Pitch in bytes, since a locked texture's row may be longer
    // than its size * 4 bytes of texels.
    D3DLOCKED_RECT lr{};
    texture->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = TexelOf(x, y, c.size);
    texture->UnlockRect(0);
    // The state a sprite batch sets.
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Culling and depth are off, so sprites are neither dropped for their winding nor tested
    // against each other, and the order in the vertex list alone decides what lies on top.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Both operations are set because stage 0 by default selects the texture's alpha instead of
    // multiplying it. With white vertices the product is the plain texel.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    const DWORD filter = c.point ? D3DTEXF_POINT : D3DTEXF_LINEAR;
    device->SetTextureStageState(0, D3DTSS_MAGFILTER, filter);
    device->SetTextureStageState(0, D3DTSS_MINFILTER, filter);
    // Bilinear fetches at the border need a neighbour outside the texture. Clamping repeats the
    // edge texel, where the default wrap would bring in the opposite edge; the exact loop clamps
    // its coordinates in the same way.
    device->SetTextureStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetTextureStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetTexture(0, texture);
    // Direct3D 8 takes a vertex format code here in place of a shader. XYZRHW marks positions as
    // already transformed, and the flags must describe the layout of Vertex, whose size Frame
    // passes as the stride.
    device->SetVertexShader(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Built once here so that the timed frames contain drawing only.
    quads = QuadsOf(c, places);
    return true;
  }

  void Frame(int threads) {
    // Set on each frame because contenders with different thread counts take turns on this one
    // device.
    d3d8ctl::SetDrawThreads(UINT(threads));
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff204080, 1.f, 0);
    device->BeginScene();
    // The call wants triangles, not vertices: 1000 sprites are 6000 vertices and so 2000
    // triangles. Frame does not present, which leaves the picture in the back buffer for
    // ReadFrame.
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(quads.size() / 3), quads.data(), sizeof(Vertex));
    device->EndScene();
  }

  // Copies the back buffer to an image surface, because a back buffer cannot be locked unless it
  // was created lockable. If a step fails the result is empty, and comparing that with a full
  // frame gives a difference of 256.
  std::vector<uint32_t> ReadFrame() {
    std::vector<uint32_t> out;
    IDirect3DSurface8* back = nullptr;
    IDirect3DSurface8* copy = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back)) &&
        SUCCEEDED(device->CreateImageSurface(UINT(c.width), UINT(c.height), D3DFMT_X8R8G8B8, &copy)) &&
        SUCCEEDED(device->CopyRects(back, nullptr, 0, copy, nullptr))) {
      D3DLOCKED_RECT lr{};
      if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
        out.resize(size_t(c.width) * size_t(c.height));
        // Copied row by row to drop the padding that Pitch may include.
        for (int y = 0; y < c.height; ++y)
          std::memcpy(&out[size_t(y) * size_t(c.width)], static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch,
                      size_t(c.width) * 4);
        copy->UnlockRect();
      }
    }
    // GetBackBuffer adds a reference, so both surfaces have to be released even when a later step
    // failed.
    if (copy) copy->Release();
    if (back) back->Release();
    return out;
  }

  // Unbinds the texture first, since the device holds its own reference to a bound texture. The
  // device goes before the Direct3D object that made it, and the window it was created for goes
  // last.
  ~D3D8Bench() {
    if (device) device->SetTexture(0, nullptr);
    if (texture) texture->Release();
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
  }
};

// ---- the references ----

struct SdlBench {
  const Case& c;
  SDL_Surface* target = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  std::vector<Placement> places;

  explicit SdlBench(const Case& cs) : c(cs) {}

  bool Init(const std::vector<Placement>& p) {
    places = p;
    // SDL reads this hint when a texture is created, so it has to be set before the texture below;
    // changing it afterwards would not alter that texture's filter.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, c.point ? "nearest" : "linear");
    // SDL's RGB888 is a 32-bit format with an unused top byte, the same layout as X8R8G8B8. The
    // renderer draws straight into this surface, which is why ReadFrame can copy its pixels and
    // why it must outlive the renderer.
    target = SDL_CreateRGBSurfaceWithFormat(0, c.width, c.height, 32, SDL_PIXELFORMAT_RGB888);
    if (!target) return false;
    renderer = SDL_CreateSoftwareRenderer(target);
    if (!renderer) return false;
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, c.size, c.size, 32, SDL_PIXELFORMAT_ARGB8888);
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(image->pixels) + y * image->pitch)[x] =
            TexelOf(x, y, c.size);
    // The texture gets its own copy of the pixels, so the surface can be freed at once.
    texture = SDL_CreateTextureFromSurface(renderer, image);
    SDL_FreeSurface(image);
    if (!texture) return false;
    // This mode multiplies by the source alpha while drawing, so the texels stay straight here,
    // unlike those for pixman.
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return true;
  }

  void Frame() {
    SDL_SetRenderDrawColor(renderer, 0x20, 0x40, 0x80, 0xff);
    SDL_RenderClear(renderer);
    for (const Placement& p : places) {
      // The casts are exact because the placements were floored. For turned sprites the null
      // centre below makes SDL rotate about the middle of this rectangle, as QuadsOf does.
      const SDL_Rect dst = {int(p.x), int(p.y), c.size, c.size};
      if (c.turned)
        SDL_RenderCopyEx(renderer, texture, nullptr, &dst, bench::kTurn, nullptr, SDL_FLIP_NONE);
      else
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }
    // SDL may queue drawing commands. The flush makes it carry them out inside the timed call and
    // before ReadFrame looks at the surface.
    SDL_RenderFlush(renderer);
  }

  std::vector<uint32_t> ReadFrame() const {
    std::vector<uint32_t> out(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
      std::memcpy(&out[size_t(y) * size_t(c.width)], static_cast<uint8_t*>(target->pixels) + y * target->pitch,
                  size_t(c.width) * 4);
    return out;
  }

  // Released in reverse order of creation, as the texture belongs to the renderer and the renderer
  // draws into the surface.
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
  double c, s, h;
  explicit Turn(int size)
      : c(std::cos(bench::kTurn * 3.14159265 / 180)),
        s(std::sin(bench::kTurn * 3.14159265 / 180)),
        h(size / 2.0) {}
  // Uses the transpose of the rotation in QuadsOf, which is its inverse. At size 64 the offset
  // (20.3, -11.7), where corner (0, 0) lands after a turn of 30 degrees, comes back as texel (0,
  // 0).
  void ToTexel(double x, double y, double* u, double* v) const {
    const double rx = x - h, ry = y - h;
    *u = h + c * rx + s * ry;
    *v = h - s * rx + c * ry;
  }
};

// The pixman images only refer to the memory of the two vectors, so neither may be resized once
// Init has created the images. The destructor body drops the images before the vectors are freed.
struct PixmanBench {
  const Case& c;
  std::vector<uint32_t> texels, frame;
  pixman_image_t* source = nullptr;
  pixman_image_t* target = nullptr;
  std::vector<Placement> places;

  explicit PixmanBench(const Case& cs) : c(cs) {}

  bool Init(const std::vector<Placement>& p) {
    places = p;
    // Premultiplied once, at load.
    texels.resize(size_t(c.size) * size_t(c.size));
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) {
        const uint32_t t = TexelOf(x, y, c.size), a = t >> 24;
        // Multiplies one channel by alpha, rounds to nearest and shifts it back into place: 200 at
        // alpha 128 gives (25600 + 127) / 255 = 100. PIXMAN_OP_OVER expects its source in this
        // form.
        auto pm = [&](int sh) { return ((t >> sh & 255) * a + 127) / 255 << sh; };
        texels[size_t(y) * size_t(c.size) + size_t(x)] = a << 24 | pm(16) | pm(8) | pm(0);
      }
    frame.resize(size_t(c.width) * size_t(c.height));
    source = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.size, c.size, texels.data(), c.size * 4);
    target = pixman_image_create_bits(PIXMAN_x8r8g8b8, c.width, c.height, frame.data(), c.width * 4);
    if (!source || !target) return false;
    pixman_image_set_filter(source, c.point ? PIXMAN_FILTER_NEAREST : PIXMAN_FILTER_BILINEAR, nullptr, 0);
    if (c.turned) {
      // One transform for every sprite; each one's offset goes in the
      // source origin of its bounding box.
      const Turn turn(c.size);
      const double h = c.size / 2.0;
      pixman_transform_t m;
      // Pixman's transform leads from destination to source, so this is Turn::ToTexel written as a
      // matrix. The last column gathers the constants: at size 64 and 30 degrees they are about
      // -11.7 for u and 20.3 for v.
      m.matrix[0][0] = pixman_double_to_fixed(turn.c);
      m.matrix[0][1] = pixman_double_to_fixed(turn.s);
      m.matrix[0][2] = pixman_double_to_fixed(h - turn.c * h - turn.s * h);
      m.matrix[1][0] = pixman_double_to_fixed(-turn.s);
      m.matrix[1][1] = pixman_double_to_fixed(turn.c);
      m.matrix[1][2] = pixman_double_to_fixed(h + turn.s * h - turn.c * h);
      m.matrix[2][0] = m.matrix[2][1] = 0;
      m.matrix[2][2] = pixman_fixed_1;
      pixman_image_set_transform(source, &m);
    }
    return true;
  }

  void Frame() {
    // pixman_fill counts its stride in 32-bit units, so the width is passed as it is, whereas
    // pixman_image_create_bits takes bytes.
    pixman_fill(frame.data(), c.width, 32, 0, 0, c.width, c.height, 0xff204080);
    if (!c.turned) {
      for (const Placement& p : places)
        pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, int(p.x), int(p.y), c.size,
                                 c.size);
      return;
    }
    const Turn turn(c.size);
    // Half the side of the turned square's bounding box, about 43.7 for size 64 at 30 degrees. The
    // formula holds while sine and cosine are both non-negative, that is for turns from 0 to 90
    // degrees.
    const double h = c.size / 2.0, reach = h * (turn.c + turn.s);
    for (const Placement& p : places) {
      // Rounded outwards so that the box holds every covered pixel. A size 64 sprite at x = 100
      // spans 88 to 176, and its source origin is 88 - 100 = -12. Box pixels that map outside the
      // texture read as transparent, because no repeat mode is set, and leave the target
      // unchanged.
      const int x0 = int(std::floor(p.x + h - reach)), y0 = int(std::floor(p.y + h - reach));
      const int x1 = int(std::ceil(p.x + h + reach)), y1 = int(std::ceil(p.y + h + reach));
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

// ---- the limits ----

// Each sprite's covered pixels as row spans, worked out once: unrotated
// sprites cover their square, turned ones the pixel centres whose texel
// coordinates fall inside the texture.
struct Span {
  int y, x0, n;
  int32_t u, v;  // 1/65536 texel at x0
};

// Holds the shared geometry for both limits: MemcpyBench needs only the number of covered pixels,
// SimdBench walks the spans themselves. The spans keep the order of the placements.
struct Spans {
  std::vector<Span> all;
  int64_t covered = 0;
  int32_t du = 0, dv = 0;
  Spans(const Case& c, const std::vector<Placement>& places) {
    const Turn turn(c.size);
    // Change of the texel coordinates for one pixel to the right, in 1/65536 texel. At 30 degrees
    // du is 56756 and dv is -32768. Unrotated cases do not use them, since the loops read their
    // texels directly from a row.
    du = int32_t(std::lround(turn.c * 65536));
    dv = int32_t(std::lround(-turn.s * 65536));
    for (const Placement& p : places) {
      if (!c.turned) {
        // Starts at texel centres: for y = 3, v is 3 * 65536 + 32768 = 229376, and v >> 16 gives
        // back row 3, which the loops rely on.
        for (int y = 0; y < c.size; ++y) all.push_back({int(p.y) + y, int(p.x), c.size, 32768, (y << 16) + 32768});
        continue;
      }
      // Half a sprite of margin on each side is enough for any angle: the corners lie at most 0.71
      // * size from the centre, and the scan reaches a full size from it.
      for (int y = int(p.y) - c.size / 2; y < int(p.y) + c.size * 3 / 2; ++y) {
        // Rows outside the target are dropped and the x range below is cut to its width, so a span
        // never addresses memory outside the frame.
        if (y < 0 || y >= c.height) continue;
        int first = -1, last = -1;
        for (int x = std::max(0, int(p.x) - c.size / 2); x < std::min(c.width, int(p.x) + c.size * 3 / 2); ++x) {
          double u, v;
          turn.ToTexel(x + 0.5 - p.x, y + 0.5 - p.y, &u, &v);
          if (u >= 0 && u < c.size && v >= 0 && v < c.size) {
            // The first and last hit describe the whole row, because a turned square is convex and
            // its pixels in one row have no gaps.
            if (first < 0) first = x;
            last = x;
          }
        }
        if (first < 0) continue;
        double u, v;
        // The start is worked out afresh for each row and then rounded. Stepping along the span by
        // the rounded du and dv can drift slightly past a texture edge, which is one reason for
        // the clamps in the loops.
        turn.ToTexel(first + 0.5 - p.x, y + 0.5 - p.y, &u, &v);
        all.push_back(
            {y, first, last - first + 1, int32_t(std::lround(u * 65536)), int32_t(std::lround(v * 65536))});
      }
    }
    // Overlapped pixels count once for each sprite, as each is blended again: 1000 unrotated 64x64
    // sprites give 4,096,000, over 13 times the pixels of a 640x480 target.
    for (const Span& s : all) covered += s.n;
  }
};

// The bytes the frame moves, copied at the same thread count: each thread
// its share, within its slice of two target-sized buffers.
struct MemcpyBench {
  const Case& c;
  std::vector<uint8_t> from, to;
  size_t bytes = 0;  // to copy: half the bytes moved (a copy reads and writes)

  MemcpyBench(const Case& cs, const Spans& spans) : c(cs) {
    const size_t target = size_t(c.width) * size_t(c.height) * 4;
    // Filling both buffers here also has their pages mapped before any copy is timed.
    from.assign(target, 1);
    to.assign(target, 0);
    // For 1000 unrotated 64x64 sprites on 640x480 this is (1,228,800 + 49,152,000) / 2 =
    // 25,190,400 bytes to copy.
    bytes = (target + size_t(spans.covered) * 12) / 2;
  }

  void Frame(Pool& pool) {
    const int t = pool.Threads();
    pool.Run([&](int k) {
      // The slices are disjoint, so threads never write to the same bytes. With 4 threads in the
      // example above, each copies 6,297,600 bytes by going over its 307,200-byte slice 20.5
      // times. Remainders of the divisions are dropped.
      const size_t slice = from.size() / size_t(t), begin = slice * size_t(k);
      for (size_t left = bytes / size_t(t); left > 0;) {
        const size_t n = std::min(left, slice);
        std::memcpy(to.data() + begin, from.data() + begin, n);
        left -= n;
      }
    });
  }
};

// The exact loop, each thread clearing and blending one band of rows.
struct SimdBench {
  const Case& c;
  std::vector<uint32_t> texels, frame;
  std::vector<std::vector<Span>> bands;  // per thread of the last pool
  // Refers to the caller's object, which has to outlive this one. Its du and dv are read while
  // drawing.
  const Spans& spans;
  int bandThreads = 0;

  SimdBench(const Case& cs, const Spans& s) : c(cs), spans(s) {
    for (int y = 0; y < c.size; ++y)
      for (int x = 0; x < c.size; ++x) texels.push_back(TexelOf(x, y, c.size));
    frame.resize(size_t(c.width) * size_t(c.height));
  }

  // Names the widest instruction set usable here, or null if there is none. The string also serves
  // as the selector in Frame, so the two spellings of AVX-512 must stay equal.
  static const char* Width() {
#ifdef BENCH_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return "AVX-512";
    if (__builtin_cpu_supports("avx2")) return "AVX2";
#endif
    return nullptr;
  }

  void Frame(Pool& pool);
  std::vector<uint32_t> ReadFrame() const { return frame; }
};

#ifdef BENCH_X86
// Compiles single functions for a wider instruction set while the rest of the program keeps its
// baseline. They may run only after Width() has found that set on the processor.
#define BENCH_AVX2 __attribute__((target("avx2")))
#define BENCH_AVX512 __attribute__((target("avx512f,avx512bw")))

// (s*a + d*(255-a)) / 255 rounded, per channel: with y = s*a + d*(255-a) +
// 128, (y + (y >> 8)) >> 8, which is (y * 257) >> 16 below 2^16.
BENCH_AVX2 inline __m256i Blend8(__m256i s, __m256i d) {
  // The sum is at most 255 * 255 + 128 = 65153, so unsigned 16-bit lanes hold it. With s = 200, a
  // = 128 and d = 100 it is 38428, and 38428 * 257 >> 16 = 150, the rounded value of 38300 / 255.
  const __m256i zero = _mm256_setzero_si256();
  const __m256i c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128), c257 = _mm256_set1_epi16(257);
  // Alpha bytes to the 16-bit lanes of their pixel's channels.
  const __m256i alphas[2] = {_mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1, 3, -1, 3, -1,
                                              3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1),
                             _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1, 11,
                                              -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1)};
  __m256i out[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i sw = h ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero);
    const __m256i dw = h ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
    // An index of -1 writes zero, so the alpha byte arrives already widened to 16 bits. The alpha
    // channel itself is blended too, but it lands in the target's unused byte, which the
    // comparison ignores.
    const __m256i a = _mm256_shuffle_epi8(s, alphas[h]);
    const __m256i x =
        _mm256_add_epi16(_mm256_mullo_epi16(sw, a), _mm256_mullo_epi16(dw, _mm256_sub_epi16(c255, a)));
    out[h] = _mm256_mulhi_epu16(_mm256_add_epi16(x, c128), c257);
  }
  // Unpacking and packing both work within 128-bit lanes, so the pixels return to their original
  // order without a permute.
  return _mm256_packus_epi16(out[0], out[1]);
}

// Bilinear texels from their corners: along x on 16-bit lanes, where
// (256 - fx) * left + fx * right fits, then along y with pmaddwd on values
// offset into the signed range.
BENCH_AVX2 inline __m256i Row8(__m256i l, __m256i r, __m256i w) {
  // The two weights add up to 256, so the sum is at most 255 * 256 = 65280. Flipping the top bit
  // subtracts 32768, because pmaddwd treats its inputs as signed and would read larger values as
  // negative.
  const __m256i iw = _mm256_sub_epi16(_mm256_set1_epi16(256), w);
  return _mm256_xor_si256(_mm256_add_epi16(_mm256_mullo_epi16(l, iw), _mm256_mullo_epi16(r, w)),
                          _mm256_set1_epi16(short(0x8000)));
}

BENCH_AVX2 inline __m256i Bilinear8(const __m256i t[4], __m256i fx, __m256i fy) {
  const __m256i zero = _mm256_setzero_si256();
  // Copies the weight, a value from 0 to 255, into all four bytes of its pixel, so that unpacking
  // yields one 16-bit weight per channel.
  const __m256i fxb = _mm256_mullo_epi32(fx, _mm256_set1_epi32(0x01010101));
  __m256i rows[2][2];
  for (int h = 0; h < 2; ++h) {
    const __m256i w = h ? _mm256_unpackhi_epi8(fxb, zero) : _mm256_unpacklo_epi8(fxb, zero);
    for (int k = 0; k < 2; ++k) {
      const __m256i l = h ? _mm256_unpackhi_epi8(t[2 * k], zero) : _mm256_unpacklo_epi8(t[2 * k], zero);
      const __m256i r = h ? _mm256_unpackhi_epi8(t[2 * k + 1], zero) : _mm256_unpacklo_epi8(t[2 * k + 1], zero);
      rows[h][k] = Row8(l, r, w);
    }
  }
  // The lower half of each pixel's word weighs the upper texel row and the upper half the lower
  // row, matching the order in which the rows are interleaved below.
  const __m256i wy = _mm256_or_si256(_mm256_slli_epi32(fy, 16), _mm256_sub_epi32(_mm256_set1_epi32(256), fy));
  // Two terms in one: 0x800000 undoes the offset of 32768 times the weight sum 256, and 0x8000
  // rounds the shift by 16. Four corners of 255 give 32512 * 256 + 0x808000 = 16744448, and >> 16
  // is 255 again.
  const __m256i bias = _mm256_set1_epi32(0x808000);
  __m256i p[4];
  for (int h = 0; h < 2; ++h) {
    const __m256i lo = _mm256_unpacklo_epi16(rows[h][0], rows[h][1]),
                  hi = _mm256_unpackhi_epi16(rows[h][0], rows[h][1]);
    // After interleaving, each 128-bit lane of lo or hi holds the four channels of one pixel, so
    // that pixel's weight pair is repeated four times: 0x00, 0x55, 0xaa and 0xff pick pixels 0 to
    // 3 of the lane.
    const __m256i wlo = h ? _mm256_shuffle_epi32(wy, 0xaa) : _mm256_shuffle_epi32(wy, 0x00);
    const __m256i whi = h ? _mm256_shuffle_epi32(wy, 0xff) : _mm256_shuffle_epi32(wy, 0x55);
    p[2 * h] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, wlo), bias), 16);
    p[2 * h + 1] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(hi, whi), bias), 16);
  }
  return _mm256_packus_epi16(_mm256_packs_epi32(p[0], p[1]), _mm256_packs_epi32(p[2], p[3]));
}

// Besides repeating the edge texels, this keeps gather indices inside the texture, including those
// of lanes past the end of a span.
BENCH_AVX2 inline __m256i Clamp8(__m256i t, int size) {
  return _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), _mm256_set1_epi32(size - 1));
}

// Clears rows y0 up to but not including y1 and then blends the given spans in order. The spans
// must lie in those rows, since other threads write the rest of the frame at the same time.
BENCH_AVX2 void BandAvx2(SimdBench& b, const std::vector<Span>& spans, int y0, int y1) {
  const int w = b.c.width, size = b.c.size;
  std::fill(b.frame.begin() + ptrdiff_t(y0) * w, b.frame.begin() + ptrdiff_t(y1) * w, 0xff204080u);
  const int* tex = reinterpret_cast<const int*>(b.texels.data());
  const __m256i step = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), c255 = _mm256_set1_epi32(255);
  const __m256i one = _mm256_set1_epi32(1), half = _mm256_set1_epi32(32768), pitch = _mm256_set1_epi32(size);
  for (const Span& sp : spans) {
    uint32_t* dst = b.frame.data() + size_t(sp.y) * size_t(w) + size_t(sp.x0);
    // Used for unrotated sprites only, whose spans each stay within one texel row and start at its
    // first texel.
    const uint32_t* row = b.texels.data() + size_t(sp.v >> 16) * size_t(size);
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(sp.u), _mm256_mullo_epi32(step, _mm256_set1_epi32(b.spans.du)));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(sp.v), _mm256_mullo_epi32(step, _mm256_set1_epi32(b.spans.dv)));
    const __m256i su = _mm256_set1_epi32(8 * b.spans.du), sv = _mm256_set1_epi32(8 * b.spans.dv);
    for (int i = 0; i < sp.n; i += 8, u = _mm256_add_epi32(u, su), v = _mm256_add_epi32(v, sv)) {
      // Lane k is active while k < n - i, so with 3 pixels left only the first three are. Masked
      // loads and stores do not touch the other addresses, which keeps the last group from
      // reaching past the row or the frame.
      const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(sp.n - i), step);
      __m256i s;
      if (!b.c.turned) {
        s = _mm256_maskload_epi32(reinterpret_cast<const int*>(row + i), mask);
      } else if (b.c.point) {
        // The arithmetic shift rounds towards minus infinity, so slightly negative coordinates
        // become -1 and are clamped to 0. The gather reads all eight lanes whatever the mask says.
        const __m256i idx = _mm256_add_epi32(_mm256_mullo_epi32(Clamp8(_mm256_srai_epi32(v, 16), size), pitch),
                                             Clamp8(_mm256_srai_epi32(u, 16), size));
        s = _mm256_i32gather_epi32(tex, idx, 4);
      } else {
        // Texel centres lie at half texels, so half is taken off to make the integer part the left
        // or upper neighbour. For u = 16384 x is -16384: both neighbours clamp to texel 0, and the
        // weight 192 makes no difference.
        const __m256i x = _mm256_sub_epi32(u, half), y = _mm256_sub_epi32(v, half);
        const __m256i i0 = _mm256_srai_epi32(x, 16), j0 = _mm256_srai_epi32(y, 16);
        const __m256i x0 = Clamp8(i0, size), x1 = Clamp8(_mm256_add_epi32(i0, one), size);
        const __m256i r0 = _mm256_mullo_epi32(Clamp8(j0, size), pitch);
        const __m256i r1 = _mm256_mullo_epi32(Clamp8(_mm256_add_epi32(j0, one), size), pitch);
        const __m256i t[4] = {_mm256_i32gather_epi32(tex, _mm256_add_epi32(r0, x0), 4),
                              _mm256_i32gather_epi32(tex, _mm256_add_epi32(r0, x1), 4),
                              _mm256_i32gather_epi32(tex, _mm256_add_epi32(r1, x0), 4),
                              _mm256_i32gather_epi32(tex, _mm256_add_epi32(r1, x1), 4)};
        s = Bilinear8(t, _mm256_and_si256(_mm256_srli_epi32(x, 8), c255),
                      _mm256_and_si256(_mm256_srli_epi32(y, 8), c255));
      }
      int* d = reinterpret_cast<int*>(dst + i);
      // The target is read back for each group because earlier spans may have drawn there. The
      // results are right only if spans are handled in drawing order.
      _mm256_maskstore_epi32(d, mask, Blend8(s, _mm256_maskload_epi32(d, mask)));
    }
  }
}

// The same on sixteen pixels at once. GCC 12's AVX-512 intrinsics pass an
// undefined placeholder vector that its own analysis then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
BENCH_AVX512 inline __m512i Blend16(__m512i s, __m512i d) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i c255 = _mm512_set1_epi16(255), c128 = _mm512_set1_epi16(128), c257 = _mm512_set1_epi16(257);
  // The byte shuffle works within 128-bit lanes, so one 16-byte pattern is repeated in all four of
  // them. The arithmetic and its limits are those of Blend8.
  const __m512i alphas[2] = {
      _mm512_broadcast_i32x4(_mm_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1)),
      _mm512_broadcast_i32x4(_mm_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1))};
  __m512i out[2];
  for (int h = 0; h < 2; ++h) {
    const __m512i sw = h ? _mm512_unpackhi_epi8(s, zero) : _mm512_unpacklo_epi8(s, zero);
    const __m512i dw = h ? _mm512_unpackhi_epi8(d, zero) : _mm512_unpacklo_epi8(d, zero);
    const __m512i a = _mm512_shuffle_epi8(s, alphas[h]);
    const __m512i x =
        _mm512_add_epi16(_mm512_mullo_epi16(sw, a), _mm512_mullo_epi16(dw, _mm512_sub_epi16(c255, a)));
    out[h] = _mm512_mulhi_epu16(_mm512_add_epi16(x, c128), c257);
  }
  return _mm512_packus_epi16(out[0], out[1]);
}

BENCH_AVX512 inline __m512i Row16(__m512i l, __m512i r, __m512i w) {
  const __m512i iw = _mm512_sub_epi16(_mm512_set1_epi16(256), w);
  return _mm512_xor_si512(_mm512_add_epi16(_mm512_mullo_epi16(l, iw), _mm512_mullo_epi16(r, w)),
                          _mm512_set1_epi16(short(0x8000)));
}

// Follows Bilinear8 step by step, with the same weights and bias. A change to the rounding in one
// has to be made in the other, or the two widths would no longer draw the same frame.
BENCH_AVX512 inline __m512i Bilinear16(const __m512i t[4], __m512i fx, __m512i fy) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i fxb = _mm512_mullo_epi32(fx, _mm512_set1_epi32(0x01010101));
  __m512i rows[2][2];
  for (int h = 0; h < 2; ++h) {
    const __m512i w = h ? _mm512_unpackhi_epi8(fxb, zero) : _mm512_unpacklo_epi8(fxb, zero);
    for (int k = 0; k < 2; ++k) {
      const __m512i l = h ? _mm512_unpackhi_epi8(t[2 * k], zero) : _mm512_unpacklo_epi8(t[2 * k], zero);
      const __m512i r = h ? _mm512_unpackhi_epi8(t[2 * k + 1], zero) : _mm512_unpacklo_epi8(t[2 * k + 1], zero);
      rows[h][k] = Row16(l, r, w);
    }
  }
  const __m512i wy = _mm512_or_si512(_mm512_slli_epi32(fy, 16), _mm512_sub_epi32(_mm512_set1_epi32(256), fy));
  const __m512i bias = _mm512_set1_epi32(0x808000);
  __m512i p[4];
  for (int h = 0; h < 2; ++h) {
    const __m512i lo = _mm512_unpacklo_epi16(rows[h][0], rows[h][1]),
                  hi = _mm512_unpackhi_epi16(rows[h][0], rows[h][1]);
    // This intrinsic takes an enumeration instead of a plain number; AAAA, BBBB, CCCC and DDDD
    // stand for the 0x00, 0x55, 0xaa and 0xff used in Bilinear8.
    const __m512i wlo = h ? _mm512_shuffle_epi32(wy, _MM_PERM_CCCC) : _mm512_shuffle_epi32(wy, _MM_PERM_AAAA);
    const __m512i whi = h ? _mm512_shuffle_epi32(wy, _MM_PERM_DDDD) : _mm512_shuffle_epi32(wy, _MM_PERM_BBBB);
    p[2 * h] = _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(lo, wlo), bias), 16);
    p[2 * h + 1] = _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(hi, whi), bias), 16);
  }
  return _mm512_packus_epi16(_mm512_packs_epi32(p[0], p[1]), _mm512_packs_epi32(p[2], p[3]));
}

BENCH_AVX512 inline __m512i Clamp16(__m512i t, int size) {
  return _mm512_min_epi32(_mm512_max_epi32(t, _mm512_setzero_si512()), _mm512_set1_epi32(size - 1));
}

BENCH_AVX512 void BandAvx512(SimdBench& b, const std::vector<Span>& spans, int y0, int y1) {
  const int w = b.c.width, size = b.c.size;
  {
    const __m512i clear = _mm512_set1_epi32(int(0xff204080u));
    uint32_t* p = b.frame.data() + size_t(y0) * size_t(w);
    const size_t n = size_t(y1 - y0) * size_t(w);
    size_t i = 0;
    // Unaligned stores, since a std::vector of 32-bit values does not promise 64-byte alignment.
    // The loop after it handles fewer than 16 leftover pixels; at widths of 640 and 1920 there are
    // none.
    for (; i + 16 <= n; i += 16) _mm512_storeu_si512(p + i, clear);
    for (; i < n; ++i) p[i] = 0xff204080u;
  }
  const int* tex = reinterpret_cast<const int*>(b.texels.data());
  const __m512i step = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512i c255 = _mm512_set1_epi32(255), one = _mm512_set1_epi32(1), half = _mm512_set1_epi32(32768);
  const __m512i pitch = _mm512_set1_epi32(size);
  for (const Span& sp : spans) {
    uint32_t* dst = b.frame.data() + size_t(sp.y) * size_t(w) + size_t(sp.x0);
    const uint32_t* row = b.texels.data() + size_t(sp.v >> 16) * size_t(size);
    __m512i u = _mm512_add_epi32(_mm512_set1_epi32(sp.u), _mm512_mullo_epi32(step, _mm512_set1_epi32(b.spans.du)));
    __m512i v = _mm512_add_epi32(_mm512_set1_epi32(sp.v), _mm512_mullo_epi32(step, _mm512_set1_epi32(b.spans.dv)));
    const __m512i su = _mm512_set1_epi32(16 * b.spans.du), sv = _mm512_set1_epi32(16 * b.spans.dv);
    for (int i = 0; i < sp.n; i += 16, u = _mm512_add_epi32(u, su), v = _mm512_add_epi32(v, sv)) {
      // With 5 pixels left the mask is (1 << 5) - 1 = 0x1f. The case of 16 or more is split off
      // because shifting a 32-bit value by 32 or more is undefined.
      const __mmask16 mask = sp.n - i >= 16 ? __mmask16(0xffff) : __mmask16((1u << (sp.n - i)) - 1);
      __m512i s;
      if (!b.c.turned) {
        s = _mm512_maskz_loadu_epi32(mask, row + i);
      } else if (b.c.point) {
        const __m512i idx = _mm512_add_epi32(_mm512_mullo_epi32(Clamp16(_mm512_srai_epi32(v, 16), size), pitch),
                                             Clamp16(_mm512_srai_epi32(u, 16), size));
        // The AVX-512 form takes the index before the base address, the reverse of the AVX2 one.
        // It is unmasked as well, so the clamped indices matter here too.
        s = _mm512_i32gather_epi32(idx, tex, 4);
      } else {
        const __m512i x = _mm512_sub_epi32(u, half), y = _mm512_sub_epi32(v, half);
        const __m512i i0 = _mm512_srai_epi32(x, 16), j0 = _mm512_srai_epi32(y, 16);
        const __m512i x0 = Clamp16(i0, size), x1 = Clamp16(_mm512_add_epi32(i0, one), size);
        const __m512i r0 = _mm512_mullo_epi32(Clamp16(j0, size), pitch);
        const __m512i r1 = _mm512_mullo_epi32(Clamp16(_mm512_add_epi32(j0, one), size), pitch);
        const __m512i t[4] = {_mm512_i32gather_epi32(_mm512_add_epi32(r0, x0), tex, 4),
                              _mm512_i32gather_epi32(_mm512_add_epi32(r0, x1), tex, 4),
                              _mm512_i32gather_epi32(_mm512_add_epi32(r1, x0), tex, 4),
                              _mm512_i32gather_epi32(_mm512_add_epi32(r1, x1), tex, 4)};
        s = Bilinear16(t, _mm512_and_si512(_mm512_srli_epi32(x, 8), c255),
                       _mm512_and_si512(_mm512_srli_epi32(y, 8), c255));
      }
      _mm512_mask_storeu_epi32(dst + i, mask, Blend16(s, _mm512_maskz_loadu_epi32(mask, dst + i)));
    }
  }
}

#pragma GCC diagnostic pop

// Sorts the spans into one band of rows per thread and lets each thread clear and blend its own.
// Must not be called when Width() returns null, as the result goes straight to strcmp.
void SimdBench::Frame(Pool& pool) {
  const int t = pool.Threads();
  if (bandThreads != t) {
    // Each thread's rows and the spans in them, in drawing order.
    bands.assign(size_t(t), {});
    // On 480 rows with 4 threads row 119 goes to band 0 and row 120 to band 1. Appending in list
    // order keeps the drawing order inside a band, and spans of different bands never share a
    // pixel.
    for (const Span& s : spans.all) bands[size_t(std::min(t - 1, s.y * t / c.height))].push_back(s);
    bandThreads = t;
  }
  const bool wide = std::strcmp(Width(), "AVX-512") == 0;
  pool.Run([&](int k) {
    int y0 = 0, y1 = 0;
    // The rows y with y * t / height == k.
    y0 = (k * c.height + t - 1) / t;
    // Both limits are ceilings of k * height / t, so one band ends where the next begins. With
    // 1080 rows and 8 threads band 1 covers rows 135 to 269, the same rows that the span sorting
    // assigns to it.
    y1 = ((k + 1) * c.height + t - 1) / t;
    if (wide)
      BandAvx512(*this, bands[size_t(k)], y0, y1);
    else
      BandAvx2(*this, bands[size_t(k)], y0, y1);
  });
}
#else
// Not reached through main, which adds this contender only when Width() returns a name.
void SimdBench::Frame(Pool&) {}
#endif

// The largest difference of one colour channel between two X8R8G8B8 frames.
int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  // 256 is more than any real channel difference, so it marks frames that could not be compared.
  // The top byte is left out below because X8R8G8B8 gives it no meaning.
  if (a.size() != b.size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8)
      most = std::max(most, std::abs(int(a[i] >> sh & 255) - int(b[i] >> sh & 255)));
  return most;
}

// One row of the table. The functions capture objects that belong to the current case, so a
// Contender must not outlive that pass of main's loop.
struct Contender {
  Contender(std::string n, int t, std::function<void()> f, std::function<std::vector<uint32_t>()> r)
      : name(std::move(n)), threads(t), frame(std::move(f)), read(std::move(r)) {}
  std::string name;
  int threads;
  std::function<void()> frame;
  std::function<std::vector<uint32_t>()> read;  // empty: nothing to compare
  std::vector<double> rounds;                   // each round's median, ms
  // Negative means not compared, and the table then leaves the column blank.
  int difference = -1;
};

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Stats {
  double min, median, max;
};
// Takes its argument by value because it sorts it. The vector must not be empty; with an even
// number of values the median is the upper of the two middle ones.
Stats Summary(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 5, rounds = 5;
  bool generic = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    // A value below 1, or text that atoi reads as 0, becomes 1, so Summary always has something to
    // sort. Unknown arguments, and an option whose value is missing, are ignored.
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    if (!std::strcmp(argv[i], "--case") && i + 1 < argc) only = argv[++i];
    if (!std::strcmp(argv[i], "--generic")) generic = true;
  }
  d3d8ctl::EnableFastPaths(!generic);
  // No subsystem is requested: the software renderer draws into a surface in memory and needs no
  // video driver.
  if (SDL_Init(0) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  // hardware_concurrency may return 0 when it cannot tell. Raising that to 1 makes sure the
  // single-threaded entry exists, which the ratios below are based on.
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  std::vector<int> counts;
  for (int t : {1, 2, 4, 8})
    if (t <= cores) counts.push_back(t);
  const char* simd = SimdBench::Width();
  std::printf(
      "%d cores; drawing threads %s; exact loop %s; %s; min / median / max of %d interleaved rounds of %d "
      "frames\n",
      cores,
      [&] {
        // Static so that the pointer from c_str() is still valid when printf reads it after the
        // lambda has returned.
        static std::string s;
        for (int t : counts) s += (s.empty() ? "" : ", ") + std::to_string(t);
        return s.c_str();
      }(),
      simd ? simd : "not available", generic ? "generic path only" : "fast paths on", rounds, frames);
  // The --case text is searched for in these names, so "turned" selects three of them. The larger
  // target has 6.75 times the pixels of 640x480, and 6750 sprites keep the average cover per pixel
  // the same.
  const Case cases[] = {
      {"1000 64x64, point, unrotated", 640, 480, 1000, 64, true, false, true},
      {"1000 64x64, point, turned", 640, 480, 1000, 64, true, true, true},
      {"1000 64x64, bilinear, unrotated", 640, 480, 1000, 64, false, false, true},
      {"1000 64x64, bilinear, turned", 640, 480, 1000, 64, false, true, true},
      {"100000 8x8, point, unrotated", 640, 480, 100000, 8, true, false, true},
      {"1920x1080: 6750 64x64, bilinear, unrotated", 1920, 1080, 6750, 64, false, false, false},
      {"1920x1080: 6750 64x64, bilinear, turned", 1920, 1080, 6750, 64, false, true, false},
  };
  for (const Case& c : cases) {
    if (!only.empty() && std::string(c.name).find(only) == std::string::npos) continue;
    const std::vector<Placement> places = PlacementsOf(c);
    D3D8Bench ours(c);
    if (!ours.Init(places)) {
      std::fprintf(stderr, "software Direct3D 8 device could not be set up\n");
      return 1;
    }
    // The device's own frame, the reference for every other.
    ours.Frame(1);
    const std::vector<uint32_t> reference = ours.ReadFrame();
    // Read before the other renderers, buffers and pools of this case exist, so that in the first
    // case run it shows the device's own need.
    const long peak = PeakKilobytes();
    std::unique_ptr<SdlBench> sdl;
    std::unique_ptr<PixmanBench> pix;
    if (c.references) {
      sdl.reset(new SdlBench(c));
      pix.reset(new PixmanBench(c));
      if (!sdl->Init(places) || !pix->Init(places)) {
        std::fprintf(stderr, "references could not be set up\n");
        return 1;
      }
    }
    const Spans spans(c, places);
    MemcpyBench copy(c, spans);
    SimdBench loop(c, spans);
    std::vector<std::unique_ptr<Pool>> pools;
    // One pool for each thread count, in the order of counts, kept for the whole case so that no
    // thread is started inside a timed frame. Idle pools sleep on their condition variable.
    for (int t : counts) pools.emplace_back(new Pool(t));
    // Declared after everything its functions capture, so it is destroyed first. Its first entry
    // has to be the device on one thread, because the ratio column is taken from all[0].
    std::vector<Contender> all;
    for (int t : counts)
      all.emplace_back(
          "ours", t, [&ours, t] { ours.Frame(t); },
          [&ours, t] {
            ours.Frame(t);
            return ours.ReadFrame();
          });
    // The null reader of the memcpy entries becomes an empty std::function, which skips the
    // comparison. The other readers draw a frame of their own first, so what they return does not
    // depend on who drew last.
    for (size_t k = 0; k < counts.size(); ++k) {
      Pool* pool = pools[k].get();
      all.emplace_back(
          "memcpy of the bytes moved", counts[k], [&copy, pool] { copy.Frame(*pool); }, nullptr);
      if (simd)
        all.emplace_back(
            std::string("exact ") + simd + " loop", counts[k], [&loop, pool] { loop.Frame(*pool); },
            [&loop, pool] {
              loop.Frame(*pool);
              return loop.ReadFrame();
            });
    }
    if (sdl) {
      SdlBench* s = sdl.get();
      PixmanBench* p = pix.get();
      all.emplace_back(
          "SDL2", 1, [s] { s->Frame(); },
          [s] {
            s->Frame();
            return s->ReadFrame();
          });
      all.emplace_back(
          "pixman", 1, [p] { p->Frame(); },
          [p] {
            p->Frame();
            return p->ReadFrame();
          });
    }
    for (Contender& k : all) {
      // An untimed first frame takes the one-time costs, such as cold caches and pages not yet
      // mapped, out of the measurements.
      k.frame();  // warm
      if (k.read) k.difference = MaxChannelDifference(reference, k.read());
    }
    for (int r = 0; r < rounds; ++r) {
      std::vector<std::vector<double>> times(all.size());
      // The frame loop is outside the contender loop, so a passing disturbance of the machine
      // falls on all contenders alike instead of on one of them.
      for (int f = 0; f < frames; ++f)
        for (size_t k = 0; k < all.size(); ++k) times[k].push_back(Seconds(all[k].frame) * 1e3);
      // The median discards single slow frames within a round. The table's minimum and maximum are
      // therefore the extremes of these medians, not of individual frames.
      for (size_t k = 0; k < all.size(); ++k) all[k].rounds.push_back(Summary(times[k]).median);
    }
    d3d8ctl::SetDrawThreads(0);
    std::printf(
        "\n%s onto %dx%d: %lld pixels covered, %.1f MB moved per frame; peak memory %ld KiB after the "
        "device's first frame\n",
        c.name, c.width, c.height, static_cast<long long>(spans.covered), double(copy.bytes) * 2 / 1e6, peak);
    std::printf("  %-28s %7s %9s %9s %9s %10s %11s %9s\n", "", "threads", "min ms", "median ms", "max ms",
                "ours(1)/x", "ours/limit", "max diff");
    // Dividing this by a contender's median gives the ratio column: 2.00 means that contender
    // needs half the time of the device on one thread.
    const double single = Summary(all[0].rounds).median;
    for (const Contender& k : all) {
      const Stats s = Summary(k.rounds);
      // Ours against the limit of the same thread count: memcpy for the
      // unrotated sprites, which are bound by memory, the exact loop for
      // the turned ones, which are bound by arithmetic.
      std::string against = "";
      if (k.name == "ours") {
        // The text must match the names given when the contenders were added, or the column stays
        // empty. Without a SIMD loop turned sprites are measured against memcpy as well.
        const std::string limit =
            c.turned && simd ? std::string("exact ") + simd + " loop" : "memcpy of the bytes moved";
        for (const Contender& l : all)
          if (l.name == limit && l.threads == k.threads) {
            char b[32];
            // A ratio of frame times: 1.00 means the device is as fast as the limit, 2.00 that it
            // takes twice as long.
            std::snprintf(b, sizeof b, "%.2f", s.median / Summary(l.rounds).median);
            against = b;
          }
      }
      std::printf("  %-28s %7d %9.2f %9.2f %9.2f %10.2f %11s %9s\n", k.name.c_str(), k.threads, s.min, s.median,
                  s.max, single / s.median, against.c_str(),
                  k.difference < 0 ? "" : std::to_string(k.difference).c_str());
    }
  }
  SDL_Quit();
  std::printf("\npeak memory at the end: %ld KiB\n", PeakKilobytes());
  return 0;
}
