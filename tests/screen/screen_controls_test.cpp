// The screen surface on the software runtime, driven through its controls:
// the device's creation and default state, capabilities, desktops, device
// loss, full screen and the depth buffer.
#include <climits>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/screen_fixture.h"
#include "win32_controls.h"

namespace {

using d3d8ctl::Call;

// Picks the render state and texture stage state calls out of a call log and returns their
// argument texts in the order they were made. Both kinds go into one list, so a comparison with it
// checks their order against each other too; other calls are dropped.
std::vector<std::string> StateCalls(const std::vector<Call>& log) {
  std::vector<std::string> states;
  for (const Call& call : log)
    if (call.method == "IDirect3DDevice8::SetRenderState" ||
        call.method == "IDirect3DDevice8::SetTextureStageState")
      states.push_back(call.args);
  return states;
}

class ScreenControls : public ScreenTest {
 protected:
  // The log is switched on and emptied before the attach, so afterwards it holds the calls that
  // created the device and set its states. A fatal assertion ends only the function it stands in,
  // which is why tests call this helper inside ASSERT_NO_FATAL_FAILURE.
  void AttachLogged() {
    d3d8ctl::EnableCallLog(true);
    d3d8ctl::ClearCallLog();
    ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  }
  DWORD RenderState(D3DRENDERSTATETYPE state) {
    // The result code is not looked at. If the read fails and leaves the variable alone, this odd
    // value comes back and does not match the small state values the tests expect; a start value
    // of 0 could pass for a state that is off.
    DWORD value = 0xDEADBEEF;
    Device(screen)->GetRenderState(state, &value);
    return value;
  }
  DWORD StageState(DWORD stage, D3DTEXTURESTAGESTATETYPE state) {
    DWORD value = 0xDEADBEEF;
    Device(screen)->GetTextureStageState(stage, state, &value);
    return value;
  }
};

// ---- creation ----

TEST_F(ScreenControls, AttachingCreatesAWindowedHalDeviceOfTheWindowsSize) {
  ASSERT_NO_FATAL_FAILURE(AttachLogged());
  IDirect3DDevice8* device = Device(screen);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3D8::CreateDevice"), 1u);
  D3DDEVICE_CREATION_PARAMETERS creation;
  ASSERT_EQ(device->GetCreationParameters(&creation), D3D_OK);
  EXPECT_EQ(creation.AdapterOrdinal, 0u);
  EXPECT_EQ(creation.DeviceType, D3DDEVTYPE_HAL);
  EXPECT_EQ(creation.hFocusWindow, window);
  EXPECT_EQ(creation.BehaviorFlags,
            static_cast<DWORD>(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED));
  D3DSURFACE_DESC back = BackBufferDesc(device);
  EXPECT_EQ(back.Width, static_cast<UINT>(kWidth));
  EXPECT_EQ(back.Height, static_cast<UINT>(kHeight));
  EXPECT_EQ(back.Format, D3DFMT_X8R8G8B8);
  IDirect3DSurface8* extra = nullptr;
  // Back buffers are numbered from 0, so asking for number 1 must fail when there is a single one.
  EXPECT_NE(device->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &extra), D3D_OK);  // one back buffer
  IDirect3DSurface8* depth = nullptr;
  // A freshly attached screen has no depth surface; one comes only with EnableDepthBuffer. Should
  // the call succeed after all, the surface carries a reference that has to be given back, or it
  // would outlive the failed check.
  EXPECT_NE(device->GetDepthStencilSurface(&depth), D3D_OK);
  if (depth) depth->Release();

  // Attaching again to the unchanged window touches nothing.
  d3d8ctl::ClearCallLog();
  EXPECT_EQ(screen->AttachWindow(window), 1);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3D8::CreateDevice"), 0u);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 0u);
}

