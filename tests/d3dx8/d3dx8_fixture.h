// A window with a windowed device of 256 x 256 pixels, helpers to make
// textures with known texels and to read the back buffer back through the
// public API. Used by every D3DX8 test in both builds.
#ifndef TESSEL_TESTS_D3DX8_FIXTURE_H
#define TESSEL_TESTS_D3DX8_FIXTURE_H

#include <windows.h>
#include <d3d8.h>
#include <d3dx8.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testkit/controls.h"

namespace d3dx8_test {

const UINT kSize = 256;
const D3DCOLOR kClear = 0xFF102030;

// A texel pattern in which every texel differs from each of its neighbours
// in every channel, so that an offset or a blend with a neighbour shows.
inline D3DCOLOR Pattern(UINT x, UINT y) {
  return 0xFF000000u | (((x * 37 + y * 11 + 7) & 0xFF) << 16) | (((x * 5 + y * 53 + 91) & 0xFF) << 8) |
         ((x * x + y * 3 + 29) & 0xFF);
}

struct Image {
  UINT width = 0, height = 0;
  std::vector<D3DCOLOR> pixels;
  D3DCOLOR at(UINT x, UINT y) const { return pixels[size_t(y) * width + x]; }
};

inline std::string Hex(D3DCOLOR c) {
  char text[16];
  snprintf(text, sizeof text, "%08X", unsigned(c));
  return text;
}

inline std::string HResult(HRESULT hr) { return Hex(D3DCOLOR(hr)); }

// One window for the whole test program: Wine takes about two seconds to
// destroy a window, far longer than a test.
class WindowEnvironment : public ::testing::Environment {
 public:
  static HWND Window() {
    if (!window_)
      window_ = CreateWindowExA(0, "STATIC", "d3dx8 test", WS_POPUP | WS_VISIBLE, 0, 0, kSize, kSize, nullptr,
                                nullptr, nullptr, nullptr);
    return window_;
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
  }

