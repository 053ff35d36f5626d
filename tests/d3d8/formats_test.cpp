// Texture formats read back through drawing: every value of each 16-bit
// format sampled 1:1 onto an A8R8G8B8 target expands to 8 bits per channel
// by bit replication, and 16-bit targets narrow a colour by rounding. Also untransformed vertices, buffers and
// indexed drawing. Runs in both builds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "d3d8_device.h"

namespace {

// The top bits repeated into the low ones (what Wine's runtime does; it
// differs from rounding v * 255 / max by one for a few values).
uint32_t Expand(uint32_t v, uint32_t bits) {
  // One bit needs its own case: with bits == 1 the second shift below would be 2 - 8, which wraps
  // round in unsigned arithmetic.
  if (bits == 1) return v ? 255 : 0;
  // Works for 4 to 8 bits. Five-bit 17 (10001) gives 136 | 4 = 140. Five-bit 3 gives 24 | 0 = 24,
  // where rounding 3 * 255 / 31 would give 25.
  return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

class FormatTest : public DeviceTest {};

TEST_F(FormatTest, SixteenBitTexturesExpandEveryValue) {
  struct Layout {
    D3DFORMAT format;
    int abits, rbits, gbits, bbits;  // from the top bit down: a, r, g, b
  };
  // Both 0 and -1 make the check below expect alpha 255. The X1 layout still receives values with
  // the top bit set, so that bit must have no effect on the result.
  const Layout layouts[] = {
      {D3DFMT_R5G6B5, 0, 5, 6, 5},
      {D3DFMT_X1R5G5B5, -1, 5, 5, 5},  // -1: an unused top bit
      {D3DFMT_A1R5G5B5, 1, 5, 5, 5},
      {D3DFMT_A4R4G4B4, 4, 4, 4, 4},
  };
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
            D3D_OK);
  IDirect3DSurface8* rt = nullptr;
  target->GetSurfaceLevel(0, &rt);
  IDirect3DSurface8* readback = nullptr;
  ASSERT_EQ(device_->CreateImageSurface(256, 256, D3DFMT_A8R8G8B8, &readback), D3D_OK);
  IDirect3DSurface8* old = nullptr;
  // GetRenderTarget adds a reference, so the old target is released at the end, after it has been
  // put back.
  device_->GetRenderTarget(&old);
  ASSERT_EQ(device_->SetRenderTarget(rt, nullptr), D3D_OK);
  // SELECTARG1 hands on its first argument with no arithmetic, so a texel's colour and alpha are
  // not scaled on the way to the target.
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  for (const Layout& l : layouts) {
    IDirect3DTexture8* t = nullptr;
    ASSERT_EQ(device_->CreateTexture(256, 256, 1, 0, l.format, D3DPOOL_MANAGED, &t), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
    // Texel (x, y) holds y * 256 + x, so the 65536 texels hold each 16-bit value once. Rows are
    // stepped in bytes by Pitch, which may exceed 512.
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x)
        reinterpret_cast<WORD*>(static_cast<BYTE*>(lr.pBits) + y * lr.Pitch)[x] = WORD(y * 256 + x);
    t->UnlockRect(0);
    device_->SetTexture(0, t);
    // Direct3D 8 puts pixel centres at whole coordinates. Moving the quad by half a pixel lines
    // texel centres up with pixel centres; without it samples would fall on texel edges.
    DrawQuad(-0.5f, -0.5f, 255.5f, 255.5f, 0xffffffff);
    // A texture in the default pool cannot be locked for reading here, so its pixels are first
    // copied to a system memory surface.
    ASSERT_EQ(device_->CopyRects(rt, nullptr, 0, readback, nullptr), D3D_OK);
    ASSERT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int bad = 0;
    // Stops after five mismatches, so a wholly wrong format does not log 65536 failures.
    for (uint32_t v = 0; v < 65536 && bad < 5; ++v) {
      const DWORD got = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + (v >> 8) * lr.Pitch)[v & 255];
      const int bb = l.bbits, gb = l.gbits, rb = l.rbits;
      const uint32_t b = Expand(v & ((1u << bb) - 1), bb);
      const uint32_t g = Expand((v >> bb) & ((1u << gb) - 1), gb);
      const uint32_t r = Expand((v >> (bb + gb)) & ((1u << rb) - 1), rb);
      // v has only 16 bits, so what is left after the shift is the alpha field and needs no mask.
      const uint32_t a = l.abits > 0 ? Expand(v >> (bb + gb + rb), uint32_t(l.abits)) : 255;
      // For A4R4G4B4, v = 0x1234 splits into a 1, r 2, g 3, b 4, and each digit is doubled:
      // 0x11223344.
      const DWORD want = a << 24 | r << 16 | g << 8 | b;
      if (got != want) {
        ++bad;
        ADD_FAILURE() << "format " << l.format << " value " << std::hex << v << ": " << got << " expected "
                      << want;
      }
    }
    readback->UnlockRect();
    // The stage holds a reference to its texture, so it is cleared before the test gives up its
    // own.
    device_->SetTexture(0, nullptr);
    t->Release();
  }
  device_->SetRenderTarget(old, nullptr);
  old->Release();
  rt->Release();
  readback->Release();
  target->Release();
}

