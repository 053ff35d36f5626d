// A windowed device on a small window for the behaviour tests, and pixel
// readback through the public API (render target -> image surface).
#ifndef TESSEL_TESTS_D3D8_DEVICE_H
#define TESSEL_TESTS_D3D8_DEVICE_H

#include <windows.h>

#include <vector>

#include "d3d8_test.h"

// Builds a 64 by 64 windowed device for each test and gives tests the means to draw into it and
// read it back. A typical test calls Clear, sets state, draws with DrawQuad and then passes the
// result of ReadTarget to Pixel. The vertex structs carry positions already in screen space, so no
// transform is needed. Tests may replace device_, but whatever it points to is released in
// TearDown.
struct TLVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
  float x, y, z, rhw;
  D3DCOLOR color;
  float u, v;
};
// The device finds vertex fields by these flags alone, so TLVertex has to keep this order without
// padding: 16 bytes of position, 4 of colour and 8 of texture coordinates, 28 in all.
constexpr DWORD kTLFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct ColorVertex {  // D3DFVF_XYZRHW | D3DFVF_DIFFUSE
  float x, y, z, rhw;
  D3DCOLOR color;
};
constexpr DWORD kColorFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class DeviceTest : public D3D8Test {
 protected:
  static constexpr UINT kSize = 64;

  void SetUp() override {
    D3D8Test::SetUp();
    window_ = CreateWindowExA(0, "STATIC", "d3d8 test", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp = Params();
    ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                 &pp, &device_),
              D3D_OK);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device_->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);  // tests that need depth enable it
  }

  void TearDown() override {
    // gtest runs TearDown even after a fatal failure in SetUp, so each member may still be null.
    // The device goes first because it holds a reference to d3d_, whose count could not reach zero
    // before.
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u);
    }
    if (d3d_) {
      EXPECT_EQ(d3d_->Release(), 0u);
    }
    if (window_) DestroyWindow(window_);
    D3D8Test::TearDown();
  }

  D3DPRESENT_PARAMETERS Params(bool depth = true) const {
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kSize;
    pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = depth;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    return pp;
  }

  // The render target's pixels as A8R8G8B8 (X8 targets read alpha as is).
  std::vector<DWORD> ReadTarget() {
    // The vector stays empty when a step fails, so check its size before indexing. The copy takes
    // the target's own format because CopyRects does not convert.
    std::vector<DWORD> out;
    IDirect3DSurface8* rt = nullptr;
    if (FAILED(device_->GetRenderTarget(&rt))) return out;
    D3DSURFACE_DESC desc{};
    rt->GetDesc(&desc);
    IDirect3DSurface8* copy = nullptr;
    if (SUCCEEDED(device_->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy))) {
      if (SUCCEEDED(device_->CopyRects(rt, nullptr, 0, copy, nullptr))) {
        D3DLOCKED_RECT lr{};
        if (SUCCEEDED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY))) {
          out.resize(size_t(desc.Width) * desc.Height);
          // Rows are copied one at a time because Pitch may be larger than the row, while the
          // output is packed. Pixels are taken as four bytes each.
          for (UINT y = 0; y < desc.Height; ++y)
            memcpy(&out[size_t(y) * desc.Width], static_cast<BYTE*>(lr.pBits) + y * lr.Pitch, desc.Width * 4);
          copy->UnlockRect();
        }
      }
      copy->Release();
    }
    rt->Release();
    return out;
  }

  // The row length is fixed at kSize, so this fits 64-pixel-wide targets only: (8, 8) reads index
  // 520. The mask drops alpha.
  DWORD Pixel(const std::vector<DWORD>& p, UINT x, UINT y) const { return p[size_t(y) * kSize + x] & 0x00ffffff; }

  // A texture in the managed pool filled by fn(x, y) -> ARGB.
  template <class F>
  IDirect3DTexture8* MakeTexture(UINT w, UINT h, D3DFORMAT format, F fn) {
    // The caller owns the returned reference. Texels are written as DWORDs, so the format has to
    // be a 32-bit one.
    IDirect3DTexture8* t = nullptr;
    if (FAILED(device_->CreateTexture(w, h, 1, 0, format, D3DPOOL_MANAGED, &t))) return nullptr;
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(t->LockRect(0, &lr, nullptr, 0))) {
      for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x)
          reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = fn(x, y);
      t->UnlockRect(0);
    }
    return t;
  }

  void DrawQuad(float x0, float y0, float x1, float y1, D3DCOLOR color, float u0 = 0, float v0 = 0, float u1 = 1,
                float v1 = 1, float z = 0.5f) {
    // The corners are in strip order, top left, top right, bottom left, bottom right, so the two
    // triangles share the diagonal.
    TLVertex q[4] = {{x0, y0, z, 1, color, u0, v0},
                     {x1, y0, z, 1, color, u1, v0},
                     {x0, y1, z, 1, color, u0, v1},
                     {x1, y1, z, 1, color, u1, v1}};
    device_->SetVertexShader(kTLFvf);
    device_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TLVertex));
  }

  void Clear(D3DCOLOR c) { device_->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.f, 0); }

  HWND window_ = nullptr;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
};

#endif
