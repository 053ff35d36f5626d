// The screen surface against whichever Direct3D 8 runtime the build has:
// the object, device creation on attach, resizes, hand-over, display modes,
// the frame cycle and device callbacks.
#include <climits>
#include <algorithm>
#include <string>
#include <vector>

#include "support/screen_fixture.h"

namespace {

using testing_support::ReadBackBuffer;

// ---- the object ----

TEST_F(ScreenTest, NewInstanceTakesTheDisplayDepthAndRowPitch) {
  EXPECT_EQ(screen->mWidth, kWidth);
  EXPECT_EQ(screen->mHeight, kHeight);
  EXPECT_EQ(screen->mPitch, kWidth * 4);  // the prototype's 32 bits
  cSurfaceImplementation* small = NewScreen(10, 2);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->mPitch, 40);
  EXPECT_EQ(small->GetDriverType(), 13);
  EXPECT_EQ(NewScreen(-1, 5), nullptr);
}

TEST_F(ScreenTest, SmallOperationsAnswerTheirConstants) {
  screen->SetOrigin(-1, 2);
  EXPECT_EQ(screen->GetOrigin(), 0x2FFFFu);
  EXPECT_EQ(screen->SetPresentInterval(1), 0);
  EXPECT_EQ(screen->IsAccelerated(), 1);
  EXPECT_EQ(screen->HasPalette(), 0);
  EXPECT_EQ(screen->BlitMasked(nullptr, 0, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(screen->CanDrawLine(), 1);
  EXPECT_EQ(screen->CanBlitFromBitmap(), 1);
  EXPECT_EQ(screen->CanStretchFromBitmap(), 1);
  EXPECT_EQ(screen->GetRenderSurface(), screen);
  EXPECT_EQ(screen->SetDepth(16), 1);
  EXPECT_EQ(screen->mDepth, 32);
}

// The record is nine 32-bit fields in the product; on 64-bit Linux its
// pointer fields are wider. Either way nothing is written past the capacity
// the host gives, even one byte short of the record.
const int kInfoSize = static_cast<int>(sizeof(TesselDriverInfo));

TEST_F(ScreenTest, DriverInfoWithoutAndWithADevice) {
  for (DWORD capacity : {static_cast<DWORD>(35), static_cast<DWORD>(kInfoSize - 1)}) {
    unsigned char bytes[sizeof(TesselDriverInfo) + 8];
    memset(bytes, 0xAB, sizeof bytes);
    TesselDriverInfo* record = reinterpret_cast<TesselDriverInfo*>(bytes);
    record->size = capacity;
    EXPECT_EQ(screen->GetDriverInfo(record), kInfoSize) << capacity;
    EXPECT_EQ(record->size, capacity);
    for (size_t i = sizeof(DWORD); i < sizeof bytes; ++i) ASSERT_EQ(bytes[i], 0xAB) << capacity << ": byte " << i;
  }
  EXPECT_EQ(screen->GetDriverInfo(nullptr), kInfoSize);

  TesselDriverInfo info;
  info = Info(screen);
  EXPECT_EQ(info.size, static_cast<DWORD>(kInfoSize));
  EXPECT_EQ(info.version, 8u);
  EXPECT_NE(info.direct3d, nullptr);  // made by the first screen of this thread
  EXPECT_EQ(info.device, nullptr);
  EXPECT_EQ(info.texture, nullptr);
  EXPECT_EQ(info.reserved, 0u);
  EXPECT_EQ(info.maxTextureWidth, 1024u);
  EXPECT_EQ(info.maxTextureHeight, 1024u);

  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  info = Info(screen);
  ASSERT_NE(info.device, nullptr);
  EXPECT_GE(info.maxTextureWidth, 1024u);
  EXPECT_GE(info.maxTextureHeight, 1024u);
  D3DCAPS8 caps;
  static_cast<IDirect3DDevice8*>(info.device)->GetDeviceCaps(&caps);
  EXPECT_EQ(info.pixelShaderVersion, caps.PixelShaderVersion);
}

// ---- attaching ----

TEST_F(ScreenTest, AFrameClearsEndsAndFlips) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  EXPECT_EQ(screen->BeginRendering(1, RGB(0x99, 0x66, 0x33)), 1);
  EXPECT_EQ(screen->EndRendering(), 0);
  testing_support::Pixels frame = ReadBackBuffer(Device(screen));
  ASSERT_EQ(frame.width, static_cast<UINT>(kWidth));
  ASSERT_EQ(frame.height, static_cast<UINT>(kHeight));
  for (UINT y : {0u, frame.height / 2, frame.height - 1})
    for (UINT x : {0u, frame.width / 2, frame.width - 1})
      EXPECT_EQ(frame.At(x, y) & 0xFFFFFF, 0x996633u) << x << "," << y;
  EXPECT_EQ(screen->Flip(), 0);
}

TEST_F(ScreenTest, AttachingTwiceKeepsTheDevice) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  IDirect3DDevice8* first = Device(screen);
  EXPECT_EQ(screen->AttachWindow(window), 1);
  EXPECT_EQ(Device(screen), first);
  EXPECT_EQ(screen->AttachWindow(nullptr), 0);
}

