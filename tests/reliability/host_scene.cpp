/*
 * Plays a host program's life with the surfaces as a table of steps, each returning 1 for success,
 * 0 for failure or kSkipped when an object it needs is missing. HostScene owns the window,
 * surfaces, font and shader that the steps share, so the steps depend on their order: an object
 * must be made, filled and drawn into before a later step reads it. StartSequence comes first,
 * then RecordCell before each step that draws a screen cell. The pixels of those cells are
 * collected at the next Present, while readback steps store theirs at once. DrawsCleanFrame
 * finally checks that the same scene can still draw a correct frame.
 */
#include "reliability/host_scene.h"

#include <d3d8.h>
#include <string.h>

#include "d3d8_controls.h"
#include "testkit/module_fixture.h"
#include "tessel/loader.h"
#include "tessel/memory.h"

namespace reliability {

namespace {

// Pattern pixels have blue 0x40, so this colour with blue 255 cannot occur in the pattern and
// marks just the pixels meant to be transparent.
const COLORREF kMagenta = RGB(255, 0, 255);
// Blue 48 differs from the pattern's blue 64, so no pattern pixel equals the background.
const COLORREF kClearColor = RGB(0, 0, 48);

// The sweep expects exactly 1 from each step of the clean run, so calls that answer with a
// pointer, a count or another code are brought to 1 or 0 here.
int Ok(bool b) { return b ? 1 : 0; }

// Cells run ten to a row, each 16 pixels square by the 256-pixel signatures the sweep expects.
// Cell 23 has column 3 and row 2, so it starts at (48, 32).
int CellX(int cell) { return (cell % 10) * HostScene::kCell; }
int CellY(int cell) { return (cell / 10) * HostScene::kCell; }

// ---- the steps, each one operation (or one frame boundary) ----

int LoadManaged(HostScene& s) { return s.managed->LoadFromBitmap(s.bitmap32); }
// The unmanaged surface can be null because ReleaseDefaultPool deletes it and RestoreObjects may
// fail to make it again. The managed texture needs no such test: the scene makes it before the
// fault is armed and keeps it until the destructor.
int LoadUnmanaged(HostScene& s) { return s.unmanaged ? s.unmanaged->LoadFromBitmap(s.bitmap16) : kSkipped; }

// A failed creation answers 0 here and leaves the pointer null. The later steps that use the
// render texture then answer kSkipped, which the sweep accepts from the struck step onwards.
int NewRenderTexture(HostScene& s) {
  s.renderTexture = Prototype(kTesselRenderTextureSurface)->NewInstance(32, 32);
  return Ok(s.renderTexture != nullptr);
}

int BeginRenderTexture(HostScene& s) {
  return s.renderTexture ? s.renderTexture->BeginRendering(1, RGB(0, 0, 255)) : kSkipped;
}

// Passes when the screen hands out a target other than itself, which needs the render texture's
// BeginRendering to be in effect, so this must stay between that step and EndRenderTexture.
int ActiveTarget(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  cSurfaceImplementation* target = s.screen->GetActiveTarget();
  if (target == nullptr) return 0;
  // With the render texture's begin failed the screen itself answers.
  const bool wrapper = target != s.screen;
  // The wrapper is this step's to release. The screen must be left alone, since the scene still
  // uses it and deletes it in the destructor.
  if (wrapper) target->Delete();
  return Ok(wrapper);
}

int BlitIntoRenderTexture(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  return s.managed->Blit(s.renderTexture, 0, 0, 0, 0, 16, 16, 1, 0, 0, 0);
}

// Fills the top right quarter, next to the top left one drawn by BlitIntoRenderTexture. The source
// starts at (4, 4), so the two quarters hold different pixels.
int BitmapIntoRenderTexture(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  return s.renderTexture->BlitFromBitmap(s.bitmap32, 16, 0, 4, 4, 16, 16, 0, 0, 0, 0);
}

// EndRendering answers 0 for success, the opposite of BeginRendering, so 1 - 0 gives the expected
// 1 and an answer of 1 becomes 0.
int EndRenderTexture(HostScene& s) { return s.renderTexture ? 1 - s.renderTexture->EndRendering() : kSkipped; }

int BeginFrame(HostScene& s) { return s.BeginFrame(); }
int EndFrame(HostScene& s) { return s.EndFrame(); }
int Present(HostScene& s) { return s.Present(); }

int BlitCopy(HostScene& s) { return s.managed->Blit(s.screen, CellX(0), CellY(0), 0, 0, 16, 16, 0, 0, 0, 0); }
int BlitTransparent(HostScene& s) {
  return s.unmanaged ? s.unmanaged->Blit(s.screen, CellX(1), CellY(1), 0, 0, 16, 16, 1, 0, 0, 0) : kSkipped;
}
int BlitSemiTransparent(HostScene& s) {
  return s.managed->Blit(s.screen, CellX(2), CellY(2), 2, 2, 16, 16, 1, 1, 64, 0);
}
// The 8 by 8 source has to cover a 16 by 16 cell, so tiling repeats it twice in each direction.
int StretchTiled(HostScene& s) {
  return s.managed->Stretch(s.screen, CellX(3), CellY(3), 16, 16, 0, 0, 8, 8, 1, 0, 0, 0x20);
}
int StretchScaled(HostScene& s) {
  return s.managed->Stretch(s.screen, CellX(4), CellY(4), 16, 16, 4, 4, 8, 8, 1, 9, 0, 0);
}
int BlitFromBitmap(HostScene& s) {
  return s.screen->BlitFromBitmap(s.bitmap32, CellX(5), CellY(5), 8, 8, 16, 16, 0, 0, 0, 0);
}
int StretchFromBitmap(HostScene& s) {
  return s.screen->StretchFromBitmap(s.bitmap16, CellX(6), CellY(6), 16, 16, 0, 0, 8, 8, 1, 0, 0, 0);
}
int BlitEx(HostScene& s) {
  // The hot spot is the middle of the 16 by 16 source and is placed at the middle of the cell, so
  // the quarter turn stays inside the cell and leaves its neighbours' pixels alone.
  POINT hot{8, 8};
  return s.managed->BlitEx(s.screen, CellX(7) + 8.0f, CellY(7) + 8.0f, 1.0f, 1.0f, 0, 0, 16, 16, &hot, 90.0f, 1, 0,
                           0, 0);
}
int BlitExFromBitmap(HostScene& s) {
  // With scale -1 in x the image mirrors about the hot spot. As that lies in the middle, the
  // result still covers this same cell.
  POINT hot{8, 8};
  return s.screen->BlitExFromBitmap(s.bitmap32, CellX(8) + 8.0f, CellY(8) + 8.0f, -1.0f, 1.0f, 0, 0, 16, 16, &hot,
                                    0.0f, 0, 0, 0, 0);
}
int BlitRenderTexture(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  // Source column 8 straddles both earlier draws: the left half of the cell comes from the managed
  // texture's columns 8 to 15, the right half from the bitmap's columns 4 to 11. One cell thus
  // shows a loss of either.
  return s.renderTexture->Blit(s.screen, CellX(9), CellY(9), 8, 0, 16, 16, 1, 0, 0, 0);
}
// Drawing into the render texture inside the screen's frame, then drawing
// what it holds.
int BlitIntoRenderTextureInFrame(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  // Row 16 is the lower half, which the earlier steps left free. Cell 10 and the 16-bit readback
  // both take their pixels from here.
  return s.managed->Blit(s.renderTexture, 0, 16, 0, 0, 16, 16, 0, 0, 0, 0);
}
int BlitRenderTextureAgain(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  return s.renderTexture->Blit(s.screen, CellX(10), CellY(10), 0, 16, 16, 16, 0, 0, 0, 0);
}
int ReadBack32(HostScene& s) {
  // The memory surface is recorded even when the blit fails. That does no harm to the comparison,
  // because the sweep compares signatures only for steps that answered 1.
  int result = s.managed->Blit(s.memory32, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0);
  s.RecordMemory(s.currentStep, s.memory32);
  return result;
}
int ReadBack16(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  int result = s.renderTexture->Blit(s.memory16, 0, 0, 0, 16, 16, 16, 0, 0, 0, 0);
  s.RecordMemory(s.currentStep, s.memory16);
  return result;
}
// Copies cell 0 while the frame is still open, so BlitCopy must have run earlier in the same
// frame. BlitCopiedFrame then shows the copy in cell 11.
int CopyBackBuffer(HostScene& s) {
  return s.screen->Blit(s.copyTarget, 0, 0, CellX(0), CellY(0), 16, 16, 0, 0, 0, 0);
}
int BlitCopiedFrame(HostScene& s) {
  return s.copyTarget->Blit(s.screen, CellX(11), CellY(11), 0, 0, 16, 16, 1, 0, 0, 0);
}
int SetFullScreen(HostScene& s) { return s.screen->SetFullScreen(s.window, 640, 480, 0); }
// Runs before RestoreObjects, so it relies on the managed texture's contents outliving the switch
// to full screen. The unmanaged surface cannot be used here, as a release callback during the
// switch deletes it.
int BlitInFullScreen(HostScene& s) {
  return s.managed->Blit(s.screen, CellX(12), CellY(12), 0, 0, 16, 16, 1, 0, 0, 0);
}
int SetWindowed(HostScene& s) { return Ok(s.screen->SetWindowed(s.window) != 0); }
int RestoreObjects(HostScene& s) { return s.RestoreObjects(); }

// Attaches a second screen to the window the first one still holds. The second screen stays alive
// after TakeBack and goes in the destructor; if it cannot be made, the steps that draw on it
// answer kSkipped.
int TakeOver(HostScene& s) {
  s.second = Prototype(kTesselScreenSurface)->NewInstance(HostScene::kWidth, HostScene::kHeight);
  if (s.second == nullptr) return 0;
  int result = s.second->AttachWindow(s.window);
  s.second->MakeCurrent();
  return result;
}
int BeginSecondFrame(HostScene& s) {
  if (!s.second) return kSkipped;
  return Ok(s.second->BeginRendering(1, kClearColor) == 1);
}
int BlitOnSecond(HostScene& s) {
  if (!s.second) return kSkipped;
  return s.managed->Blit(s.second, CellX(13), CellY(13), 0, 0, 16, 16, 1, 0, 0, 0);
}
int EndSecondFrame(HostScene& s) {
  if (!s.second) return kSkipped;
  return Ok(s.second->EndRendering() == 0);
}
int PresentSecond(HostScene& s) {
  if (!s.second) return kSkipped;
  return s.Present(s.second);
}
// Repeats the attaching but not the whole of Attach, which would register the release callback a
// second time.
int TakeBack(HostScene& s) {
  int result = s.screen->AttachWindow(s.window);
  s.screen->MakeCurrent();
  return result;
}
// After a rebuild: the device runs, or the rebuild is owed (reset pending).
int DeviceReady(HostScene& s) {
  // Zeroed first, so info.device is null if nothing gets filled in, and the step answers 0 instead
  // of calling through a stray pointer.
  TesselDriverInfo info{};
  info.size = sizeof info;
  s.screen->GetDriverInfo(&info);
  IDirect3DDevice8* device = static_cast<IDirect3DDevice8*>(info.device);
  return Ok(device != nullptr && device->TestCooperativeLevel() == D3D_OK);
}
// The window keeps this size for the rest of the sequence. The cells drawn later, 14 to 17, end at
// x 128 and y 32, which leaves them room inside it.
int Resize(HostScene& s) {
  SetWindowPos(s.window, nullptr, 0, 0, 200, 150, SWP_NOZORDER);
  s.screen->CheckWindowSize();
  return DeviceReady(s);
}
// The first Flip must answer 0 because the device is lost and not yet resettable; any other answer
// fails the step. Only then is the device made resettable, and the second Flip has to carry out
// the reset and answer 1.
int LoseAndRecover(HostScene& s) {
  d3d8ctl::LoseDevice();
  if (s.screen->Flip() != 0) return 0;
  d3d8ctl::MakeDeviceResettable();
  return s.screen->Flip();
}
int BlitAfterRecovery(HostScene& s) {
  return s.managed->Blit(s.screen, CellX(14), CellY(14), 0, 0, 16, 16, 0, 0, 0, 0);
}
// The reset costs the render texture its contents, so it is drawn anew. The blit starts at (8, 8),
// so cell 15, taken from (0, 0), shows the green of BeginRendering in its first eight rows and
// columns and the pattern in the rest.
int RefillRenderTexture(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  if (s.renderTexture->BeginRendering(1, RGB(0, 255, 0)) != 1) return 0;
  int result = s.managed->Blit(s.renderTexture, 8, 8, 0, 0, 16, 16, 0, 0, 0, 0);
  s.renderTexture->EndRendering();
  return result;
}
int BlitRefilled(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  return s.renderTexture->Blit(s.screen, CellX(15), CellY(15), 0, 0, 16, 16, 0, 0, 0, 0);
}
int BlitUnmanagedAfterRecovery(HostScene& s) {
  return s.unmanaged ? s.unmanaged->Blit(s.screen, CellX(16), CellY(16), 0, 0, 16, 16, 1, 0, 0, 0) : kSkipped;
}

// Answers 1 whatever the flush did, so this step cannot report a failure. Trouble shows in the
// pixels of the cells drawn before it, for the methods whose pixels the sweep compares.
int FlushBatch(HostScene& s) {
  s.screen->FlushSpriteBatch(0);
  return 1;
}
int ScanLine(HostScene& s) { return Ok(s.screen->GetScanLine() != -1); }
// The address of the caller's counter travels through the DWORD_PTR argument, so the counter has
// to live until the enumeration returns.
int WINAPI CountMode(const TesselDisplayMode*, DWORD_PTR count) {
  ++*reinterpret_cast<int*>(count);
  return 1;
}
int DisplayModes(HostScene& s) {
  int modes = 0;
  s.screen->EnumDisplayModes(&CountMode, reinterpret_cast<DWORD_PTR>(&modes));
  return Ok(modes > 0);
}
int EnableDepthBuffer(HostScene& s) {
  s.screen->EnableDepthBuffer(0);
  return DeviceReady(s);
}
int ReleaseResources(HostScene& s) {
  s.screen->ReleaseDeviceResources();
  // The releases counter is raised by ReleaseDefaultPool and runs from the start of the scene, so
  // one callback at any earlier point also satisfies this.
  return Ok(s.releases > 0);
}
// Mirrors the top left quarter in place, so the texture differs from bitmap32 until RestoreObjects
// loads it again. The first pixel of cell 17 becomes Pattern(15, 0), with red 15 * 8 = 120.
int FlipTexture(HostScene& s) { return s.managed->FlipHorizontal(0, 0, 16, 16); }
int BlitFlipped(HostScene& s) { return s.managed->Blit(s.screen, CellX(17), CellY(17), 0, 0, 16, 16, 0, 0, 0, 0); }
// No later step draws the texture, so the sweep learns of this flip through its result alone.
int FlipTextureVertically(HostScene& s) { return s.managed->FlipVertical(0, 0, 16, 16); }

// Pixel-shader effects: the built-in invert and monochrome effects, and a
// shader object the screen compiles on first use.
int BlitInverted(HostScene& s) {
  return s.managed->Blit(s.screen, CellX(18), CellY(18), 0, 0, 16, 16, 1, 2, 0, 0);
}
int BlitMonochrome(HostScene& s) {
  return s.managed->Blit(s.screen, CellX(19), CellY(19), 0, 0, 16, 16, 1, 10, 0, 0);
}
// The shader object's address is passed as the effect's parameter, so the object must outlive the
// draws that use it.
int BlitThroughShader(HostScene& s) {
  return s.managed->Blit(s.screen, CellX(20), CellY(20), 0, 0, 16, 16, 1, 13, reinterpret_cast<INT_PTR>(s.shader),
                         0);
}
// Fills, gradients and lines, on the screen and in the render texture.
int FillCell(HostScene& s) { return s.screen->Fill(CellX(21), CellY(21), 16, 16, RGB(200, 40, 10)); }
int GradientCell(HostScene& s) {
  const COLORREF corners[4] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255), RGB(255, 255, 255)};
  return s.screen->FillGradient(CellX(22), CellY(22), 16, 16, corners, 0);
}
int LineCell(HostScene& s) {
  // The end point lies 15 right and 11 down of the cell's corner, which keeps the line within its
  // 16 pixels.
  return s.screen->DrawLine(CellX(23), CellY(23), CellX(23) + 15, CellY(23) + 11, 0, RGB(255, 255, 0));
}
int FillRenderTexture(HostScene& s) {
  if (!s.renderTexture) return kSkipped;
  return s.renderTexture->Fill(0, 32, 16, 16, RGB(0, 0, 255));
}
// Text, plain and through an effect (the temporary texture).
int TextCell(HostScene& s) {
  RECT rect = HostScene::CellRect(24);
  return Ok(s.screen->DrawTextFormattedA("Ag", 2, &rect, 0, RGB(255, 255, 255), s.font, 0, 0, 0, 0, 0, 0, 0) > 0);
}
int TextThroughEffect(HostScene& s) {
  RECT rect = HostScene::CellRect(25);
  return Ok(s.screen->DrawTextFormattedA("Ag", 2, &rect, 0, RGB(255, 128, 0), s.font, 0, 2, 0, 0, 0, 0, 0) > 0);
}

}  // namespace

