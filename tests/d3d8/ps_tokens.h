// Builders for ps.1.x token streams, and a fixture that runs a shader over
// a quad and reads the pixel back.
#ifndef TESSEL_TESTS_D3D8_PS_TOKENS_H
#define TESSEL_TESTS_D3D8_PS_TOKENS_H

#include <vector>

#include "d3d8_device.h"

namespace {

// Token builders: destination and source parameters of the ps.1.x format.
inline DWORD Dst(DWORD type, DWORD n, DWORD mask = D3DSP_WRITEMASK_ALL, DWORD mods = 0) {
  return 0x80000000u | type | n | mask | mods;
}
inline DWORD Src(DWORD type, DWORD n, DWORD mod = D3DSPSM_NONE, DWORD swizzle = D3DSP_NOSWIZZLE) {
  return 0x80000000u | type | n | swizzle | mod;
}
inline DWORD Float(float f) {
  DWORD d;
  memcpy(&d, &f, 4);
  return d;
}
// Replicate swizzles: every component from one channel.
constexpr DWORD Replicate(DWORD c) { return (c | c << 2 | c << 4 | c << 6) << D3DSP_SWIZZLE_SHIFT; }
constexpr DWORD kBlue = Replicate(2), kAlpha = Replicate(3);
constexpr DWORD kRgb = D3DSP_WRITEMASK_0 | D3DSP_WRITEMASK_1 | D3DSP_WRITEMASK_2;
constexpr DWORD kX2 = 1u << D3DSP_DSTSHIFT_SHIFT;
constexpr DWORD kD2 = 15u << D3DSP_DSTSHIFT_SHIFT;

class ShaderTest : public DeviceTest {
 protected:
  DWORD Create(const std::vector<DWORD>& tokens) {
    DWORD handle = 0;
    if (FAILED(device_->CreatePixelShader(tokens.data(), &handle))) return 0;
    return handle;
  }
  // Draws a quad with the shader and answers the pixel in its middle.
  DWORD Run(DWORD handle, D3DCOLOR diffuse = 0xffffffff) {
    device_->SetPixelShader(handle);
    Clear(0xff000000);
    DrawQuad(0, 0, 8, 8, diffuse);
    device_->SetPixelShader(0);
    auto p = ReadTarget();
    return p.empty() ? 0xdeadbeef : Pixel(p, 4, 4);
  }
  void Constant(DWORD reg, float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    device_->SetPixelShaderConstant(reg, c, 1);
  }
};

}  // namespace

#endif