TEST_F(ScreenTest, AResizedWindowGetsANewBackBuffer) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  SetWindowPos(window, HWND_TOP, 0, 0, 200, 100, SWP_NOMOVE | SWP_NOZORDER);
  screen->CheckWindowSize();
  D3DSURFACE_DESC desc = BackBufferDesc(Device(screen));
  EXPECT_EQ(desc.Width, 200u);
  EXPECT_EQ(desc.Height, 100u);

  SetWindowPos(window, HWND_TOP, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(screen->AttachWindow(window), 1);
  desc = BackBufferDesc(Device(screen));
  EXPECT_EQ(desc.Width, 120u);
  EXPECT_EQ(desc.Height, 90u);
}

TEST_F(ScreenTest, ASecondScreenOnTheSameWindowTakesTheDeviceOver) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  IDirect3DDevice8* device = Device(screen);
  cSurfaceImplementation* second = NewScreen();
  ASSERT_EQ(second->AttachWindow(window), 1);
  EXPECT_EQ(Device(second), device);
  EXPECT_EQ(Device(screen), nullptr);
  // The first screen no longer drives the window: attaching it again makes
  // it take the device back.
  EXPECT_EQ(screen->AttachWindow(window), 1);
  EXPECT_EQ(Device(screen), device);
  EXPECT_EQ(Device(second), nullptr);
}

TEST_F(ScreenTest, TakingOverReleasesWhatTheScreenDroveBefore) {
  HWND other = NewWindow(kWidth, kHeight);
  cSurfaceImplementation* second = NewScreen();
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  ASSERT_NO_FATAL_FAILURE(Attach(second, other));
  IDirect3DDevice8* firstDevice = Device(screen);
  IDirect3DDevice8* ownDevice = Device(second);
  ownDevice->AddRef();  // the test's own, so the answers below count the screen's
  ASSERT_EQ(second->AttachWindow(window), 1);
  EXPECT_EQ(Device(second), firstDevice);
  // second's own device is gone: the test's reference was the last.
  EXPECT_EQ(ownDevice->Release(), 0u);
  EXPECT_EQ(screen->AttachWindow(other), 1);
  EXPECT_NE(Device(screen), nullptr);
}

// A device callback of the screen that takes over may destroy the screen it
// takes from (the host called nothing on that one): the take-over then finds
// nobody driving the window and makes a device of its own.
cSurfaceImplementation* gDoomedScreen = nullptr;
std::vector<cSurfaceImplementation*>* gDoomedList = nullptr;
void WINAPI DestroyDoomedScreen(DWORD_PTR, DWORD_PTR) {
  if (gDoomedScreen == nullptr) return;
  gDoomedList->erase(std::find(gDoomedList->begin(), gDoomedList->end(), gDoomedScreen));
  gDoomedScreen->Delete();
  gDoomedScreen = nullptr;
}

TEST_F(ScreenTest, ATakeOverSurvivesACallbackThatDestroysTheOtherScreen) {
  HWND other = NewWindow(kWidth, kHeight);
  cSurfaceImplementation* second = NewScreen();
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  ASSERT_NO_FATAL_FAILURE(Attach(second, other));
  gDoomedScreen = screen;
  gDoomedList = &screens;
  second->AddDeviceCallback(&DestroyDoomedScreen, 0, 0);
  EXPECT_EQ(second->AttachWindow(window), 1);
  EXPECT_EQ(gDoomedScreen, nullptr);
  screen = nullptr;
  second->MakeCurrent();
  ASSERT_NE(Device(second), nullptr);
  second->BeginRendering(1, RGB(0x10, 0x80, 0x40));
  second->EndRendering();
  testing_support::Pixels frame = ReadBackBuffer(Device(second));
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(3, 3) & 0xFFFFFF, 0x108040u);
  gDoomedList = nullptr;
}