 private:
  static inline HWND window_ = nullptr;
};
inline ::testing::Environment* const kWindowEnvironment =
    ::testing::AddGlobalTestEnvironment(new WindowEnvironment);

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if TESSEL_TEST_CONTROLS
    d3d8ctl::ResetAll();
    PrepareRuntime();
#endif
    window_ = WindowEnvironment::Window();
    ASSERT_NE(window_, nullptr);
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DDISPLAYMODE mode;
    ASSERT_EQ(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
    D3DPRESENT_PARAMETERS pp = {};
    pp.BackBufferWidth = kSize;
    pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = mode.Format;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.hDeviceWindow = window_;
    pp.Windowed = TRUE;
    HRESULT hr = d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_,
                                    D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device_);
    ASSERT_EQ(hr, D3D_OK) << HResult(hr);
    backFormat_ = pp.BackBufferFormat;
    ASSERT_TRUE(backFormat_ == D3DFMT_X8R8G8B8 || backFormat_ == D3DFMT_A8R8G8B8)
        << "the pixel checks read 32-bit back buffers";
  }

  void TearDown() override {
    for (IUnknown* object : owned_) object->Release();
    owned_.clear();
    if (device_) {
      EXPECT_EQ(device_->Release(), 0u) << "something still holds the device";
    }
    if (d3d_) d3d_->Release();
#if TESSEL_TEST_CONTROLS
    EXPECT_EQ(d3d8ctl::LiveObjects(), 0) << "Direct3D objects outlive the test";
    d3d8ctl::ResetAll();
#endif
  }

  // Runs before the device is made: where a Linux-only test changes the
  // software runtime's capabilities.
  virtual void PrepareRuntime() {}

  // Released at the end of the test, after everything the test made itself.
  template <typename T>
  T* Keep(T* object) {
    owned_.push_back(object);
    return object;
  }

  // A texture of one level whose texels are written as A8R8G8B8 values
  // converted to the format; for the 32-bit formats used by the pixel tests
  // the value is stored unchanged.
  IDirect3DTexture8* MakeTexture(UINT w, UINT h, const std::function<D3DCOLOR(UINT, UINT)>& texel,
                                 D3DFORMAT format = D3DFMT_A8R8G8B8, D3DPOOL pool = D3DPOOL_MANAGED) {
    IDirect3DTexture8* texture = nullptr;
    HRESULT hr = device_->CreateTexture(w, h, 1, 0, format, pool, &texture);
    EXPECT_EQ(hr, D3D_OK) << HResult(hr);
    if (FAILED(hr)) return nullptr;
    D3DLOCKED_RECT locked;
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < h; ++y) {
      DWORD* row = reinterpret_cast<DWORD*>(static_cast<BYTE*>(locked.pBits) + y * locked.Pitch);
      for (UINT x = 0; x < w; ++x) row[x] = texel(x, y);
    }
    texture->UnlockRect(0);
    return Keep(texture);
  }

  IDirect3DTexture8* PatternTexture(UINT w, UINT h) { return MakeTexture(w, h, Pattern); }

  void BeginFrame(D3DCOLOR clear = kClear) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
  }

  // Ends the scene and reads the back buffer; alpha is forced to 0xFF since
  // an X8 back buffer has none.
  Image EndFrame() {
    EXPECT_EQ(device_->EndScene(), D3D_OK);
    return ReadSurface(BackBuffer());
  }

  IDirect3DSurface8* BackBuffer() {
    IDirect3DSurface8* back = nullptr;
    EXPECT_EQ(device_->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    return Keep(back);
  }

  // Any 32-bit surface, lockable or not, through an image-surface copy.
  Image ReadSurface(IDirect3DSurface8* surface, bool keepAlpha = false) {
    Image image;
    D3DSURFACE_DESC desc;
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    IDirect3DSurface8* copy = nullptr;
    HRESULT hr = device_->CreateImageSurface(desc.Width, desc.Height, desc.Format, &copy);
    EXPECT_EQ(hr, D3D_OK) << HResult(hr);
    if (FAILED(hr)) return image;
    hr = device_->CopyRects(surface, nullptr, 0, copy, nullptr);
    EXPECT_EQ(hr, D3D_OK) << HResult(hr);
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(hr) && copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) == D3D_OK) {
      image.width = desc.Width;
      image.height = desc.Height;
      image.pixels.resize(size_t(desc.Width) * desc.Height);
      for (UINT y = 0; y < desc.Height; ++y) {
        const DWORD* row =
            reinterpret_cast<const DWORD*>(static_cast<const BYTE*>(locked.pBits) + y * locked.Pitch);
        for (UINT x = 0; x < desc.Width; ++x)
          image.pixels[size_t(y) * desc.Width + x] =
              (keepAlpha && desc.Format == D3DFMT_A8R8G8B8) ? row[x] : (row[x] | 0xFF000000u);
      }
      copy->UnlockRect();
    }
    copy->Release();
    return image;
  }

  HWND window_ = nullptr;
  IDirect3D8* d3d_ = nullptr;
  IDirect3DDevice8* device_ = nullptr;
  D3DFORMAT backFormat_ = D3DFMT_UNKNOWN;

 private:
  std::vector<IUnknown*> owned_;
};

// Compares a region against an expectation and reports the first few
// differing pixels with their coordinates, the actual and the expected value.
// The region must lie inside the image: a readback that came back empty or
// smaller fails instead of passing for want of pixels to compare.
inline ::testing::AssertionResult ImageMatches(const Image& image, int x0, int y0, int x1, int y1,
                                               const std::function<D3DCOLOR(int, int)>& expected,
                                               int tolerance = 0) {
  if (x0 < 0 || y0 < 0 || x1 > int(image.width) || y1 > int(image.height) || x0 >= x1 || y0 >= y1)
    return ::testing::AssertionFailure()
           << "region (" << x0 << "," << y0 << ")-(" << x1 << "," << y1 << ") is not inside the " << image.width
           << " x " << image.height << " image";
  int bad = 0;
  std::string report;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      D3DCOLOR a = image.at(x, y), e = expected(x, y);
      bool same = true;
      for (int shift = 0; shift < 32; shift += 8) {
        int d = int((a >> shift) & 0xFF) - int((e >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance) same = false;
      }
      if (!same && bad++ < 5)
        report +=
            " (" + std::to_string(x) + "," + std::to_string(y) + ") is " + Hex(a) + ", expected " + Hex(e) + ";";
    }
  if (bad == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << bad << " pixels differ:" << report;
}

}  // namespace d3dx8_test

#endif