TEST_F(ScreenControls, EveryDefaultStateIsSetInOrder) {
  // Every alpha-compare function (the software device's default), linear
  // filtering without anisotropy.
  d3d8ctl::SetTextureFilterCaps(D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR |
                                D3DPTFILTERCAPS_MIPFLINEAR);
  // The filter capabilities have to be in place before this attach, because the filter states are
  // chosen from them while the device is set up.
  ASSERT_NO_FATAL_FAILURE(AttachLogged());
  // These are the logged argument texts: "state, value" for a render state and "stage, state,
  // value" for a texture stage. Blend factors 5 and 6 are source alpha and inverse source alpha,
  // alpha function 7 is greater-or-equal, and filter 2 is linear. Operation 4 modulates, while
  // operation 1 on stage 1 switches that stage off. Changing a default, or moving it within the
  // sequence, means changing this list as well.
  const std::vector<std::string> expected = {
      "D3DRS_ALPHABLENDENABLE, 1",
      "D3DRS_SRCBLEND, 5",
      "D3DRS_DESTBLEND, 6",
      "D3DRS_BLENDOP, 1",
      "D3DRS_ALPHAREF, 1",
      "D3DRS_ALPHATESTENABLE, 1",
      "D3DRS_ALPHAFUNC, 7",
      "D3DRS_CLIPPING, 1",
      "D3DRS_CLIPPLANEENABLE, 0",
      "D3DRS_COLORWRITEENABLE, 15",
      "D3DRS_CULLMODE, 1",
      "D3DRS_DIFFUSEMATERIALSOURCE, 1",
      "D3DRS_FILLMODE, 3",
      "D3DRS_FOGENABLE, 0",
      "D3DRS_INDEXEDVERTEXBLENDENABLE, 0",
      "D3DRS_LIGHTING, 0",
      "D3DRS_RANGEFOGENABLE, 0",
      "D3DRS_SHADEMODE, 2",
      "D3DRS_SPECULARENABLE, 0",
      "D3DRS_STENCILENABLE, 0",
      "D3DRS_VERTEXBLEND, 0",
      "D3DRS_WRAP0, 0",
      "0, D3DTSS_ALPHAOP, 4",
      "0, D3DTSS_ALPHAARG1, 2",
      "0, D3DTSS_ALPHAARG2, 0",
      "0, D3DTSS_COLORARG1, 2",
      "0, D3DTSS_COLORARG2, 0",
      "0, D3DTSS_COLOROP, 4",
      "0, D3DTSS_TEXCOORDINDEX, 0",
      "0, D3DTSS_TEXTURETRANSFORMFLAGS, 0",
      "1, D3DTSS_ALPHAOP, 1",
      "1, D3DTSS_COLOROP, 1",
      "0, D3DTSS_MAGFILTER, 2",
      "0, D3DTSS_MINFILTER, 2",
      "0, D3DTSS_MIPFILTER, 2",
      "D3DRS_ZENABLE, 0",
      "D3DRS_ZWRITEENABLE, 0",
  };
  std::vector<std::string> states = StateCalls(d3d8ctl::CallLog());
  // The sprite made after the states may set its own; the module's come first.
  ASSERT_GE(states.size(), expected.size());
  // Cuts off whatever was logged after the module's own states. The size check above must come
  // first: resize would fill a shorter list up with empty strings, and the failure would then show
  // blanks instead of the wrong count.
  states.resize(expected.size());
  EXPECT_EQ(states, expected);
}

// One row of the capability table: how to set up the runtime, and one render state and one stage
// state the device must then have. The test reads both states for every row, so a row about only
// one of them fills the other with a default its capability does not change.
struct CapsCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything.
  void (*apply)();
  D3DRENDERSTATETYPE renderState;  // or (D3DRENDERSTATETYPE)0
  DWORD renderValue;
  D3DTEXTURESTAGESTATETYPE stageState;  // or (D3DTEXTURESTAGESTATETYPE)0
  DWORD stageValue;
  DWORD maxTexture;  // expected in the driver information, 0: not checked
};