TEST_F(ScreenTest, DestructionReleasesTheScreensOwnDeviceReferenceOnce) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  IDirect3DDevice8* device = Device(screen);
  IDirect3DTexture8* texture = nullptr;
  ASSERT_EQ(device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
  screens.erase(std::find(screens.begin(), screens.end(), screen));
  screen->Delete();
  // Only the texture's reference is left: the device lives until it goes.
  EXPECT_EQ(device->AddRef(), 2u);
  EXPECT_EQ(device->Release(), 1u);
  EXPECT_EQ(texture->Release(), 0u);
}

// ---- window sizes and full screen ----

// A window whose size cannot be read is taken as unchanged: no rebuild, no
// callbacks.
int gCallbackCount = 0;
void WINAPI CountCallback(DWORD_PTR, DWORD_PTR) { ++gCallbackCount; }

TEST_F(ScreenTest, AWindowThatCannotBeReadCountsAsUnchanged) {
  HWND doomed = NewWindow(kWidth, kHeight);
  ASSERT_NO_FATAL_FAILURE(Attach(screen, doomed));
  gCallbackCount = 0;
  screen->AddDeviceCallback(&CountCallback, 0, 0);
  ASSERT_TRUE(DestroyWindow(doomed));
  screen->CheckWindowSize();
  screen->CheckWindowSize();
  EXPECT_EQ(gCallbackCount, 0);
  EXPECT_NE(Device(screen), nullptr);
}

// A size no adapter mode has cannot be switched to: the window keeps its
// style and place, the device stays windowed and working, and later flips
// fire no callbacks.
TEST_F(ScreenTest, AFailedSwitchToFullScreenPutsEverythingBack) {
  const struct { int width, height; } sizes[] = {{1366, 767}, {0, 0}};
  HWND frame = NewWindow(kWidth, kHeight, WS_POPUP | WS_VISIBLE);
  ASSERT_NO_FATAL_FAILURE(Attach(screen, frame));
  const LONG style = GetWindowLongA(frame, GWL_STYLE);
  RECT before;
  ASSERT_TRUE(GetWindowRect(frame, &before));
  gCallbackCount = 0;
  screen->AddDeviceCallback(&CountCallback, 0, 0);
  for (const auto& size : sizes) {
    EXPECT_EQ(screen->SetFullScreen(frame, size.width, size.height, 0), 0) << size.width;
    EXPECT_EQ(GetWindowLongA(frame, GWL_STYLE), style);
    RECT after;
    ASSERT_TRUE(GetWindowRect(frame, &after));
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.bottom, before.bottom);
    ASSERT_NE(Device(screen), nullptr);
    D3DSURFACE_DESC back = BackBufferDesc(Device(screen));
    EXPECT_EQ(back.Width, static_cast<UINT>(kWidth));
    EXPECT_EQ(back.Height, static_cast<UINT>(kHeight));
    const int fired = gCallbackCount;
    screen->BeginRendering(1, RGB(0x30, 0x60, 0x90));
    screen->EndRendering();
    testing_support::Pixels drawn = ReadBackBuffer(Device(screen));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.At(kWidth / 2, kHeight / 2) & 0xFFFFFF, 0x306090u);
    EXPECT_EQ(screen->Flip(), 0);
    EXPECT_EQ(screen->Flip(), 0);
    EXPECT_EQ(gCallbackCount, fired);
    EXPECT_NE(screen->SetWindowed(frame), 0);  // not in full screen: nothing to undo
  }
}