// A new operation joins as an entry of its own in the frames below (a cell
// each where it draws on the screen).
const std::vector<Step>& SequenceSteps() {
  // Built once, so an index means the same step in the clean run and in each faulted run; results,
  // signatures and call counts are matched by it. A cell of -1 means nothing is read from the
  // window for that step, though the readback steps still record memory.
  static const std::vector<Step> steps = {
      {"AttachWindow", -1, [](HostScene& s) { return s.Attach(); }},
      {"LoadFromBitmap (managed)", -1, LoadManaged},
      {"LoadFromBitmap (unmanaged)", -1, LoadUnmanaged},
      {"NewInstance (render texture)", -1, NewRenderTexture},
      {"BeginRendering (render texture, own scene)", -1, BeginRenderTexture},
      {"GetActiveTarget", -1, ActiveTarget},
      {"Blit into the render texture", -1, BlitIntoRenderTexture},
      {"BlitFromBitmap into the render texture", -1, BitmapIntoRenderTexture},
      {"Fill (render texture)", -1, FillRenderTexture},
      {"EndRendering (render texture)", -1, EndRenderTexture},
      // frame 1: every blit kind
      {"BeginRendering (screen)", -1, BeginFrame},
      {"Blit (copy)", 0, BlitCopy},
      {"Blit (transparent colour)", 1, BlitTransparent},
      {"Blit (semi-transparent)", 2, BlitSemiTransparent},
      {"FlushSpriteBatch", -1, FlushBatch},
      {"Stretch (tiled)", 3, StretchTiled},
      {"Stretch (scaled, additive)", 4, StretchScaled},
      {"BlitFromBitmap", 5, BlitFromBitmap},
      {"StretchFromBitmap", 6, StretchFromBitmap},
      {"BlitEx (turned)", 7, BlitEx},
      {"BlitExFromBitmap (mirrored)", 8, BlitExFromBitmap},
      {"Blit (render texture)", 9, BlitRenderTexture},
      {"Blit into the render texture in a frame", -1, BlitIntoRenderTextureInFrame},
      {"Blit (render texture, drawn in the frame)", 10, BlitRenderTextureAgain},
      {"Blit (readback into 32 bits)", -1, ReadBack32},
      {"Blit (readback into 16 bits)", -1, ReadBack16},
      {"Blit (back-buffer copy)", -1, CopyBackBuffer},
      {"Blit (the copied frame)", 11, BlitCopiedFrame},
      {"Blit (invert effect)", 18, BlitInverted},
      {"Blit (monochrome effect)", 19, BlitMonochrome},
      {"Blit (shader object)", 20, BlitThroughShader},
      {"Fill", 21, FillCell},
      {"FillGradient", 22, GradientCell},
      {"DrawLine", 23, LineCell},
      {"DrawTextFormattedA", 24, TextCell},
      {"DrawTextFormattedA (through an effect)", 25, TextThroughEffect},
      {"EndRendering (screen)", -1, EndFrame},
      {"Flip", -1, Present},
      {"GetScanLine", -1, ScanLine},
      {"EnumDisplayModes", -1, DisplayModes},
      // frame 2: full screen
      {"SetFullScreen", -1, SetFullScreen},
      {"BeginRendering (full screen)", -1, BeginFrame},
      {"Blit (full screen)", 12, BlitInFullScreen},
      {"EndRendering (full screen)", -1, EndFrame},
      {"Flip (full screen)", -1, Present},
      {"SetWindowed", -1, SetWindowed},
      {"reload after the switch", -1, RestoreObjects},
      // frame 3: another screen takes the window over, then gives it back
      {"AttachWindow (take-over)", -1, TakeOver},
      {"BeginRendering (second screen)", -1, BeginSecondFrame},
      {"Blit (second screen)", 13, BlitOnSecond},
      {"EndRendering (second screen)", -1, EndSecondFrame},
      {"Flip (second screen)", -1, PresentSecond},
      {"AttachWindow (take back)", -1, TakeBack},
      // frame 4: after a resize and a device loss
      {"ReleaseDeviceResources", -1, ReleaseResources},
      {"EnableDepthBuffer", -1, EnableDepthBuffer},
      {"CheckWindowSize (resized)", -1, Resize},
      {"Flip (lost, then reset)", -1, LoseAndRecover},
      {"reload after the reset", -1, RestoreObjects},
      {"render texture refilled", -1, RefillRenderTexture},
      {"BeginRendering (after recovery)", -1, BeginFrame},
      {"Blit (after recovery)", 14, BlitAfterRecovery},
      {"Blit (refilled render texture)", 15, BlitRefilled},
      {"Blit (re-created unmanaged surface)", 16, BlitUnmanagedAfterRecovery},
      {"FlipHorizontal", -1, FlipTexture},
      {"Blit (mirrored texture)", 17, BlitFlipped},
      {"FlipVertical", -1, FlipTextureVertically},
      {"EndRendering (after recovery)", -1, EndFrame},
      {"Flip (after recovery)", -1, Present},
  };
  return steps;
}