// A row has room for one render state, so the missing greater-or-equal comparison takes two rows:
// one sees the alpha test turned off, the other sees the function fall back to "always". In the
// size rows a limit of 512 is reported as 1024, while 4096 is reported unchanged. The filter rows
// use the alpha reference of 1 as their filler.
const CapsCase kCapsCases[] = {
    {"SmallTexturesCountAs1024", [] { d3d8ctl::SetMaxTextureSize(512, 512); }, D3DRS_ALPHATESTENABLE, 1,
     D3DTSS_COLOROP, D3DTOP_MODULATE, 1024},
    {"LargeTexturesAreKept", [] { d3d8ctl::SetMaxTextureSize(4096, 4096); }, D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL,
     D3DTSS_COLOROP, D3DTOP_MODULATE, 4096},
    {"NoGreaterEqualTurnsTheAlphaTestOff", [] { d3d8ctl::SetAlphaCmpCaps(D3DPCMPCAPS_ALWAYS | D3DPCMPCAPS_LESS); },
     D3DRS_ALPHATESTENABLE, 0, D3DTSS_COLOROP, D3DTOP_MODULATE, 0},
    {"NoGreaterEqualComparesAlways", [] { d3d8ctl::SetAlphaCmpCaps(D3DPCMPCAPS_ALWAYS); }, D3DRS_ALPHAFUNC,
     D3DCMP_ALWAYS, D3DTSS_COLOROP, D3DTOP_MODULATE, 0},
    {"AnisotropicMagnificationIsPreferred",
     [] {
       // Only magnification is offered as anisotropic here, yet the row looks at the minification
       // filter: that one capability bit is enough to make it anisotropic, even with the linear
       // filters on offer too.
       d3d8ctl::SetTextureFilterCaps(D3DPTFILTERCAPS_MAGFANISOTROPIC | D3DPTFILTERCAPS_MINFLINEAR |
                                     D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MIPFLINEAR);
     },
     D3DRS_ALPHAREF, 1, D3DTSS_MINFILTER, D3DTEXF_ANISOTROPIC, 0},
    {"LinearWithoutAnisotropy",
     [] { d3d8ctl::SetTextureFilterCaps(D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR); },
     D3DRS_ALPHAREF, 1, D3DTSS_MAGFILTER, D3DTEXF_LINEAR, 0},
    {"NoLinearMipFilterFallsBackToPoint",
     [] { d3d8ctl::SetTextureFilterCaps(D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR); },
     D3DRS_ALPHAREF, 1, D3DTSS_MIPFILTER, D3DTEXF_POINT, 0},
};

class ScreenCaps : public ScreenControls, public ::testing::WithParamInterface<CapsCase> {};

// The capabilities are changed first and the screen attached afterwards, since the states under
// test are set during the attach. Both states are then read back from the device itself, not from
// the call log.
TEST_P(ScreenCaps, DeviceStateFollowsTheCapabilities) {
  const CapsCase& c = GetParam();
  c.apply();
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  EXPECT_EQ(RenderState(c.renderState), c.renderValue);
  EXPECT_EQ(StageState(0, c.stageState), c.stageValue);
  if (c.maxTexture) {
    TesselDriverInfo info = Info(screen);
    EXPECT_EQ(info.maxTextureWidth, c.maxTexture);
    EXPECT_EQ(info.maxTextureHeight, c.maxTexture);
  }
}

INSTANTIATE_TEST_SUITE_P(Caps, ScreenCaps, ::testing::ValuesIn(kCapsCases),
                         [](const ::testing::TestParamInfo<CapsCase>& info) {
                           // The row's name becomes the last part of the test's name, so names
                           // must be unique in the table and made of letters, digits and
                           // underscores.
                           return std::string(info.param.name);
                         });

// The depth is taken when the screen is made, so no window or device is needed. The 15-bit format
// counts as 15 and not 16, and the 24-bit format counts as 32.
TEST_F(ScreenControls, NewScreensTakeTheDesktopsDepth) {
  const struct {
    D3DFORMAT format;
    int depth;
  } cases[] = {{D3DFMT_R5G6B5, 16},
               {D3DFMT_X1R5G5B5, 15},
               {D3DFMT_R8G8B8, 32},
               {D3DFMT_X8R8G8B8, 32},
               {D3DFMT_A8R8G8B8, 32}};
  for (const auto& c : cases) {
    d3d8ctl::SetDesktopFormat(c.format);
    cSurfaceImplementation* s = NewScreen();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mDepth, c.depth) << c.format;
  }
  // Makes the next read of the display mode fail. The screen must still be made, with a depth of
  // 32.
  d3d8ctl::FailCall("IDirect3D8::GetAdapterDisplayMode", 1, D3DERR_INVALIDCALL);
  cSurfaceImplementation* s = NewScreen();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mDepth, 32);
}