TEST_F(ScreenTest, AFailedSwitchFromAChildWindowShowsItAgain) {
  HWND frame = NewWindow(400, 300, WS_POPUP | WS_VISIBLE);
  HWND child = NewWindow(320, 240, WS_CHILD | WS_VISIBLE, frame);
  ASSERT_NO_FATAL_FAILURE(Attach(screen, child));
  const LONG frameStyle = GetWindowLongA(frame, GWL_STYLE);
  EXPECT_EQ(screen->SetFullScreen(child, 1366, 767, 0), 0);
  EXPECT_EQ(GetWindowLongA(frame, GWL_STYLE), frameStyle);
  EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(frame, &rect));
  EXPECT_EQ(rect.right - rect.left, 400);
  EXPECT_EQ(rect.bottom - rect.top, 300);
  ASSERT_NE(Device(screen), nullptr);
  D3DSURFACE_DESC back = BackBufferDesc(Device(screen));
  EXPECT_EQ(back.Width, 320u);
  EXPECT_EQ(back.Height, 240u);
  EXPECT_EQ(screen->Flip(), 0);
}

// The thread's current screen, not the one asked, is the one whose device
// follows the switch, both ways. Full screen at the desktop's own size, the
// one size Wine offers.
TEST_F(ScreenTest, FullScreenSwitchesRebuildTheThreadsCurrentScreen) {
  IDirect3D8* direct3d = static_cast<IDirect3D8*>(Info(screen).direct3d);
  ASSERT_NE(direct3d, nullptr);
  D3DDISPLAYMODE desktop;
  ASSERT_EQ(direct3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &desktop), D3D_OK);
  HWND frame = NewWindow(400, 300, WS_POPUP | WS_VISIBLE);
  HWND child = NewWindow(320, 240, WS_CHILD | WS_VISIBLE, frame);
  ASSERT_NO_FATAL_FAILURE(Attach(screen, child));
  cSurfaceImplementation* asked = NewScreen();
  ASSERT_EQ(asked->SetFullScreen(child, static_cast<int>(desktop.Width), static_cast<int>(desktop.Height), 0), 1);
  EXPECT_EQ(Device(asked), nullptr);
  ASSERT_NE(Device(screen), nullptr);
  D3DSURFACE_DESC back = BackBufferDesc(Device(screen));
  EXPECT_EQ(back.Width, desktop.Width);
  EXPECT_EQ(back.Height, desktop.Height);
  // The current screen received the full-screen state.
  EXPECT_EQ(screen->SetFullScreen(child, static_cast<int>(desktop.Width), static_cast<int>(desktop.Height), 0), 0);

  ASSERT_NE(asked->SetWindowed(child), 0);
  EXPECT_EQ(Device(asked), nullptr);
  back = BackBufferDesc(Device(screen));
  EXPECT_EQ(back.Width, 320u);
  EXPECT_EQ(back.Height, 240u);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(frame, &rect));
  EXPECT_EQ(rect.right - rect.left, 400);
  EXPECT_EQ(rect.bottom - rect.top, 300);
  EXPECT_TRUE(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE);
}

// Only another screen surface's settings are copied; anything else (here a
// host surface whose bytes would read as a full-screen state) and the screen
// itself change nothing.
struct NotAScreen : cSurfaceImplementation {
  NotAScreen() { memset(tail, 0x01, sizeof tail); }
  unsigned char tail[1024];
};

TEST_F(ScreenTest, DisplaySettingsAreCopiedOnlyFromAnotherScreen) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  NotAScreen host;
  screen->CopyDisplaySettings(&host);
  screen->CopyDisplaySettings(Prototype(kTesselRenderTextureSurface));
  screen->CopyDisplaySettings(screen);
  screen->CopyDisplaySettings(nullptr);
  // Still windowed: leaving full screen has nothing to do and answers 1.
  EXPECT_EQ(screen->SetWindowed(window), 1);
  D3DSURFACE_DESC back = BackBufferDesc(Device(screen));
  EXPECT_EQ(back.Width, static_cast<UINT>(kWidth));
}

// ---- display modes ----

struct ModeLog {
  std::vector<std::string> modes;
  int stopAfter = -1;
};

int WINAPI CollectMode(const TesselDisplayMode* mode, DWORD_PTR user) {
  ModeLog* log = reinterpret_cast<ModeLog*>(user);
  log->modes.push_back(std::to_string(mode->width) + "x" + std::to_string(mode->height) + "x" +
                       std::to_string(mode->bits));
  return log->stopAfter < 0 || static_cast<int>(log->modes.size()) < log->stopAfter;
}