// ---- the host ----

DWORD HostScene::Pattern(int x, int y) {
  // Red grows with x and green with y, so a shifted, mirrored or turned copy shows. Pattern(1, 2)
  // is 0xFF081040. The largest coordinate used, 31, gives 248, so the values do not wrap within a
  // 32-pixel surface.
  return 0xFF000000u | static_cast<DWORD>((x * 8) & 0xFF) << 16 | static_cast<DWORD>((y * 8) & 0xFF) << 8 | 0x40;
}
// COLORREF keeps red in the lowest byte, so red and blue change places and alpha is dropped:
// 0xFF081040 becomes 0x00401008.
COLORREF HostScene::AsWindows(DWORD argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

RECT HostScene::CellRect(int cell) {
  return RECT{CellX(cell), CellY(cell), CellX(cell) + kCell, CellY(cell) + kCell};
}

// A shader object: the texture, tinted half way towards orange.
const char kShaderText[] =
    "texture image;\n"
    "technique tech_main { pass p0 {\n"
    "  PixelShader = asm { ps.1.1\n def c0, 1.0, 0.5, 0.0, 0.5\n tex t0\n lrp r0, c0.a, c0, t0 };\n"
    "} }\n";

// Builds the objects but neither attaches the window nor loads the textures. The sweep arms its
// fault after construction, so that work is left to steps where a failure can be observed.
HostScene::HostScene() {
  window = testing_support::CreateTestWindow(kWidth, kHeight);
  screen = Prototype(kTesselScreenSurface)->NewInstance(kWidth, kHeight);
  bitmap32 = TesselCreateMemorySurface(32, 32, 32, 0);
  bitmap16 = TesselCreateMemorySurface(32, 32, 16, 0);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      bitmap32->SetPixel(x, y, AsWindows(Pattern(x, y)));
      // Every fifth diagonal is magenta, for example (0, 0), (1, 4) and (5, 0), so transparent and
      // opaque pixels lie side by side in each cell drawn from this bitmap.
      bitmap16->SetPixel(x, y, (x + y) % 5 == 0 ? kMagenta : AsWindows(Pattern(x, y)));
    }
  bitmap16->SetTransparentColor(kMagenta);
  memory32 = TesselCreateMemorySurface(16, 16, 32, 1);
  memory16 = TesselCreateMemorySurface(16, 16, 16, 0);
  memory16->SetTransparentColor(kMagenta);
  managed = Prototype(kTesselManagedTextureSurface)->NewInstance(32, 32);
  managed->SetOpaque(1);
  unmanaged = NewUnmanaged();
  copyTarget = Prototype(kTesselManagedTextureSurface)->NewInstance(16, 16);
  shader = new cShaderObject(kShaderText);
  LOGFONTA logFont{};
  // A negative height asks GDI for the character height without internal leading, here 12 pixels,
  // which suits cells of 16.
  logFont.lfHeight = -12;
  strcpy(logFont.lfFaceName, "DejaVu Sans");
  font = CreateFontIndirectA(&logFont);
}