TEST_F(ScreenControls, ADepthBufferComesWithEnableDepthBuffer) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  // The depth buffer is part of how a device is set up, so an existing device gets one through a
  // reset, after which both depth states must be on.
  screen->EnableDepthBuffer(0);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 1u);
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(Device(screen)->GetDepthStencilSurface(&depth), D3D_OK);
  D3DSURFACE_DESC desc;
  depth->GetDesc(&desc);
  depth->Release();
  EXPECT_EQ(desc.Format, D3DFMT_D16);
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), 1u);

  d3d8ctl::ClearCallLog();
  screen->BeginRendering(1, 0);
  screen->EndRendering();
  bool clearedDepth = false;
  // The last Clear in the log decides the result. The searched text is the tail of its arguments:
  // flags 3 (target 1 plus depth 2), colour 0 as given to BeginRendering, depth 1 and stencil 0. A
  // clear without the depth flag would show 1 in place of the 3.
  for (const Call& call : d3d8ctl::CallLog())
    if (call.method == "IDirect3DDevice8::Clear")
      clearedDepth = call.args.find(", 3, 0, 1, 0") != std::string::npos;
  EXPECT_TRUE(clearedDepth);

  d3d8ctl::ClearCallLog();
  screen->EnableDepthBuffer(0);  // already on: not even a reset
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 0u);
}

TEST_F(ScreenControls, WithoutDirect3DNoScreenIsMade) {
  // Each thread has a Direct3D object of its own, and this thread already holds one, so the
  // failure only shows on a thread that still has to create its object. The switch is turned back
  // before the thread ends, so the tests after this one can create theirs.
  std::thread([&] {
    d3d8ctl::SetCreateFails(true);
    cSurfaceImplementation* s = Prototype(kTesselScreenSurface)->NewInstance(8, 8);
    EXPECT_EQ(s, nullptr);
    d3d8ctl::SetCreateFails(false);
  }).join();
  EXPECT_GE(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Direct3D), 1);  // this thread's own
}

// A rebuild that fails before it reaches the device gives nothing up and
// leaves its depth-buffer flag as the device is: clears keep working.
int gCallbackCount = 0;
// Stands in for a host's release callback but only counts. The counter outlives a test, so a test
// using it sets it to zero first.
void WINAPI CountCallback(DWORD_PTR, DWORD_PTR) { ++gCallbackCount; }

// The window grows to 200 pixels wide, but the display mode cannot be read once. The check must
// then leave the device at its old size, with no reset made and no callback fired, and remember
// that a rebuild is owed. The next Flip carries it out, exactly once.
TEST_F(ScreenControls, ARebuildThatCannotReadTheDisplayModeIsTriedAgainAtTheNextFlip) {
  ASSERT_NO_FATAL_FAILURE(AttachLogged());
  gCallbackCount = 0;
  screen->AddDeviceCallback(&CountCallback, 0, 0);
  SetWindowPos(window, HWND_TOP, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
  d3d8ctl::FailCall("IDirect3D8::GetAdapterDisplayMode", 1, D3DERR_INVALIDCALL);
  d3d8ctl::ClearCallLog();
  screen->CheckWindowSize();
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 0u);
  EXPECT_EQ(gCallbackCount, 0);  // nothing was given up
  EXPECT_EQ(BackBufferDesc(Device(screen)).Width, static_cast<UINT>(kWidth));

  // Flip answers 1 when it attempted a rebuild, whether or not that worked, and 0 when it did not.
  EXPECT_EQ(screen->Flip(), 1);  // the owed rebuild
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 1u);
  EXPECT_EQ(gCallbackCount, 1);
  EXPECT_EQ(BackBufferDesc(Device(screen)).Width, 200u);
  EXPECT_EQ(screen->Flip(), 0);  // nothing owed any more
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 1u);
}