int BitsOf(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_R8G8B8: return 24;
    case D3DFMT_R5G6B5: return 16;
    case D3DFMT_X1R5G5B5: return 15;
    default: return 32;
  }
}

TEST_F(ScreenTest, DisplayModesAreReportedThreeTimesInAdapterOrder) {
  IDirect3D8* direct3d = static_cast<IDirect3D8*>(Info(screen).direct3d);
  ASSERT_NE(direct3d, nullptr);
  std::vector<std::string> adapter;
  for (UINT i = 0; i < direct3d->GetAdapterModeCount(D3DADAPTER_DEFAULT); ++i) {
    D3DDISPLAYMODE mode;
    ASSERT_EQ(direct3d->EnumAdapterModes(D3DADAPTER_DEFAULT, i, &mode), D3D_OK);
    adapter.push_back(std::to_string(mode.Width) + "x" + std::to_string(mode.Height) + "x" +
                      std::to_string(BitsOf(mode.Format)));
  }
  ASSERT_FALSE(adapter.empty());
  std::vector<std::string> expected;
  for (int pass = 0; pass < 3; ++pass) expected.insert(expected.end(), adapter.begin(), adapter.end());

  ModeLog all;
  screen->EnumDisplayModes(&CollectMode, reinterpret_cast<DWORD_PTR>(&all));
  EXPECT_EQ(all.modes, expected);

  ModeLog first;
  first.stopAfter = 1;
  screen->EnumDisplayModes(&CollectMode, reinterpret_cast<DWORD_PTR>(&first));
  EXPECT_EQ(first.modes.size(), 1u);
}

// ---- the frame cycle ----

TEST_F(ScreenTest, OnlyTheOutermostBeginClearsAndOnlyTheOutermostEndEnds) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  EXPECT_EQ(screen->BeginRendering(1, RGB(255, 0, 0)), 1);
  EXPECT_EQ(screen->BeginRendering(1, RGB(0, 0, 255)), 2);
  EXPECT_EQ(screen->Flip(), 0);  // inside a frame: nothing is presented
  EXPECT_EQ(screen->EndRendering(), 1);
  EXPECT_EQ(screen->EndRendering(), 0);
  EXPECT_EQ(screen->EndRendering(), 0);
  testing_support::Pixels frame = ReadBackBuffer(Device(screen));
  ASSERT_FALSE(frame.empty());
  EXPECT_EQ(frame.At(5, 5) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(ScreenTest, WithoutADeviceTheFrameStillBalances) {
  EXPECT_EQ(screen->BeginRendering(1, 0), 1);
  EXPECT_EQ(screen->BeginRendering(0, 0), 2);
  EXPECT_EQ(screen->EndRendering(), 1);
  EXPECT_EQ(screen->EndRendering(), 0);
  EXPECT_EQ(screen->Flip(), 0);
  EXPECT_EQ(screen->GetScanLine(), -1);
  EXPECT_EQ(screen->WaitForVBlank(), 0);
  EXPECT_EQ(screen->ResetDevice(), 0);  // no window to make a device for
}

// Both runtimes simulate a moving beam: the line is one of the monitor's
// lines or the blank's 32000, and a wait reaches the blank. The blank lasts
// under a millisecond and a wait gives up after about two frames, so on a
// loaded machine a wait may miss it: each is given three tries.
TEST_F(ScreenTest, ScanLineAndVerticalBlankFollowTheBeam) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  D3DDISPLAYMODE mode;
  ASSERT_EQ(Device(screen)->GetDisplayMode(&mode), D3D_OK);
  for (int i = 0; i < 5; ++i) {
    int line = screen->GetScanLine();
    EXPECT_TRUE(line == 32000 || (line >= 0 && line < static_cast<int>(mode.Height))) << line;
    int reached = 0;
    for (int attempt = 0; attempt < 3 && reached != 1; ++attempt) reached = screen->WaitForVBlank();
    EXPECT_EQ(reached, 1);
  }
}

// ---- device callbacks ----

struct CallbackLog {
  std::vector<std::string> calls;
};
CallbackLog* gCallbacks = nullptr;

void WINAPI RecordCallback(DWORD_PTR owner, DWORD_PTR value) {
  gCallbacks->calls.push_back(std::to_string(owner) + ":" + std::to_string(value));
}

