// Texture requirements and creation: sizes the device accepts, the nearest
// format it can use, and the documented answers to bad arguments.
#include "d3dx8_fixture.h"

namespace d3dx8_test {
namespace {

// Checks the sizes, level counts, formats and error codes that D3DXCheckTextureRequirements and
// D3DXCreateTexture give back on a live device. The fixture reads the device caps before each test
// body, and the expectations are worked out from those caps and from CheckDeviceFormat, so the
// same tests hold on devices with different limits. Parameterised fixtures derived from it run one
// case per level count or format. Where TESSEL_TEST_CONTROLS is set, further tests impose
// power-of-two limits or a failing CreateTexture through the d3d8ctl controls.
class TextureTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the caps call would go on with a device that may not exist.
    if (HasFatalFailure()) return;
    ASSERT_EQ(device_->GetDeviceCaps(&caps_), D3D_OK);
  }

  // Support is judged against the current display mode's format, because CheckDeviceFormat answers
  // for a pairing of adapter format and texture format. A usage of 0 asks about a plain texture;
  // D3DUSAGE_RENDERTARGET asks the stricter question.
  bool Supported(D3DFORMAT format, DWORD usage = 0) {
    D3DDISPLAYMODE mode;
    device_->GetDisplayMode(&mode);
    return SUCCEEDED(
        d3d_->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, usage, D3DRTYPE_TEXTURE, format));
  }

  // Reads caps_, so it means something only once SetUp has filled it.
  bool Pow2() const { return (caps_.TextureCaps & D3DPTEXTURECAPS_POW2) != 0; }

  D3DCAPS8 caps_;
};

TEST_F(TextureTest, SizesTheDeviceAcceptsAreKept) {
  // A power-of-two device would turn 100 x 37 into 128 x 64, and the sizes could not come back
  // unchanged.
  if (Pow2()) GTEST_SKIP() << "this device wants powers of two";
  UINT w = 100, h = 37, levels = 1;
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  // Size, level count and format are passed by pointer and serve as both request and answer, so
  // the checks below read the same variables.
  ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, &format, D3DPOOL_MANAGED), D3D_OK);
  EXPECT_EQ(w, 100u);
  EXPECT_EQ(h, 37u);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(format, D3DFMT_A8R8G8B8);
}

TEST_F(TextureTest, SizesAreClampedToTheMaximum) {
  UINT w = caps_.MaxTextureWidth + 1000, h = 4, levels = 1;
  ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
  EXPECT_EQ(w, caps_.MaxTextureWidth);
  // The height is held to a range, not to an exact value: it may grow from 4 but must neither
  // shrink nor pass the maximum.
  EXPECT_LE(h, caps_.MaxTextureHeight);
  EXPECT_GE(h, 4u);
}

struct LevelCase {
  UINT asked, expected;
};

class TextureLevelTest : public TextureTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(TextureLevelTest, MipLevelsAreCountedFromTheSize) {
  // 64 x 16 has a full chain of 7 levels: 64, 32, 16, 8, 4, 2, 1.
  UINT w = 64, h = 16, levels = GetParam().asked;
  ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, &levels, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
  // A device without mipmapped textures gets one level whatever was asked, so a request for 3 is
  // then expected to come back as 1.
  UINT expected = (caps_.TextureCaps & D3DPTEXTURECAPS_MIPMAP) ? GetParam().expected : 1;
  EXPECT_EQ(levels, expected);
}

// Both 0 and D3DX_DEFAULT ask for the full chain, 1, 3 and 7 fit and are kept, and 30 is cut to
// the 7 levels that 64 x 16 has.
INSTANTIATE_TEST_SUITE_P(Counts, TextureLevelTest,
                         ::testing::Values(LevelCase{0, 7}, LevelCase{D3DX_DEFAULT, 7}, LevelCase{1, 1},
                                           LevelCase{3, 3}, LevelCase{7, 7}, LevelCase{30, 7}));

struct FormatCase {
  // Becomes the suffix of the generated test name, so it must be unique in the list and hold only
  // letters, digits and underscores.
  const char* name;
  D3DFORMAT asked;
  // Acceptable answers, nearest first: the answer must be the first of them
  // that the device supports.
  std::vector<D3DFORMAT> nearest;
};