// Clearing with the depth flag fails on a device that has no depth buffer, and the colour is then
// not cleared either. So if the flag stayed on after the failed request, the frame read back here
// would not have the clear colour.
TEST_F(ScreenControls, ADepthBufferThatCannotBeMadeLeavesClearsWorking) {
  ASSERT_NO_FATAL_FAILURE(AttachLogged());
  d3d8ctl::FailCall("IDirect3D8::GetAdapterDisplayMode", 1, D3DERR_INVALIDCALL);
  screen->EnableDepthBuffer(0);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 0u);
  screen->BeginRendering(1, RGB(0x20, 0x40, 0x60));
  screen->EndRendering();
  testing_support::Pixels frame = testing_support::ReadBackBuffer(Device(screen));
  ASSERT_FALSE(frame.empty());
  // RGB() keeps red in the lowest byte, while the back buffer keeps it in the third, so RGB(0x20,
  // 0x40, 0x60) reads back as 0x204060. The mask drops the top byte, which is not part of the
  // colour.
  EXPECT_EQ(frame.At(kWidth / 2, kHeight / 2) & 0xFFFFFF, 0x204060u);

  // Asked again once the device can take it, it comes.
  EXPECT_EQ(screen->Flip(), 1);
  screen->EnableDepthBuffer(0);
  IDirect3DSurface8* depth = nullptr;
  ASSERT_EQ(Device(screen)->GetDepthStencilSurface(&depth), D3D_OK);
  depth->Release();
}

// Our window model: windows of absurd sizes keep ordered rectangles
// (held to what a LONG holds; nothing wraps), a switch to a full screen of
// that size is refused and undone, and rectangles move by plain 32-bit
// additions, wrapping at the ends as the system's do.
TEST_F(ScreenControls, WindowRectanglesAtTheEndsOfInt) {
  // The left edge at 5 plus a width of INT_MAX passes the largest LONG by 5. Plain addition would
  // wrap the right edge to a negative number, to the left of the left edge.
  HWND wide =
      CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 0, INT_MAX, INT_MAX, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(wide, nullptr);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(wide, &rect));
  EXPECT_LE(rect.left, rect.right);
  EXPECT_LE(rect.top, rect.bottom);
  ASSERT_TRUE(GetClientRect(wide, &rect));
  EXPECT_GE(rect.right, 0);
  // Here the sum fits: INT_MIN plus INT_MAX is -1, so the right edge stays to the right of the
  // left one.
  EXPECT_TRUE(SetWindowPos(wide, nullptr, INT_MIN, INT_MIN, INT_MAX, INT_MAX, SWP_NOZORDER));
  ASSERT_TRUE(GetWindowRect(wide, &rect));
  EXPECT_LE(rect.left, rect.right);
  DestroyWindow(wide);

  HWND frame = NewWindow(kWidth, kHeight, WS_POPUP | WS_VISIBLE);
  ASSERT_NO_FATAL_FAILURE(Attach(screen, frame));
  RECT before, after;
  ASSERT_TRUE(GetWindowRect(frame, &before));
  // The refused switch answers 0, and the window must have its earlier width and height again.
  EXPECT_EQ(screen->SetFullScreen(frame, INT_MAX, INT_MAX, 0), 0);
  ASSERT_TRUE(GetWindowRect(frame, &after));
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);

  // Worked through: left is INT_MAX - 1, and adding 5 goes 4 past the end, which wraps to INT_MIN
  // + 3. Top is INT_MIN + 1, and taking 5 away goes 4 below the start, which wraps to INT_MAX - 3.
  RECT edge{INT_MAX - 1, INT_MIN + 1, INT_MAX, INT_MIN + 2};
  ASSERT_TRUE(OffsetRect(&edge, 5, -5));
  EXPECT_EQ(edge.left, INT_MIN + 3);
  EXPECT_EQ(edge.right, INT_MIN + 4);
  EXPECT_EQ(edge.top, INT_MAX - 3);
  EXPECT_EQ(edge.bottom, INT_MAX - 2);
}

// ---- device loss ----