void WINAPI OtherCallback(DWORD_PTR owner, DWORD_PTR value) { RecordCallback(owner + 100, value); }

class ScreenCallbacks : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    gCallbacks = &log;
  }
  void TearDown() override {
    ScreenTest::TearDown();
    gCallbacks = nullptr;
  }
  CallbackLog log;
};

TEST_F(ScreenCallbacks, FireInOrderBeforeEveryReleaseAndStayRegistered) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  EXPECT_EQ(screen->AddDeviceCallback(&RecordCallback, 1, 10), 10);
  EXPECT_EQ(screen->AddDeviceCallback(&RecordCallback, 2, 20), 20);
  EXPECT_EQ(screen->AddDeviceCallback(&RecordCallback, 1, 10), 10);  // twice: called twice
  screen->ReleaseDeviceResources();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"1:10", "2:20", "1:10"}));
  EXPECT_NE(Device(screen), nullptr);
  EXPECT_EQ(screen->ResetDevice(), 1);
  EXPECT_EQ(log.calls.size(), 6u);
}

TEST_F(ScreenCallbacks, RetargetingAndRemovalByOwner) {
  screen->AddDeviceCallback(&RecordCallback, 1, 10);
  screen->AddDeviceCallback(&OtherCallback, 2, 20);
  screen->AddDeviceCallback(&RecordCallback, 3, 2);
  // A null callback re-targets: every record owned by 2 is now owned by 7.
  EXPECT_EQ(screen->AddDeviceCallback(nullptr, 7, 2), 3);
  screen->ReleaseDeviceResources();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"1:10", "107:20", "3:2"}));

  log.calls.clear();
  screen->RemoveDeviceCallback(nullptr, 7, 0);           // everything owned by 7
  screen->RemoveDeviceCallback(&RecordCallback, 3, 99);  // no exact match: stays
  screen->ReleaseDeviceResources();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"1:10", "3:2"}));

  log.calls.clear();
  screen->RemoveDeviceCallback(&RecordCallback, 3, 2);
  screen->ReleaseDeviceResources();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"1:10"}));
}

// A host object that gives up its resources may unregister itself and
// others from inside its callback, or register new ones.
cSurfaceImplementation* gReentrantScreen = nullptr;

void WINAPI UnregisterOthers(DWORD_PTR owner, DWORD_PTR value) {
  RecordCallback(owner, value);
  gReentrantScreen->RemoveDeviceCallback(nullptr, 2, 0);
  gReentrantScreen->RemoveDeviceCallback(&UnregisterOthers, owner, value);
  gReentrantScreen->AddDeviceCallback(&RecordCallback, 9, 90);
}

TEST_F(ScreenCallbacks, ACallbackMayChangeTheListWhileTheyRun) {
  gReentrantScreen = screen;
  screen->AddDeviceCallback(&RecordCallback, 0, 0);
  screen->AddDeviceCallback(&UnregisterOthers, 1, 10);
  screen->AddDeviceCallback(&RecordCallback, 2, 20);
  screen->AddDeviceCallback(&RecordCallback, 3, 30);
  screen->ReleaseDeviceResources();
  // 2 was removed before its turn; 9 was added during the run.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"0:0", "1:10", "3:30"}));
  log.calls.clear();
  screen->ReleaseDeviceResources();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"0:0", "3:30", "9:90"}));
  gReentrantScreen = nullptr;
}

TEST_F(ScreenCallbacks, MoveWithTheDeviceToTheScreenThatTakesItOver) {
  ASSERT_NO_FATAL_FAILURE(Attach(screen, window));
  screen->AddDeviceCallback(&RecordCallback, 1, 10);
  cSurfaceImplementation* second = NewScreen();
  second->AddDeviceCallback(&RecordCallback, 2, 20);
  ASSERT_EQ(second->AttachWindow(window), 1);
  screen->ReleaseDeviceResources();
  EXPECT_TRUE(log.calls.empty());
  second->ReleaseDeviceResources();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"2:20", "1:10"}));
}

TEST_F(ScreenCallbacks, FireOnceMoreWhenTheScreenGoes) {
  cSurfaceImplementation* second = NewScreen();
  second->AddDeviceCallback(&RecordCallback, 4, 40);
  screens.pop_back();
  second->Delete();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"4:40"}));
}

}  // namespace
