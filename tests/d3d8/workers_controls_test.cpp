// Drawing on several threads: every primitive type, both paths, depth and
// blending, drawn on one thread and on several must give the same pixels,
// whether the draw is split because it is large or because every draw is.
// Big draws run in chunks; what a chunk boundary or a band of rows cuts
// through must not show. Linux only (the thread count is a control); the
// thread sanitizer runs this program.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d8_device.h"

namespace {

constexpr UINT kW = 300, kH = 220;

struct ZVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1
  float x, y, z, rhw;
  D3DCOLOR color, specular;
  float u, v;
};
constexpr DWORD kZFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

class WorkerTest : public DeviceTest {
 public:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_EQ(device_->CreateRenderTarget(kW, kH, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, TRUE, &target_), D3D_OK);
    ASSERT_EQ(device_->CreateDepthStencilSurface(kW, kH, D3DFMT_D16, D3DMULTISAMPLE_NONE, &depth_), D3D_OK);
    device_->GetRenderTarget(&oldTarget_);
    device_->GetDepthStencilSurface(&oldDepth_);
    ASSERT_EQ(device_->SetRenderTarget(target_, depth_), D3D_OK);
    texture_ = MakeTexture(32, 32, D3DFMT_A8R8G8B8, [](UINT x, UINT y) {
      return DWORD(((x * 8 + y * 3) & 255) << 24 | (x * 37 & 255) << 16 | (y * 53 & 255) << 8 |
                   ((x ^ y) * 29 & 255));
    });
    ASSERT_NE(texture_, nullptr);
    device_->SetTexture(0, texture_);
    device_->SetTextureStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    device_->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
  }

  void TearDown() override {
    if (device_) {
      device_->SetTexture(0, nullptr);
      device_->SetRenderTarget(oldTarget_, oldDepth_);
    }
    for (IUnknown* u : std::vector<IUnknown*>{texture_, target_, depth_, oldTarget_, oldDepth_})
      if (u) u->Release();
    DeviceTest::TearDown();
  }

  void Blend(bool on, DWORD src = D3DBLEND_SRCALPHA, DWORD dst = D3DBLEND_INVSRCALPHA) {
    device_->SetRenderState(D3DRS_ALPHABLENDENABLE, on);
    device_->SetRenderState(D3DRS_SRCBLEND, src);
    device_->SetRenderState(D3DRS_DESTBLEND, dst);
  }

  void ClearAll() {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff336699, 1.f, 0), D3D_OK);
  }

  // A sprite batch's draw: thousands of overlapping quads as one triangle
  // list, unrotated at whole and fractional positions, stretched, and
  // turned, some reaching past the target's edges, several colours.
  void Sprites() {
    ClearAll();
    Blend(true);
    std::vector<TLVertex> v;
    uint32_t seed = 7;
    auto next = [&](float range) {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1 << 24) * range;
    };
    for (int k = 0; k < 6000; ++k) {
      const float cx = next(kW + 40.f) - 20.f, cy = next(kH + 40.f) - 20.f;
      const float size = k % 3 == 0 ? 8.f : 4.f + next(40.f);
      const float whole = k % 2 == 0 ? std::floor(cx) - 0.5f : cx;
      const float a = k % 4 == 3 ? next(6.283f) : 0.f, c = std::cos(a) * size / 2, s = std::sin(a) * size / 2;
      const float x = a == 0.f ? whole + size / 2 : cx, y = a == 0.f ? std::floor(cy) - 0.5f + size / 2 : cy;
      const D3DCOLOR col = k % 5 == 0 ? 0xc0ff8040 : 0xffffffff;
      const TLVertex q[4] = {{x - c + s, y - s - c, 0.5f, 1, col, 0, 0},
                             {x + c + s, y + s - c, 0.5f, 1, col, 1, 0},
                             {x - c - s, y - s + c, 0.5f, 1, col, 0, 1},
                             {x + c - s, y + s + c, 0.5f, 1, col, 1, 1}};
      for (int i : {0, 1, 2, 2, 1, 3}) v.push_back(q[i]);
    }
    device_->SetVertexShader(kTLFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, UINT(v.size() / 3), v.data(), sizeof(TLVertex)),
              D3D_OK);
  }

  // The generic path with depth: specular added, additive blending,
  // triangles at several depths from an index buffer, then a strip and a fan.
  void DepthAndGeneric() {
    ClearAll();
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    Blend(true, D3DBLEND_ONE, D3DBLEND_ONE);
    std::vector<ZVertex> v;
    std::vector<uint16_t> idx;
    uint32_t seed = 3;
    auto next = [&](float range) {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1 << 24) * range;
    };
    for (int k = 0; k < 1500; ++k) {
      const uint16_t base = uint16_t(v.size());
      const float cx = next(kW), cy = next(kH), z = next(1.f);
      for (int c = 0; c < 3; ++c)
        v.push_back({cx + next(50.f) - 25.f, cy + next(50.f) - 25.f, z, 1, 0x40000000u | (seed & 0x3f3f3f),
                     0x00101010, next(2.f), next(2.f)});
      for (int c : {0, 1, 2}) idx.push_back(uint16_t(base + c));
    }
    device_->SetVertexShader(kZFvf);
    ASSERT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(v.size()), UINT(idx.size() / 3),
                                              idx.data(), D3DFMT_INDEX16, v.data(), sizeof(ZVertex)),
              D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, UINT(v.size() - 2), v.data(), sizeof(ZVertex)),
              D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 400, v.data() + 7, sizeof(ZVertex)), D3D_OK);
    device_->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  }

  // Lines, line strips, points and wireframe triangles, blended, in a
  // viewport inside the target.
  void LinesAndPoints() {
    ClearAll();
    Blend(true);
    const D3DVIEWPORT8 vp = {13, 9, kW - 40, kH - 30, 0.f, 1.f};
    device_->SetViewport(&vp);
    std::vector<TLVertex> v;
    uint32_t seed = 11;
    auto next = [&](float range) {
      seed = seed * 1664525u + 1013904223u;
      return float(seed >> 8) / float(1 << 24) * range;
    };
    for (int k = 0; k < 3000; ++k)
      v.push_back({next(kW + 60.f) - 30.f, next(kH + 60.f) - 30.f, 0.5f, 1, 0x80000000u | (seed & 0xffffff),
                   next(1.f), next(1.f)});
    device_->SetVertexShader(kTLFvf);
    const UINT n = UINT(v.size());
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINELIST, n / 2, v.data(), sizeof(TLVertex)), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_LINESTRIP, 500, v.data() + 1, sizeof(TLVertex)), D3D_OK);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_POINTLIST, n, v.data(), sizeof(TLVertex)), D3D_OK);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 300, v.data() + 5, sizeof(TLVertex)), D3D_OK);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_POINT);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 300, v.data() + 2, sizeof(TLVertex)), D3D_OK);
    device_->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    const D3DVIEWPORT8 all = {0, 0, kW, kH, 0.f, 1.f};
    device_->SetViewport(&all);
  }

  // Clears of the whole target and of rectangles, some past its edges.
  void Clears() {
    ClearAll();
    const D3DRECT rects[] = {{5, 5, 120, 90}, {-10, 100, 40, 400}, {200, 3, 299, 219}, {150, 150, 151, 151}};
    ASSERT_EQ(device_->Clear(4, rects, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff804020, 0.25f, 0), D3D_OK);
    const D3DVIEWPORT8 vp = {50, 60, 100, 100, 0.f, 1.f};
    device_->SetViewport(&vp);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff10e010, 1.f, 0), D3D_OK);
    const D3DVIEWPORT8 all = {0, 0, kW, kH, 0.f, 1.f};
    device_->SetViewport(&all);
    // The depth clear shows through a depth-tested fill at z 0.5.
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device_->SetTexture(0, nullptr);
    Blend(false);
    ColorVertex q[4] = {{0, 0, 0.5f, 1, 0xffffffff},
                        {kW, 0, 0.5f, 1, 0xffffffff},
                        {0, kH, 0.5f, 1, 0xffffffff},
                        {kW, kH, 0.5f, 1, 0xffffffff}};
    device_->SetVertexShader(kColorFvf);
    ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ColorVertex)), D3D_OK);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    device_->SetTexture(0, texture_);
  }

  // The scene on one thread, then on several: large draws split as they
  // come, then every draw split.
  void Compare(const char* what, void (WorkerTest::*scene)(), bool fast = true) {
    d3d8ctl::EnableFastPaths(fast);
    d3d8ctl::SetDrawThreads(1);
    (this->*scene)();
    const std::vector<DWORD> one = ReadTarget();
    ASSERT_EQ(one.size(), size_t(kW) * kH);
    size_t drawn = 0;
    for (DWORD p : one) drawn += (p & 0xffffff) != 0x336699;
    EXPECT_GT(drawn, one.size() / 10) << what << ": the scene draws too little to show anything";
    for (bool every : {false, true})
      for (UINT threads : {2u, 4u, 7u}) {
        d3d8ctl::SetDrawThreads(threads, every);
        (this->*scene)();
        const std::vector<DWORD> many = ReadTarget();
        ASSERT_EQ(many.size(), one.size());
        int differing = 0;
        for (size_t i = 0; i < one.size(); ++i)
          if (one[i] != many[i] && differing++ < 3)
            ADD_FAILURE() << what << " on " << threads << " threads" << (every ? ", every draw split" : "")
                          << ": pixel " << i % kW << "," << i / kW << " one thread " << std::hex << one[i]
                          << ", several " << many[i];
        EXPECT_EQ(differing, 0) << what << " on " << threads << " threads";
      }
    d3d8ctl::SetDrawThreads(0);
    d3d8ctl::EnableFastPaths(true);
  }

  IDirect3DSurface8* target_ = nullptr;
  IDirect3DSurface8* depth_ = nullptr;
  IDirect3DSurface8* oldTarget_ = nullptr;
  IDirect3DSurface8* oldDepth_ = nullptr;
  IDirect3DTexture8* texture_ = nullptr;
};