// The new surface has no picture yet: the caller loads bitmap16 into it and must expect null when
// the creation fails.
cSurfaceImplementation* HostScene::NewUnmanaged() {
  return Prototype(kTesselUnmanagedTextureSurface)->NewInstance(32, 32);
}

HostScene::~HostScene() {
  // The first screen goes last, after the surfaces drawn on it. Each pointer is nulled straight
  // after its Delete, so a release callback arriving during the teardown finds null and not a
  // deleted surface.
  for (cSurfaceImplementation** s : {&renderTexture, &managed, &unmanaged, &copyTarget, &bitmap32, &bitmap16,
                                     &memory32, &memory16, &second, &screen}) {
    if (*s != nullptr) (*s)->Delete();
    *s = nullptr;
  }
  // The screen has let go of the shader object's effect with itself.
  shader->Destroy();
  DeleteObject(font);
  DestroyWindow(window);
}

// The host's part of a reset: its default-pool objects go before the device
// is reset, and come back when it next draws.
void WINAPI HostScene::ReleaseDefaultPool(DWORD_PTR owner, DWORD_PTR) {
  HostScene* scene = reinterpret_cast<HostScene*>(owner);
  ++scene->releases;
  // The render texture object survives with its device resources gone, whereas the unmanaged
  // surface is deleted outright and stays null until RestoreObjects. Steps in between have to test
  // for null.
  if (scene->renderTexture != nullptr) scene->renderTexture->ReleaseDeviceResources();
  if (scene->unmanaged != nullptr) {
    scene->unmanaged->Delete();
    scene->unmanaged = nullptr;
  }
}

