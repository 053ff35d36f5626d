// The software device's test controls that tests elsewhere rely on: adapter
// settings, failing creation, fault injection, the call log and live counts.
#include "d3d8_test.h"

#include <windows.h>

namespace {

using d3d8ctl::ObjectKind;

// Each control is set through d3d8ctl and then observed through the Direct3D 8 API or read back
// from d3d8ctl itself. The controls belong to no object, so the D3D8Test fixture resets them
// around each test when TESSEL_TEST_CONTROLS is on. Adapter and capability overrides are set here
// before Direct3DCreate8 is called. A test has to release the IDirect3D8 it creates, because the
// fixture's TearDown expects a live count of zero.
TEST_F(D3D8Test, DesktopAndModeListFollowTheControls) {
  d3d8ctl::SetDesktopMode(800, 600, D3DFMT_R5G6B5, 75);
  d3d8ctl::SetAdapterModes({{800, 600, 75, D3DFMT_R5G6B5}});
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(mode.Width, 800u);
  EXPECT_EQ(mode.RefreshRate, 75u);
  EXPECT_EQ(mode.Format, D3DFMT_R5G6B5);
  EXPECT_EQ(d3d->GetAdapterModeCount(0), 1u);
  d3d->Release();
}

TEST_F(D3D8Test, DefaultModesIncludeSmallFullScreenSizes) {
  auto modes = d3d8ctl::DefaultAdapterModes();
  bool has640 = false;
  // && binds tighter than |=, so one 640 by 480 entry anywhere in the list keeps has640 true.
  for (const auto& m : modes) has640 |= m.Width == 640 && m.Height == 480;
  EXPECT_TRUE(has640);
}

TEST_F(D3D8Test, CreateCanBeMadeToFail) {
  d3d8ctl::SetCreateFails(true);
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
  d3d8ctl::SetCreateFails(false);
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  d3d->Release();
}

TEST_F(D3D8Test, LiveObjectsCountTheDirect3DObject) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  EXPECT_EQ(d3d8ctl::LiveObjects(ObjectKind::Direct3D), 1);
  EXPECT_EQ(d3d8ctl::LiveObjects(), 1);
  // The object has two references for a moment, yet the live count stays 1, because it counts
  // objects and not references.
  d3d->AddRef();
  d3d->Release();
  EXPECT_EQ(d3d8ctl::LiveObjects(), 1);
  EXPECT_EQ(d3d->Release(), 0u);
  EXPECT_EQ(d3d8ctl::LiveObjects(), 0);
}

TEST_F(D3D8Test, CapabilityOverridesReachGetDeviceCaps) {
  d3d8ctl::SetMaxTextureSize(256, 128);
  d3d8ctl::SetPow2Textures(true, true);
  d3d8ctl::SetAlphaCmpCaps(D3DPCMPCAPS_ALWAYS);
  d3d8ctl::SetTextureFilterCaps(D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT);
  d3d8ctl::SetPixelShaderVersion(D3DPS_VERSION(1, 1));
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DCAPS8 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.MaxTextureWidth, 256u);
  EXPECT_EQ(caps.MaxTextureHeight, 128u);
  // The mask drops all other texture flags, so the check holds only when both of these are set.
  EXPECT_EQ(caps.TextureCaps & (D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL),
            DWORD(D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL));
  EXPECT_EQ(caps.AlphaCmpCaps, DWORD(D3DPCMPCAPS_ALWAYS));
  EXPECT_EQ(caps.TextureFilterCaps, DWORD(D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MAGFPOINT));
  EXPECT_EQ(caps.PixelShaderVersion, DWORD(D3DPS_VERSION(1, 1)));
  d3d->Release();
  d3d8ctl::ResetAll();
  EXPECT_EQ(d3d8ctl::DefaultCaps().MaxTextureWidth, 16384u);
}

TEST_F(D3D8Test, FaultHitsTheNthCallOnly) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  // The count is 1-based and starts here: the first call succeeds, the second gets the error and
  // the third works again.
  d3d8ctl::FailCall("IDirect3D8::GetAdapterDisplayMode", 2, D3DERR_NOTAVAILABLE);
  D3DDISPLAYMODE mode{};
  EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  d3d->Release();
  // The creation at the top of the test came before this line, so 1 means the next call.
  // Direct3DCreate8 returns a pointer, so E_FAIL shows up as null.
  d3d8ctl::FailCall("Direct3DCreate8", 1, E_FAIL);
  EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
}

TEST_F(D3D8Test, CallLogRecordsMethodsAndArguments) {
  IDirect3D8* d3d = Direct3DCreate8(D3D_SDK_VERSION);
  ASSERT_NE(d3d, nullptr);
  D3DDISPLAYMODE mode{};
  d3d->GetAdapterDisplayMode(0, &mode);  // before the log is on
  d3d8ctl::EnableCallLog(true);
  d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8);
  d3d->GetAdapterModeCount(0);
  // Switching the log off keeps its entries. The next call goes unrecorded, which leaves two
  // entries and one GetAdapterModeCount.
  d3d8ctl::EnableCallLog(false);
  d3d->GetAdapterModeCount(0);
  auto log = d3d8ctl::CallLog();
  ASSERT_EQ(log.size(), 2u);
  // Formats are logged by name but other enums as numbers: D3DDEVTYPE_HAL is 1 and
  // D3DRTYPE_TEXTURE is 3.
  EXPECT_EQ(log[0].Text(), "IDirect3D8::CheckDeviceFormat(0, 1, D3DFMT_X8R8G8B8, 0, 3, D3DFMT_A8R8G8B8)");
  EXPECT_EQ(log[1].method, "IDirect3D8::GetAdapterModeCount");
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3D8::GetAdapterModeCount"), 1u);
  d3d8ctl::ClearCallLog();
  EXPECT_TRUE(d3d8ctl::CallLog().empty());
  d3d->Release();
}

}  // namespace