TEST_F(ScreenControls, ALostDeviceIsAskedAgainAtEveryFlipUntilItCanBeReset) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  IDirect3DDevice8* device = Device(screen);
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  d3d8ctl::LoseDevice(device);
  EXPECT_EQ(screen->Flip(), 0);
  EXPECT_EQ(screen->Flip(), 0);
  // One question to the device per flip, and no reset while it is still lost, because a reset
  // cannot succeed before the device reports that it may be reset.
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::TestCooperativeLevel"), 2u);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 0u);

  d3d8ctl::MakeDeviceResettable(device);
  EXPECT_EQ(screen->Flip(), 1);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 1u);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(screen->Flip(), 0);
}

TEST_F(ScreenControls, AResetRefusedForALiveDefaultPoolObjectStaysPending) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  IDirect3DDevice8* device = Device(screen);
  IDirect3DTexture8* held = nullptr;
  // Direct3D refuses a reset while a default-pool object is alive. This texture is made directly
  // on the device, with no callback registered to release it, so it blocks the reset until the
  // test lets go of it.
  ASSERT_EQ(device->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &held), D3D_OK);
  d3d8ctl::LoseDevice(device);
  d3d8ctl::MakeDeviceResettable(device);
  EXPECT_EQ(screen->Flip(), 1);  // it tried, and failed
  EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);

  held->Release();
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  // Same window, same size: only the pending reset makes this rebuild.
  EXPECT_EQ(screen->AttachWindow(window), 1);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 1u);
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  d3d8ctl::ClearCallLog();
  EXPECT_EQ(screen->AttachWindow(window), 1);
  EXPECT_EQ(d3d8ctl::CountCalls("IDirect3DDevice8::Reset"), 0u);
}

// A window grown past any back buffer the device can hold has its rebuild
// refused; once it is back to a size that fits, the next check rebuilds the
// device, and frames are drawn and presented again.
TEST_F(ScreenControls, ARebuildRefusedForAHugeWindowIsTriedAgainAtTheNextCheck) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  IDirect3DDevice8* device = Device(screen);
  // At 4 bytes a pixel one row would take 4294967300 bytes, which is 4 once cut to 32 bits, so a
  // size computed in 32 bits would look tiny instead of impossible.
  SetWindowPos(window, HWND_TOP, 0, 0, (1 << 30) + 1, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  screen->CheckWindowSize();
  EXPECT_NE(device->TestCooperativeLevel(), D3D_OK);  // the reset was refused
  SetWindowPos(window, HWND_TOP, 0, 0, kWidth, kHeight, SWP_NOMOVE | SWP_NOZORDER);
  // The window is back at the size the device had before the refusal, so comparing sizes with the
  // last good back buffer would find no difference. The refused reset itself has to be remembered
  // for this check to rebuild.
  screen->CheckWindowSize();
  EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(BackBufferDesc(device).Width, static_cast<UINT>(kWidth));
  screen->BeginRendering(1, RGB(0x20, 0x40, 0x60));
  screen->EndRendering();
  testing_support::Pixels frame = testing_support::ReadBackBuffer(device);
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(kWidth / 2, kHeight / 2) & 0xFFFFFF, 0x204060u);
  EXPECT_EQ(screen->Flip(), 0);  // presented
}

int gCallbacksBeforeReset = 0;
void WINAPI CountBeforeReset(DWORD_PTR, DWORD_PTR) {
  // Counts a call only while the log shows no reset, so a callback fired too late adds nothing.
  // This needs the call log switched on, and cleared of earlier resets, before the device is lost.
  if (d3d8ctl::CountCalls("IDirect3DDevice8::Reset") == 0) ++gCallbacksBeforeReset;
}

TEST_F(ScreenControls, CallbacksFireBeforeTheReset) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  gCallbacksBeforeReset = 0;
  screen->AddDeviceCallback(&CountBeforeReset, 1, 1);
  // The same function with the same two values is registered twice on purpose: both registrations
  // are kept, and both must fire, giving a count of 2.
  screen->AddDeviceCallback(&CountBeforeReset, 1, 1);
  d3d8ctl::EnableCallLog(true);
  d3d8ctl::ClearCallLog();
  d3d8ctl::LoseDevice(Device(screen));
  d3d8ctl::MakeDeviceResettable(Device(screen));
  EXPECT_EQ(screen->Flip(), 1);
  EXPECT_EQ(gCallbacksBeforeReset, 2);
}