int HostScene::Attach() {
  int result = screen->AttachWindow(window);
  screen->MakeCurrent();
  // Registered even if AttachWindow failed, so a device that comes up on a later attempt still has
  // its callback. The scene passes itself as owner and must therefore outlive the screen.
  screen->AddDeviceCallback(&HostScene::ReleaseDefaultPool, reinterpret_cast<DWORD_PTR>(this), 0);
  return result;
}

// Both loads are attempted even if the first fails, and a single failure makes the answer 0.
// Reloading the managed texture also undoes the flips made by the steps.
int HostScene::RestoreObjects() {
  if (unmanaged == nullptr) unmanaged = NewUnmanaged();
  int ok = managed->LoadFromBitmap(bitmap32);
  if (unmanaged == nullptr || !unmanaged->LoadFromBitmap(bitmap16)) ok = 0;
  return ok;
}

int HostScene::BeginFrame() { return Ok(screen->BeginRendering(1, kClearColor) == 1); }
int HostScene::EndFrame() { return Ok(screen->EndRendering() == 0); }

// Flips and reads what reached the window, for the cells drawn since the
// last present.
int HostScene::Present(cSurfaceImplementation* flipped) {
  if (flipped == nullptr) flipped = screen;
  d3d8ctl::WindowPixels before;
  // Flip's own answer is not used. Success means the window's present count rose, since the stored
  // pixels could otherwise be those of an earlier frame.
  const UINT presents = d3d8ctl::PresentedPixels(window, &before) ? before.presents : 0;
  flipped->Flip();
  d3d8ctl::WindowPixels after;
  const bool presented = d3d8ctl::PresentedPixels(window, &after) && after.presents > presents;
  for (const auto& [step, cell] : pendingCells) {
    std::vector<DWORD>& signature = signatures[step];
    signature.clear();
    // With nothing presented the signatures stay empty, so old pixels are not credited to the
    // steps that drew these cells.
    if (!presented) continue;
    const RECT r = CellRect(cell);
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x)
        signature.push_back(static_cast<UINT>(x) < after.width && static_cast<UINT>(y) < after.height
                                ? after.At(x, y) & 0x00FFFFFF
                                : 0xDEADBEEF);
  }
  // Cleared whether or not the present succeeded, so a later frame is not read for these cells.
  pendingCells.clear();
  return Ok(presented);
}