class TextureFormatTest : public TextureTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(TextureFormatTest, NearestSupportedFormatIsChosen) {
  const FormatCase& c = GetParam();
  D3DFORMAT expected = D3DFMT_UNKNOWN;
  // The order of the list decides. For R8G8B8 on a device that lacks it, the first entry is passed
  // over and X8R8G8B8 becomes the expected answer.
  for (D3DFORMAT f : c.nearest)
    if (Supported(f)) {
      expected = f;
      break;
    }
  ASSERT_NE(expected, D3DFMT_UNKNOWN) << "the device supports none of the answers";
  D3DFORMAT format = c.asked;
  UINT w = 16, h = 16;
  ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, nullptr, 0, &format, D3DPOOL_MANAGED), D3D_OK);
  EXPECT_EQ(format, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, TextureFormatTest,
    ::testing::Values(FormatCase{"A8R8G8B8", D3DFMT_A8R8G8B8, {D3DFMT_A8R8G8B8}},
                      FormatCase{"unknown_means_A8R8G8B8", D3DFMT_UNKNOWN, {D3DFMT_A8R8G8B8}},
                      // 24-bit colour keeps its widths and gains nothing it did not ask for.
                      FormatCase{"R8G8B8", D3DFMT_R8G8B8, {D3DFMT_R8G8B8, D3DFMT_X8R8G8B8}},
                      FormatCase{"X4R4G4B4", D3DFMT_X4R4G4B4, {D3DFMT_X4R4G4B4, D3DFMT_X1R5G5B5, D3DFMT_R5G6B5}},
                      // Alpha is never dropped; of the formats with alpha the nearest widths win.
                      FormatCase{"A8R3G3B2", D3DFMT_A8R3G3B2, {D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}},
                      FormatCase{"A8", D3DFMT_A8, {D3DFMT_A8, D3DFMT_A8R8G8B8}},
                      FormatCase{"L8", D3DFMT_L8, {D3DFMT_L8, D3DFMT_A8L8, D3DFMT_X8R8G8B8}}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

TEST_F(TextureTest, RenderTargetUsageAsksForRenderTargetFormats) {
  D3DFORMAT expected = Supported(D3DFMT_A4R4G4B4, D3DUSAGE_RENDERTARGET) ? D3DFMT_A4R4G4B4 : D3DFMT_A8R8G8B8;
  // When A4R4G4B4 cannot be a render target the expectation falls back to A8R8G8B8 unchecked, so
  // this confirms that the fallback itself is usable.
  ASSERT_TRUE(Supported(expected, D3DUSAGE_RENDERTARGET));
  D3DFORMAT format = D3DFMT_A4R4G4B4;
  ASSERT_EQ(D3DXCheckTextureRequirements(device_, nullptr, nullptr, nullptr, D3DUSAGE_RENDERTARGET, &format,
                                         D3DPOOL_DEFAULT),
            D3D_OK);
  EXPECT_EQ(format, expected);
}

TEST_F(TextureTest, NullOutputsAreAllowedAndDefaultsApply) {
  EXPECT_EQ(D3DXCheckTextureRequirements(device_, nullptr, nullptr, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
  // D3DX_DEFAULT becomes 256 and 0 becomes 1. Both are powers of two, so the expectations need no
  // separate case for Pow2 devices.
  UINT w = D3DX_DEFAULT, h = 0;
  ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
  EXPECT_EQ(w, 256u);
  EXPECT_EQ(h, 1u);
}

TEST_F(TextureTest, BadArguments) {
  UINT w = 16, h = 16;
  D3DFORMAT format = D3DFMT_A8R8G8B8;
  EXPECT_EQ(D3DXCheckTextureRequirements(nullptr, &w, &h, nullptr, 0, &format, D3DPOOL_MANAGED),
            D3DERR_INVALIDCALL);
  // A format the library does not know and the device does not support has
  // no nearest neighbour; the caller's values are left alone.
  format = D3DFORMAT(0x7A7A7A7A);
  EXPECT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, nullptr, 0, &format, D3DPOOL_MANAGED),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(format, D3DFORMAT(0x7A7A7A7A));

  // A non-null marker that is never dereferenced: finding null afterwards proves that the failing
  // call wrote to the output and did not merely leave it alone.
  IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
  EXPECT_EQ(D3DXCreateTexture(nullptr, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(D3DXCreateTexture(device_, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr),
            D3DERR_INVALIDCALL);
  // The earlier failure set the pointer to null, so the marker is put back before the next check.
  texture = reinterpret_cast<IDirect3DTexture8*>(1);
  EXPECT_EQ(D3DXCreateTexture(device_, 16, 16, 1, 0, D3DFORMAT(0x7A7A7A7A), D3DPOOL_MANAGED, &texture),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(texture, nullptr);
}

TEST_F(TextureTest, CreateTextureAppliesTheRequirements) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(D3DXCreateTexture(device_, 40, 24, 0, 0, D3DFMT_R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  Keep(texture);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Format, Supported(D3DFMT_R8G8B8) ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8);
  // With power-of-two sizes 40 rounds up to 64 and 24 to 32; otherwise both are kept.
  EXPECT_EQ(desc.Width, Pow2() ? 64u : 40u);
  EXPECT_EQ(desc.Height, Pow2() ? 32u : 24u);
  EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
  if (caps_.TextureCaps & D3DPTEXTURECAPS_MIPMAP) {
    // The larger side sets the chain: 64, 32, 16, 8, 4, 2, 1 makes 7 levels, while 40, 20, 10, 5,
    // 2, 1 makes 6, each step halving and rounding down.
    EXPECT_EQ(texture->GetLevelCount(), Pow2() ? 7u : 6u);
  }
}

TEST_F(TextureTest, CreateTextureInEveryPool) {
  const D3DPOOL pools[] = {D3DPOOL_DEFAULT, D3DPOOL_MANAGED, D3DPOOL_SYSTEMMEM};
  for (D3DPOOL pool : pools) {
    IDirect3DTexture8* texture = nullptr;
    ASSERT_EQ(D3DXCreateTexture(device_, 32, 32, 1, 0, D3DFMT_A8R8G8B8, pool, &texture), D3D_OK) << pool;
    D3DSURFACE_DESC desc;
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Pool, pool);
    // Release returns the references left, so 0 shows that the caller held the sole one.
    EXPECT_EQ(texture->Release(), 0u);
  }
  // Render targets can live only in the default pool, so this case stays out of the loop over
  // pools.
  IDirect3DTexture8* target = nullptr;
  ASSERT_EQ(
      D3DXCreateTexture(device_, 32, 32, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target),
      D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(target->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Usage, DWORD(D3DUSAGE_RENDERTARGET));
  EXPECT_EQ(target->Release(), 0u);
}

#if TESSEL_TEST_CONTROLS

// The software runtime's controls stand in for hardware with the old limits.
class TexturePow2Test_LinuxOnly : public TextureTest {
 protected:
  // These limits must be in force before SetUp reads the caps, since Pow2 looks at that stored
  // copy.
  void PrepareRuntime() override {
    d3d8ctl::SetPow2Textures(true);
    // A maximum width of 1000 is deliberately not a power of two, which separates clamping to the
    // limit from clamping to the largest power of two below it.
    d3d8ctl::SetMaxTextureSize(1000, 256);
  }
};

struct Pow2Case {
  UINT w, h, expectW, expectH;
};

TEST_F(TexturePow2Test_LinuxOnly, SizesRoundUpToPowersOfTwoWithinTheMaximum) {
  ASSERT_TRUE(Pow2());
  // A width of 1000 is within the limit, yet rounding up would give 1024, so 512 is expected. A
  // height of 300 would round to 512 and is held at 256.
  const Pow2Case cases[] = {
      {100, 37, 128, 64},
      {64, 64, 64, 64},
      {1, 1, 1, 1},
      {129, 3, 256, 4},
      // Above the maximum: the largest power of two the device takes.
      {2000, 300, 512, 256},
      {1000, 256, 512, 256},
  };
  for (const Pow2Case& c : cases) {
    // The call overwrites its arguments, so copies keep the asked size for the failure messages.
    UINT w = c.w, h = c.h;
    ASSERT_EQ(D3DXCheckTextureRequirements(device_, &w, &h, nullptr, 0, nullptr, D3DPOOL_MANAGED), D3D_OK);
    EXPECT_EQ(w, c.expectW) << c.w << " x " << c.h;
    EXPECT_EQ(h, c.expectH) << c.w << " x " << c.h;
  }
}

TEST_F(TexturePow2Test_LinuxOnly, CreateTextureMakesThePaddedSize) {
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(D3DXCreateTexture(device_, 100, 37, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(texture->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 128u);
  EXPECT_EQ(desc.Height, 64u);
  EXPECT_EQ(texture->Release(), 0u);
}

TEST_F(TextureTest, FailedCreationHandsOutNothing_LinuxOnly) {
  // The arguments are valid, so the error can come only from the device call; it must reach the
  // caller unchanged, with the output pointer cleared.
  d3d8ctl::FailCall("IDirect3DDevice8::CreateTexture", 1, E_OUTOFMEMORY);
  IDirect3DTexture8* texture = reinterpret_cast<IDirect3DTexture8*>(1);
  EXPECT_EQ(D3DXCreateTexture(device_, 16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), E_OUTOFMEMORY);
  EXPECT_EQ(texture, nullptr);
}

#endif

}  // namespace
}  // namespace d3dx8_test