// The signed bump format: offered for textures (not targets), locked as
// two bytes a texel, u in the low byte; a program reads every (u, v) as
// max(s / 127, -1) with blue and alpha 1. Here it is mapped to colour by
// mad r0, r0, 0.5, 0.5.
TEST_F(FormatTest, SignedBumpTexturesReadEveryValue) {
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  ASSERT_EQ(
      d3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, 0, D3DRTYPE_TEXTURE, D3DFMT_V8U8),
      D3D_OK);
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(device_->CreateTexture(256, 256, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
            D3D_OK);
  IDirect3DSurface8* rt = nullptr;
  target->GetSurfaceLevel(0, &rt);
  IDirect3DSurface8* readback = nullptr;
  ASSERT_EQ(device_->CreateImageSurface(256, 256, D3DFMT_A8R8G8B8, &readback), D3D_OK);
  IDirect3DSurface8* old = nullptr;
  device_->GetRenderTarget(&old);
  ASSERT_EQ(device_->SetRenderTarget(rt, nullptr), D3D_OK);
  IDirect3DTexture8* t = nullptr;
  ASSERT_EQ(device_->CreateTexture(256, 256, 1, 0, D3DFMT_V8U8, D3DPOOL_MANAGED, &t), D3D_OK);
  D3DSURFACE_DESC desc{};
  t->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_V8U8);
  D3DLOCKED_RECT lr{};
  ASSERT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  // 256 texels of two bytes need 512 bytes; a smaller pitch would make the rows written below
  // overlap.
  ASSERT_GE(lr.Pitch, 512);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      BYTE* texel = static_cast<BYTE*>(lr.pBits) + y * lr.Pitch + 2 * x;
      texel[0] = BYTE(x);  // u
      texel[1] = BYTE(y);  // v
    }
  t->UnlockRect(0);
  // Shader constants are stored in the token stream as raw float bits, so the value is copied
  // bitwise, not converted.
  auto bits = [](float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
  };
  const DWORD half = bits(0.5f);
  // The four halves fill the constant that mad uses as both factor and addend. This moves -1..1
  // into 0..1, since the target cannot store negative values.
  const DWORD tokens[] = {
      D3DPS_VERSION(1, 4), D3DSIO_DEF,  0xA00F0000u, half,       half,        half,        half,
      D3DSIO_TEX,          0x800F0000u, 0xB0E40000u, D3DSIO_MAD, 0x800F0000u, 0x80E40000u, 0xA0E40000u,
      0xA0E40000u,         D3DPS_END()};
  DWORD shader = 0;
  ASSERT_EQ(device_->CreatePixelShader(tokens, &shader), D3D_OK);
  device_->SetPixelShader(shader);
  device_->SetTexture(0, t);
  DrawQuad(-0.5f, -0.5f, 255.5f, 255.5f, 0xffffffff);
  device_->SetPixelShader(0);
  device_->SetTexture(0, nullptr);
  ASSERT_EQ(device_->CopyRects(rt, nullptr, 0, readback, nullptr), D3D_OK);
  ASSERT_EQ(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // The byte is taken as signed. 0x80 is -128, clamped to -1, and gives 0, the same as 0x81; 0
  // gives 127.5, rounded to 128; 0x7f gives 255.
  auto colour = [](int byte) {
    const float s = std::max(-1.f, float(int8_t(byte)) / 127.f);
    return int(std::lround((s * 0.5f + 0.5f) * 255.f));
  };
  int bad = 0;
  for (int v = 0; v < 65536 && bad < 5; ++v) {
    const DWORD got = reinterpret_cast<DWORD*>(static_cast<BYTE*>(lr.pBits) + (v >> 8) * lr.Pitch)[v & 255];
    const int want[4] = {255, colour(v & 255), colour(v >> 8), 255};  // a, r, g, b
    for (int c = 0; c < 4; ++c) {
      const int have = int((got >> (24 - 8 * c)) & 255);
      // One step of slack is allowed because results such as 127.5 may round either way. The break
      // counts a bad texel once, however many channels differ.
      if (std::abs(have - want[c]) > 1) {
        ++bad;
        ADD_FAILURE() << "u " << (v & 255) << " v " << (v >> 8) << ": " << std::hex << got;
        break;
      }
    }
  }
  readback->UnlockRect();
  device_->DeletePixelShader(shader);
  t->Release();
  device_->SetRenderTarget(old, nullptr);
  old->Release();
  rt->Release();
  readback->Release();
  target->Release();
}