TEST_F(ScreenControls, TakingOverLeavesOneDevice) {
  HWND other = NewWindow(kWidth, kHeight);
  cSurfaceImplementation* second = NewScreen();
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  ASSERT_NO_FATAL_FAILURE(Attach(second, other));
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Device), 2);
  // The second screen leaves its own window for the one the first screen is attached to. Two
  // devices must become one, so neither the first screen's device nor a leftover of the move may
  // stay alive beside it.
  ASSERT_EQ(second->AttachWindow(window), 1);
  EXPECT_EQ(d3d8ctl::LiveObjects(d3d8ctl::ObjectKind::Device), 1);
}

// ---- the beam ----

TEST_F(ScreenControls, ScanLineReadsTheBeam) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  // The frozen status is the blank flag followed by the line. Outside the blank the line comes
  // back as it is, inside it the answer is 32000 whatever the line, and a failed read gives -1.
  d3d8ctl::FreezeRasterStatus(true, FALSE, 700);
  EXPECT_EQ(screen->GetScanLine(), 700);
  d3d8ctl::FreezeRasterStatus(true, TRUE, 0);
  EXPECT_EQ(screen->GetScanLine(), 32000);
  d3d8ctl::FailCall("IDirect3DDevice8::GetRasterStatus", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(screen->GetScanLine(), -1);
}

// A runtime whose beam never moves must not hold the game: each wait gives
// up after about two frames and the answer is 0.
TEST_F(ScreenControls, WaitForVBlankGivesUpOnABeamThatNeverMoves) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  // The lines cover a beam near the top, one far down, and 0xFFFFFFFF, which turns into -1 when
  // taken as a signed number.
  for (UINT line : {10u, 700u, 0xFFFFFFFFu}) {
    d3d8ctl::FreezeRasterStatus(true, FALSE, line);  // never reaches the blank
    EXPECT_EQ(screen->WaitForVBlank(), 0) << line;
  }
  // The wait first lets a blank in progress pass, so that it answers at the start of a new one.
  // With a blank that does not end, it is this first part that has to give up.
  d3d8ctl::FreezeRasterStatus(true, TRUE, 0);  // a blank that never ends
  EXPECT_EQ(screen->WaitForVBlank(), 0);
  d3d8ctl::FreezeRasterStatus(false);
  // With the beam moving again the wait succeeds, so the waits given up before have left nothing
  // behind.
  EXPECT_EQ(screen->WaitForVBlank(), 1);
}

TEST_F(ScreenControls, WaitForVBlankAnswersZeroWhenTheBeamCannotBeRead) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  d3d8ctl::FreezeRasterStatus(true, FALSE, 10);
  // The first read (skipping a blank in progress) may fail; the next must not.
  d3d8ctl::FailCall("IDirect3DDevice8::GetRasterStatus", 2, D3DERR_INVALIDCALL);
  EXPECT_EQ(screen->WaitForVBlank(), 0);
  // Removes the failure set above, so that the count for the next one starts afresh.
  d3d8ctl::ClearFaults();
  d3d8ctl::FreezeRasterStatus(true, TRUE, 0);
  d3d8ctl::FailCall("IDirect3DDevice8::GetRasterStatus", 1, D3DERR_INVALIDCALL);
  EXPECT_EQ(screen->WaitForVBlank(), 1);  // the skip ends on the failed read; then the blank is seen
}

// At 144 Hz two frames are 14 ms, less than one Sleep(1) on a Windows timer
// of 15.6 ms: the wait is bounded at 40 ms at least, so two such sleeps
// still see the blank.
int gCoarseSleeps = 0;
// Ignores the time asked for and always takes 15.6 ms, then starts the blank at the end of the
// second call. By then 31.2 ms have passed: more than two frames at 144 Hz, but less than the 40
// ms bound.
void CoarseSleep(DWORD) {
  std::this_thread::sleep_for(std::chrono::microseconds(15600));
  if (++gCoarseSleeps == 2) d3d8ctl::FreezeRasterStatus(true, TRUE, 0);
}

