// Recording what the host asks of the module as a scene script the renderer
// plays back. The recording variants of the surface classes
// (capture/recording_surfaces.cpp) describe each call here before they make
// it and finish the statement with its result.
#ifndef TESSEL_D3D8_TRACE_WRITER_H
#define TESSEL_D3D8_TRACE_WRITER_H

#include <windows.h>

#include <string>

#include "tessel/shader.h"
#include "tessel/surface.h"

// Reads TESSEL_TRACE and TESSEL_TRACE_FRAMES; true when a script was opened
// and the recording variants are to be handed out. Called once, at load.
bool StartTrace();
// Writes what is pending and closes the script; nothing is recorded after.
void StopTrace();

enum class cTraceKind { Screen, ManagedTexture, UnmanagedTexture, RenderTexture };

// A surface a prototype made (null when NewInstance answered null).
void TraceSurfaceMade(cSurfaceImplementation* surface, cTraceKind kind, int width, int height);
void TraceSurfaceGone(cSurfaceImplementation* surface);

struct cTraceBlit {
  enum Form { Blit, Stretch, BlitEx, BlitFromBitmap, StretchFromBitmap, BlitExFromBitmap } form;
  float x, y;
  int width, height;  // Stretch forms
  int sourceX, sourceY, sourceWidth, sourceHeight;
  float scaleX, scaleY, angle;  // BlitEx forms
  const POINT* hotSpot;
  int mode;
  DWORD effect;
  INT_PTR parameter;
  DWORD flags;
};

// The host's device callbacks reach it through a trampoline, so that what
// the host calls from inside one is recorded like any call of its own:
// AddDeviceCallback registers Trampoline with the owner this answers.
struct cHostCallback {
  TesselDeviceCallback callback;
  DWORD_PTR owner;
  DWORD_PTR value;
};
DWORD_PTR TraceCallbackOwner(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value);
void WINAPI TraceCallbackTrampoline(DWORD_PTR owner, DWORD_PTR value);

// One call of the host. Only the outermost call on a thread is recorded:
// what the module calls on its own surfaces while it works is its business.
class cTraceCall {
 public:
  cTraceCall();
  ~cTraceCall();
  cTraceCall(const cTraceCall&) = delete;
  cTraceCall& operator=(const cTraceCall&) = delete;

  bool Active() const { return mActive; }

  // Described before the call, so that a bitmap is saved as the call
  // found it.
  void Blit(cSurfaceImplementation* self, cSurfaceImplementation* other, const cTraceBlit& b);
  void Load(cSurfaceImplementation* self, cSurfaceImplementation* bitmap);
  void Mirror(cSurfaceImplementation* self, bool horizontal, int x, int y, int width, int height);
  void Opaque(cSurfaceImplementation* self, int opaque);
  void Fill(cSurfaceImplementation* self, int x, int y, int width, int height, COLORREF color);
  void Gradient(cSurfaceImplementation* self, int x, int y, int width, int height, const COLORREF* colors);
  void Line(cSurfaceImplementation* self, int x1, int y1, int x2, int y2, COLORREF color);
  void Text(cSurfaceImplementation* self, bool aligned, bool wide, const void* text, int count, const RECT* rect,
            DWORD format, COLORREF color, HFONT font, DWORD effect, INT_PTR parameter, int leftMargin,
            int rightMargin, int tabLength);
  void Flush(cSurfaceImplementation* self, int close);
  void Release(cSurfaceImplementation* self);
  void BeginRendering(cSurfaceImplementation* self, int clear, COLORREF color);
  void EndRendering(cSurfaceImplementation* self);
  void Flip(cSurfaceImplementation* self);
  // A call the scene language has no statement for: a comment with its
  // arguments and result.
  void Comment(cSurfaceImplementation* self, const char* operation, const std::string& arguments);
  static std::string Number(long long value) { return std::to_string(value); }
  static std::string Shader(cShaderObject* shader);

  // Finishes the statement with the call's result (0: a comment says so).
  int Result(int result);
  void Done();

 private:
  enum class Special { None, FrameBegin, FrameFlip, RenderBegin, RenderEnd };
  bool mActive = false;
  bool mWrite = false;  // a statement or comment was made
  bool mReplayable = true;
  bool mCarry = false;  // before a frame range: kept for its start, not written
  Special mSpecial = Special::None;
  cSurfaceImplementation* mSelf = nullptr;
  int mClear = 0;
  COLORREF mColor = 0;
  std::string mOperation;
  std::string mLine;
  std::string mWhy;  // why a call is written as a comment
};

#endif
