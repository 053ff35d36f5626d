// IDirect3D8 through the public API: creation, reference counting, the
// adapter's modes, capabilities and format checks. Runs in both builds.
#include "d3d8_test.h"

namespace {

// Gives each test a new IDirect3D8 holding a single reference and queries it without creating a
// device. TearDown expects the final Release to return zero, so a test has to give back the
// references it adds. The tests cover the interface's identity, its one adapter with that
// adapter's modes, the device capabilities and the format checks, including answers to an adapter
// index or mode index that is out of range.
class Direct3DTest : public D3D8Test {
 protected:
  void SetUp() override {
    D3D8Test::SetUp();
    d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
  }
  void TearDown() override {
    if (d3d_) {
      EXPECT_EQ(d3d_->Release(), 0u);
    }
    D3D8Test::TearDown();
  }
  IDirect3D8* d3d_ = nullptr;
};

TEST_F(Direct3DTest, ReferenceCountingAndQueryInterface) {
  // The fixture holds the first reference. QueryInterface raises the shared count to 3, so
  // releasing unknown returns 2, and the last line leaves the fixture's 1.
  EXPECT_EQ(d3d_->AddRef(), 2u);
  IUnknown* unknown = nullptr;
  ASSERT_EQ(d3d_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  EXPECT_EQ(unknown->Release(), 2u);
  // An interface the object does not have (an arbitrary identifier).
  const IID unrelated = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};
  // A non-null start value shows that the failed query itself writes null.
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(d3d_->QueryInterface(unrelated, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(d3d_->Release(), 1u);
}

TEST_F(Direct3DTest, OneAdapterWithTheDesktopMode) {
  EXPECT_EQ(d3d_->GetAdapterCount(), 1u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d_->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode), D3D_OK);
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  // The desktop size is matched exactly, so a run on a real runtime needs a 1024 by 768 desktop in
  // 32-bit colour.
  EXPECT_EQ(mode.Width, 1024u);
  EXPECT_EQ(mode.Height, 768u);
  EXPECT_EQ(d3d_->GetAdapterDisplayMode(1, &mode), D3DERR_INVALIDCALL);
}

TEST_F(Direct3DTest, ModesEnumerateUpToTheCount) {
  UINT count = d3d_->GetAdapterModeCount(D3DADAPTER_DEFAULT);
  ASSERT_GE(count, 1u);
  bool desktopListed = false;
  for (UINT i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d_->EnumAdapterModes(0, i, &mode), D3D_OK);
    EXPECT_TRUE(mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_R5G6B5) << mode.Format;
    if (mode.Width == 1024 && mode.Height == 768 && mode.Format == D3DFMT_X8R8G8B8) desktopListed = true;
  }
  EXPECT_TRUE(desktopListed);
  D3DDISPLAYMODE mode{};
  // Valid indices run from 0 to count - 1, so count itself is the first one refused.
  EXPECT_EQ(d3d_->EnumAdapterModes(0, count, &mode), D3DERR_INVALIDCALL);
  // The function returns a plain count and has no error code, so an unknown adapter reads as zero
  // modes.
  EXPECT_EQ(d3d_->GetAdapterModeCount(1), 0u);
}

TEST_F(Direct3DTest, CapabilitiesOfTheHalDevice) {
  D3DCAPS8 caps{};
  ASSERT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_HAL);
  // A clear flag means that texture sizes need not be powers of two.
  EXPECT_EQ(caps.TextureCaps & D3DPTEXTURECAPS_POW2, 0u);
  EXPECT_GE(caps.MaxTextureWidth, 2048u);
  // The low word holds the major version in its high byte and the minor in its low byte, so 0x0104
  // asks for at least 1.4. The mask drops the marker in the high word.
  EXPECT_GE(caps.PixelShaderVersion & 0xffff, 0x0104u);
  // There are eight compare functions with one bit each, so 0xff means that all of them are
  // supported.
  EXPECT_EQ(caps.AlphaCmpCaps & 0xff, 0xffu);
  EXPECT_NE(caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFLINEAR, 0u);
  EXPECT_EQ(d3d_->GetDeviceCaps(0, D3DDEVTYPE_HAL, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Direct3DTest, TextureAndTargetFormats) {
  struct Case {
    D3DFORMAT format;
    DWORD usage;
    D3DRESOURCETYPE type;
    bool expected;
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 0, D3DRTYPE_TEXTURE, true},
      {D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, true},
      {D3DFMT_R5G6B5, 0, D3DRTYPE_TEXTURE, true},
      {D3DFMT_X1R5G5B5, 0, D3DRTYPE_TEXTURE, true},
      {D3DFMT_A1R5G5B5, 0, D3DRTYPE_TEXTURE, true},
      {D3DFMT_A4R4G4B4, 0, D3DRTYPE_TEXTURE, true},
      {D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, true},
      {D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, true},
      {D3DFMT_R5G6B5, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, true},
      {D3DFMT_X1R5G5B5, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, true},
      {D3DFMT_D16, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, true},
      {D3DFMT_UNKNOWN, 0, D3DRTYPE_TEXTURE, false},
  };
  for (const Case& c : cases) {
    // The display format stays X8R8G8B8 for each row. Only success or failure is compared, so a
    // refusal may carry any error code.
    HRESULT hr = d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format);
    EXPECT_EQ(SUCCEEDED(hr), c.expected) << "format " << c.format << " usage " << c.usage;
  }
}

}  // namespace