// Installs the hook for one scope and removes it on the way out, even when an assertion leaves the
// test early. Left in place, it would slow the sleeps of later tests and could freeze their beam.
struct SleepHook {
  explicit SleepHook(Win32SleepHook hook) { Win32SetSleepHook(hook); }
  ~SleepHook() { Win32SetSleepHook(nullptr); }
};

TEST_F(ScreenControls, WaitForVBlankOutlastsACoarseSleepAtHighRefreshRates) {
  d3d8ctl::SetDesktopMode(1024, 768, D3DFMT_X8R8G8B8, 144);
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  D3DDISPLAYMODE mode;
  ASSERT_EQ(Device(screen)->GetDisplayMode(&mode), D3D_OK);
  ASSERT_EQ(mode.RefreshRate, 144u);
  d3d8ctl::FreezeRasterStatus(true, FALSE, 10);  // the upper half: the wait sleeps
  gCoarseSleeps = 0;
  {
    SleepHook coarse(&CoarseSleep);
    EXPECT_EQ(screen->WaitForVBlank(), 1);
  }
  // Exactly two sleeps: the wait neither gave up after the first nor went on sleeping once the
  // blank had begun.
  EXPECT_EQ(gCoarseSleeps, 2);
  // The bound still holds at that rate.
  d3d8ctl::FreezeRasterStatus(true, FALSE, 700);
  // The hook is gone and the beam stands outside the blank again, so the wait must run into its
  // limit and answer 0.
  EXPECT_EQ(screen->WaitForVBlank(), 0);
}

// ---- full screen ----

TEST_F(ScreenControls, FullScreenFromAChildWindowAndBack) {
  // The screen is attached to a child window, but it is the top-level frame around it that has to
  // fill the display. The frame gets a borderless style and the child is hidden; going back must
  // restore the style, place and size of the frame and show the child again.
  const DWORD frameStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
  HWND frame =
      CreateWindowExA(0, "STATIC", "frame", frameStyle, 10, 20, 800, 600, nullptr, nullptr, nullptr, nullptr);
  windows.push_back(frame);
  HWND child = NewWindow(320, 240, WS_CHILD | WS_VISIBLE, frame);
  ASSERT_NO_FATAL_FAILURE(Attach(screen, child));

  ASSERT_EQ(screen->SetFullScreen(child, 640, 480, 0), 1);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(frame, GWL_STYLE)),
            static_cast<DWORD>(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE));
  RECT rect;
  GetWindowRect(frame, &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 640);
  EXPECT_EQ(rect.bottom, 480);
  EXPECT_FALSE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);
  // The device is asked for again after the switch instead of being kept from before, so the
  // checks hold whether it was reset or replaced.
  IDirect3DDevice8* device = Device(screen);
  ASSERT_NE(device, nullptr);
  D3DSURFACE_DESC back = BackBufferDesc(device);
  EXPECT_EQ(back.Width, 640u);
  EXPECT_EQ(back.Height, 480u);
  EXPECT_EQ(back.Format, D3DFMT_A8R8G8B8);
  IDirect3DSurface8* second = nullptr;
  ASSERT_EQ(device->GetBackBuffer(1, D3DBACKBUFFER_TYPE_MONO, &second), D3D_OK);  // two back buffers
  second->Release();

  EXPECT_EQ(screen->SetFullScreen(child, 640, 480, 0), 0);  // already there

  ASSERT_NE(screen->SetWindowed(child), 0);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(frame, GWL_STYLE)), frameStyle);
  GetWindowRect(frame, &rect);
  EXPECT_EQ(rect.left, 10);
  EXPECT_EQ(rect.top, 20);
  // The restored frame runs from 10 to 10 + 800 = 810 across and from 20 to 20 + 600 = 620 down,
  // the rectangle it was created with.
  EXPECT_EQ(rect.right, 810);
  EXPECT_EQ(rect.bottom, 620);
  EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);
  back = BackBufferDesc(Device(screen));
  // The windowed back buffer follows the child's 320 x 240 again, not the 800 x 600 of the frame
  // around it.
  EXPECT_EQ(back.Width, 320u);
  EXPECT_EQ(back.Height, 240u);
  EXPECT_NE(screen->SetWindowed(child), 0);  // not in full screen: nothing to do
}

}  // namespace
