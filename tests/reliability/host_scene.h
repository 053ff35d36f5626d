// A host driving the module through its operation table the way a game
// does: one window, a screen, texture surfaces of both kinds, a render
// texture and memory surfaces, and a scripted frame sequence given as a
// list of steps. The fault sweep replays the list with one runtime call
// failing at a time; the device-loss soak draws its frames with the same
// host. A new operation joins the sequence as one more entry in
// SequenceSteps().
#ifndef TESSEL_TESTS_HOST_SCENE_H
#define TESSEL_TESTS_HOST_SCENE_H

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "d3d8_controls.h"

#include "testkit/frame_readback.h"
#include "tessel/shader.h"
#include "tessel/surface.h"

namespace reliability {

// What a step answered: 1 success, 0 the documented failure, -1 not run
// because an object it needs is missing (a host never calls through null).
enum : int { kSkipped = -1 };

class HostScene;

struct Step {
  const char* name;
  // The cell of the screen (see CellRect) the step draws into, or -1.
  int cell;
  int (*run)(HostScene& scene);
};

// The colours of the top-left width x height pixels of a presented frame
// against expected(x, y) (a negative value skips the pixel); false with the
// first pixel that differs in the message.
bool FrameMatches(const d3d8ctl::WindowPixels& frame, int width, int height,
                  const std::function<long long(int x, int y)>& expected, std::string* message);

// The scripted sequence: every operation the module has, in frames.
const std::vector<Step>& SequenceSteps();

class HostScene {
 public:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  static constexpr int kCell = 16;  // cells of 16 x 16 pixels, 10 per row

  HostScene();
  ~HostScene();
  HostScene(const HostScene&) = delete;
  HostScene& operator=(const HostScene&) = delete;

  // The cell's rectangle on the screen.
  static RECT CellRect(int cell);

  // ---- pieces the steps are made of ----
  int Attach();
  // Re-creates what the device callbacks gave up (the unmanaged texture
  // surface) and reloads every texture surface; 1 when all are back.
  int RestoreObjects();
  int BeginFrame();
  // Ends the frame and reads the back buffer for the cells of the frame.
  int EndFrame();
  // Flips (the screen unless told another) and reads what reached the window.
  int Present(cSurfaceImplementation* flipped = nullptr);

  // A frame drawn from fresh objects after everything else: whatever an
  // earlier fault left behind, the host recovers as a game would (present,
  // reattach, reload) and this frame must come out right. False with a
  // message otherwise.
  bool DrawsCleanFrame(std::string* message);

  // Pixel signatures: per step, what it left where it draws (cells read at
  // the end of the frame, or a memory surface it read back into).
  std::vector<std::vector<DWORD>> signatures;
  void StartSequence(size_t stepCount);
  void RecordCell(size_t step, int cell);
  void RecordMemory(size_t step, cSurfaceImplementation* memory);
  size_t currentStep = 0;

  // Counts of device callbacks that fired (the host's release of its
  // default-pool objects).
  int releases = 0;

  HWND window = nullptr;
  cSurfaceImplementation* screen = nullptr;
  cSurfaceImplementation* second = nullptr;      // takes the window over for one frame
  cSurfaceImplementation* managed = nullptr;     // 32-bit pattern, opaque
  cSurfaceImplementation* unmanaged = nullptr;   // 16-bit pattern with a transparent colour
  cSurfaceImplementation* copyTarget = nullptr;  // receives the back-buffer copy
  cSurfaceImplementation* renderTexture = nullptr;
  cSurfaceImplementation* bitmap32 = nullptr;
  cSurfaceImplementation* bitmap16 = nullptr;
  cSurfaceImplementation* memory32 = nullptr;  // with an alpha plane
  cSurfaceImplementation* memory16 = nullptr;
  cShaderObject* shader = nullptr;  // compiled by the screen at its first blit
  HFONT font = nullptr;

  // Cells drawn in the frame now open, to read at its end.
  std::vector<std::pair<size_t, int>> pendingCells;
  testing_support::Pixels lastFrame;

  static DWORD Pattern(int x, int y);
  static COLORREF AsWindows(DWORD argb);

  cSurfaceImplementation* NewUnmanaged();
  static void WINAPI ReleaseDefaultPool(DWORD_PTR owner, DWORD_PTR value);
};

}  // namespace reliability

#endif