// Must run before the first step, because Present and RecordMemory index signatures by step number
// without growing it.
void HostScene::StartSequence(size_t stepCount) {
  signatures.assign(stepCount, {});
  pendingCells.clear();
}

// Only notes the cell: its pixels reach the window with the next present, and Present reads them
// there.
void HostScene::RecordCell(size_t step, int cell) { pendingCells.push_back({step, cell}); }

void HostScene::RecordMemory(size_t step, cSurfaceImplementation* memory) {
  std::vector<DWORD>& signature = signatures[step];
  signature.clear();
  for (int y = 0; y < memory->mHeight; ++y)
    for (int x = 0; x < memory->mWidth; ++x)
      signature.push_back(memory->GetPixel(x, y) | (memory->HasAlphaPlane() ? memory->GetAlpha(x, y) << 24 : 0));
}

// Expects the faults to be cleared already. It tests recovery through the bitmap, the managed
// texture and, if one exists, the render texture, and fills message when it answers false.
bool HostScene::DrawsCleanFrame(std::string* message) {
  // What a game does after trouble: keep presenting until the device is
  // back, attach again (a rebuild that failed is owed), reload.
  for (int i = 0; i < 3; ++i) {
    screen->Flip();
    screen->AttachWindow(window);
    screen->MakeCurrent();
  }
  if (!RestoreObjects()) {
    *message = "the texture surfaces cannot be reloaded";
    return false;
  }
  if (renderTexture != nullptr) {
    if (renderTexture->BeginRendering(1, RGB(255, 0, 0)) != 1) {
      *message = "the render texture cannot be drawn into";
      return false;
    }
    // The result is not tested here; a lost draw shows up as wrong pixels in columns 32 to 47 of
    // the final comparison.
    managed->Blit(renderTexture, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0);
    renderTexture->EndRendering();
  }
  if (screen->BeginRendering(1, RGB(0, 0, 0)) != 1) {
    *message = "the frame cannot begin";
    return false;
  }
  // One failed draw turns drawn to 0, but the remaining draws and EndRendering still run, so the
  // frame is closed before the function returns.
  int drawn = screen->BlitFromBitmap(bitmap32, 0, 0, 0, 0, 16, 16, 0, 0, 0, 0);
  drawn &= managed->Blit(screen, 16, 0, 0, 0, 16, 16, 1, 0, 0, 0);
  if (renderTexture != nullptr) drawn &= renderTexture->Blit(screen, 32, 0, 0, 0, 16, 16, 0, 0, 0, 0);
  screen->EndRendering();
  d3d8ctl::WindowPixels before;
  const UINT presents = d3d8ctl::PresentedPixels(window, &before) ? before.presents : 0;
  screen->Flip();
  d3d8ctl::WindowPixels frame;
  if (!drawn || !d3d8ctl::PresentedPixels(window, &frame) || frame.presents <= presents) {
    *message = "the clean frame was not drawn and presented";
    return false;
  }
  // Without a render texture, as when the fault struck its creation, the third 16-pixel block is
  // not drawn and must not be compared. Each block repeats the pattern's first 16 columns: pixel
  // (35, 2) must equal Pattern(3, 2), which is 0x181040 without alpha.
  const int columns = renderTexture != nullptr ? 48 : 32;
  return FrameMatches(
      frame, columns, 16, [](int x, int y) { return Pattern(x % 16, y) & 0x00FFFFFF; }, message);
}

// A negative expected value means that the pixel may hold anything, which is why the callback
// answers a type wider than a colour. The area is not checked against the frame's size, so callers
// choose one inside it.
bool FrameMatches(const d3d8ctl::WindowPixels& frame, int width, int height,
                  const std::function<long long(int x, int y)>& expected, std::string* message) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const long long want = expected(x, y);
      const DWORD actual = frame.At(x, y) & 0x00FFFFFF;
      if (want >= 0 && actual != static_cast<DWORD>(want)) {
        // Only the first mismatch is reported, going row by row from the top; message is left
        // untouched when the frame matches.
        char text[96];
        snprintf(text, sizeof text, "pixel (%d, %d) reads %06X, not %06X", x, y, static_cast<unsigned>(actual),
                 static_cast<unsigned>(want));
        *message = text;
        return false;
      }
    }
  return true;
}

}  // namespace reliability