TEST_F(FormatTest, SixteenBitTargetsRoundWhenNarrowing) {
  IDirect3DSurface8* rt = nullptr;
  ASSERT_EQ(device_->CreateRenderTarget(16, 16, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, FALSE, &rt), D3D_OK);
  IDirect3DSurface8* copy = nullptr;
  ASSERT_EQ(device_->CreateImageSurface(16, 16, D3DFMT_R5G6B5, &copy), D3D_OK);
  IDirect3DSurface8* old = nullptr;
  device_->GetRenderTarget(&old);
  ASSERT_EQ(device_->SetRenderTarget(rt, nullptr), D3D_OK);
  for (DWORD c : {0xff000000u, 0xffffffffu, 0xff7f7f7fu, 0xff808080u, 0xff0408fcu, 0xff3c1e9au}) {
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.f, 0), D3D_OK);
    ASSERT_EQ(device_->CopyRects(rt, nullptr, 0, copy, nullptr), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Clear fills the whole target with one colour, so the first pixel is enough. It is read
    // before the unlock, after which the pointer is no longer valid.
    const WORD got = *static_cast<WORD*>(lr.pBits);
    copy->UnlockRect();
    // Adding 127 before the division by 255 rounds to nearest. 0x9a to five bits is (154 * 31 +
    // 127) / 255 = 19; without the 127 it would be 18.
    auto narrow = [](uint32_t v, uint32_t bits) { return (v * ((1u << bits) - 1) + 127) / 255; };
    // 0xff3c1e9a narrows to red 7, green 7 and blue 19, packed as 0x38f3.
    const WORD want = WORD(narrow((c >> 16) & 255, 5) << 11 | narrow((c >> 8) & 255, 6) << 5 | narrow(c & 255, 5));
    EXPECT_EQ(got, want) << std::hex << c;
  }
  device_->SetRenderTarget(old, nullptr);
  old->Release();
  copy->Release();
  rt->Release();
}

TEST_F(FormatTest, UntransformedVerticesAndBuffers) {
  // The field order must match D3DFVF_XYZ | D3DFVF_DIFFUSE, position then colour, and sizeof(Xyz)
  // is the stride in the draws below.
  struct Xyz {
    float x, y, z;
    D3DCOLOR c;
  };
  // With identity transforms, clip space maps to the viewport: (-1, 1) is
  // the top-left corner, (1, -1) the bottom-right.
  const Xyz quad[4] = {
      {-1, 1, 0.5f, 0xff00ff00}, {0, 1, 0.5f, 0xff00ff00}, {-1, 0, 0.5f, 0xff00ff00}, {0, 0, 0.5f, 0xff00ff00}};
  IDirect3DVertexBuffer8* vb = nullptr;
  ASSERT_EQ(device_->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                        D3DPOOL_MANAGED, &vb),
            D3D_OK);
  BYTE* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  memcpy(data, quad, sizeof quad);
  vb->Unlock();
  IDirect3DIndexBuffer8* ib = nullptr;
  ASSERT_EQ(device_->CreateIndexBuffer(6 * sizeof(WORD), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib), D3D_OK);
  // The second triangle is 2, 1, 3 so that it winds the same way as the first and culling treats
  // both alike.
  const WORD indices[6] = {0, 1, 2, 2, 1, 3};
  ASSERT_EQ(ib->Lock(0, 0, &data, 0), D3D_OK);
  memcpy(data, indices, sizeof indices);
  ib->Unlock();
  device_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  device_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
  device_->SetVertexShader(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  Clear(0xff000000);
  ASSERT_EQ(device_->SetStreamSource(0, vb, sizeof(Xyz)), D3D_OK);
  ASSERT_EQ(device_->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  auto p = ReadTarget();
  ASSERT_FALSE(p.empty());
  EXPECT_EQ(Pixel(p, 0, 0), 0x00ff00u);
  // Clip position (0, 0) lands at 32 on the 64-pixel target. Pixel 31 is the last one inside;
  // pixel 32 has its centre on the right and bottom edges, which the fill rule leaves out.
  EXPECT_EQ(Pixel(p, 31, 31), 0x00ff00u);
  EXPECT_EQ(Pixel(p, 32, 32), 0u);
  // Indexed from user memory: the same quad moved to the right half.
  Xyz right[4];
  for (int i = 0; i < 4; ++i) {
    right[i] = quad[i];
    // Adding 1 moves x from -1..0 to 0..1, so column 40 is covered and column 10 stays black.
    right[i].x += 1.f;
    right[i].c = 0xffff0000;
  }
  Clear(0xff000000);
  ASSERT_EQ(
      device_->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, right, sizeof(Xyz)),
      D3D_OK);
  p = ReadTarget();
  EXPECT_EQ(Pixel(p, 40, 10), 0xff0000u);
  EXPECT_EQ(Pixel(p, 10, 10), 0u);
  // DrawIndexedPrimitiveUP leaves stream 0 and the indices unset, so both are bound again before
  // drawing from the buffers.
  ASSERT_EQ(device_->SetStreamSource(0, vb, sizeof(Xyz)), D3D_OK);
  ASSERT_EQ(device_->SetIndices(ib, 0), D3D_OK);
  Clear(0xff000000);
  ASSERT_EQ(device_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 4, 0, 2), D3D_OK);
  p = ReadTarget();
  // Green on the left shows that the vertices came from the buffer and not from the red copy in
  // user memory.
  EXPECT_EQ(Pixel(p, 10, 10), 0x00ff00u);
  device_->SetStreamSource(0, nullptr, 0);
  device_->SetIndices(nullptr, 0);
  vb->Release();
  ib->Release();
}

}  // namespace