TEST_F(WorkerTest, EveryThreadCountDrawsTheSamePixels) {
  Compare("sprites, fast paths", &WorkerTest::Sprites);
  Compare("sprites, generic path", &WorkerTest::Sprites, false);
  Compare("depth and the generic path", &WorkerTest::DepthAndGeneric);
  Compare("lines and points", &WorkerTest::LinesAndPoints);
  Compare("clears", &WorkerTest::Clears);
}

TEST_F(WorkerTest, ThreadCountControl) {
  d3d8ctl::SetDrawThreads(3);
  EXPECT_EQ(d3d8ctl::DrawThreads(), 3u);
  d3d8ctl::ResetAll();
  EXPECT_GE(d3d8ctl::DrawThreads(), 1u);
}

// An index out of range anywhere in a draw, however far past its first
// chunks, refuses the whole draw before any pixel changes.
TEST_F(WorkerTest, ABadIndexLateInALargeDrawDrawsNothing) {
  d3d8ctl::SetDrawThreads(4);
  ClearAll();
  const std::vector<DWORD> before = ReadTarget();
  TLVertex v[4] = {{0, 0, 0.5f, 1, 0xffffffff, 0, 0},
                   {kW, 0, 0.5f, 1, 0xffffffff, 1, 0},
                   {0, kH, 0.5f, 1, 0xffffffff, 0, 1},
                   {kW, kH, 0.5f, 1, 0xffffffff, 1, 1}};
  std::vector<uint16_t> idx;
  for (int k = 0; k < 20000; ++k)
    for (uint16_t i : {0, 1, 2, 2, 1, 3}) idx.push_back(i);
  idx.back() = 4;
  device_->SetVertexShader(kTLFvf);
  EXPECT_EQ(device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, UINT(idx.size() / 3), idx.data(),
                                            D3DFMT_INDEX16, v, sizeof(TLVertex)),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(ReadTarget(), before);
}

}  // namespace
