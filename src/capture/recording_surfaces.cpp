// The recording variants of the four surface classes: the prototypes
// SEGetSIPrototype hands out while a recording runs. Each operation the
// host calls is described to the trace writer, made on the real class, and
// its result written after it. Without a recording none of this is reached:
// the prototypes are the plain classes.
#include <new>
#include <string>
#include <type_traits>

#include "capture/trace_writer.h"
#include "module/prototypes.h"
#include "module/surface_lifetime.h"
#include "screen/screen_surface.h"
#include "texture/render_texture_surface.h"
#include "texture/texture_surface.h"

namespace {

// Joins the values with single spaces: 640 and 480 give "640 480", and an empty list gives an
// empty string.
std::string Args(std::initializer_list<long long> values) {
  std::string s;
  for (long long v : values) s += (s.empty() ? "" : " ") + std::to_string(v);
  return s;
}

// Sits between the host and Base. The usual override opens a cTraceCall, describes the arguments
// if it is active, calls Base by its qualified name so as not to come back here, and closes with
// Result or Done. The description comes before the Base call, so it holds the arguments as the
// host passed them. The cTraceCall must exist before Base runs, since Base can call other recorded
// surfaces whose overrides would otherwise take those inner calls for the host's.
template <class Base>
class cRecording final : public Base {
 public:
  // The trace is told first, while this is still a whole surface; after DestroySurface the pointer
  // may no longer be used.
  void DeletingDestructor(unsigned int flags) override {
    TraceSurfaceGone(this);
    ::DestroySurface(this, flags);
  }

  // Reverses the usual order: the surface is made first, because the trace entry has to name it. A
  // failure is noted as text, and the null goes back to the host unchanged.
  cSurfaceImplementation* NewInstance(int width, int height) override {
    cTraceCall call;  // what the class does while it makes the surface is not the host's
    cSurfaceImplementation* surface = Make(width, height);
    if (call.Active()) {
      if (surface != nullptr)
        TraceSurfaceMade(surface, Kind(), width, height);
      else
        call.Comment(this, "NewInstance", Args({width, height}) + " answered null");
      // Needed on both branches, whether a surface was made or not.
      call.Done();
    }
    return surface;
  }

  // Settings like this one reach the writer as a name and a text of arguments, while drawing
  // operations have writer methods of their own.
  int SetClipRect(int left, int top, int right, int bottom) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "SetClipRect", Args({left, top, right, bottom}));
    // The Base call is the argument, so it has finished before Result sees its value; Result hands
    // that value back for the host.
    return call.Result(Base::SetClipRect(left, top, right, bottom));
  }
  void SetTransparentColor(COLORREF color) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "SetTransparentColor", Args({static_cast<long long>(color)}));
    Base::SetTransparentColor(color);
    // Without a return value there is nothing for Result to take, so Done closes the entry.
    call.Done();
  }
  // Base gets the host's callback as it came, and the callback runs while this call is still open.
  void EnumDisplayModes(TesselDisplayModeCallback callback, DWORD_PTR userValue) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "EnumDisplayModes", "");
    Base::EnumDisplayModes(callback, userValue);
    call.Done();
  }
  int SetFullScreen(HWND window, int width, int height, int reserved) override {
    cTraceCall call;
    // The handle is written as the word "window", as its value means nothing outside this process.
    // A 640 by 480 request with reserved 0 reads "window 640 480 0".
    if (call.Active()) call.Comment(this, "SetFullScreen", "window " + Args({width, height, reserved}));
    return call.Result(Base::SetFullScreen(window, width, height, reserved));
  }
  int SetWindowed(HWND window) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "SetWindowed", "window");
    return call.Result(Base::SetWindowed(window));
  }
  void CopyDisplaySettings(cSurfaceImplementation* other) override {
    cTraceCall call;
    // The other surface is not named in the text, only the fact of the call.
    if (call.Active()) call.Comment(this, "CopyDisplaySettings", "");
    Base::CopyDisplaySettings(other);
    call.Done();
  }
  int SetPresentInterval(int interval) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "SetPresentInterval", Args({interval}));
    return call.Result(Base::SetPresentInterval(interval));
  }
  void SetOrigin(int x, int y) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "SetOrigin", Args({x, y}));
    Base::SetOrigin(x, y);
    call.Done();
  }

  // The cTraceBlit values are positional: kind, position, target size, source rectangle, two
  // scales, angle, hot spot, mode, effect, parameter and flags. A plain blit has one size, so the
  // target size is 0, 0, the scales are 1 and there is no turn. The position becomes float for the
  // trace alone, where 16777217 would read 16777216; Base still gets the integers.
  int Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY, int width, int height,
           int mode, DWORD effect, INT_PTR parameter, DWORD flags) override {
    cTraceCall call;
    if (call.Active())
      call.Blit(this, destination,
                {cTraceBlit::Blit, float(x), float(y), 0, 0, sourceX, sourceY, width, height, 1, 1, 0, nullptr,
                 mode, effect, parameter, flags});
    return call.Result(
        Base::Blit(destination, x, y, sourceX, sourceY, width, height, mode, effect, parameter, flags));
  }
  // The target size stays 0, 0 because it follows from the source size and the scales.
  int BlitEx(cSurfaceImplementation* destination, float x, float y, float scaleX, float scaleY, int sourceX,
             int sourceY, int sourceWidth, int sourceHeight, POINT* hotSpot, float angle, int mode, DWORD effect,
             INT_PTR parameter, DWORD flags) override {
    cTraceCall call;
    if (call.Active())
      call.Blit(this, destination,
                {cTraceBlit::BlitEx, x, y, 0, 0, sourceX, sourceY, sourceWidth, sourceHeight, scaleX, scaleY,
                 angle, hotSpot, mode, effect, parameter, flags});
    return call.Result(Base::BlitEx(destination, x, y, scaleX, scaleY, sourceX, sourceY, sourceWidth, sourceHeight,
                                    hotSpot, angle, mode, effect, parameter, flags));
  }
  // Here both sizes are filled in and the scales stay 1; the stretch is the ratio of the two
  // sizes.
  int Stretch(cSurfaceImplementation* destination, int x, int y, int width, int height, int sourceX, int sourceY,
              int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter, DWORD flags) override {
    cTraceCall call;
    if (call.Active())
      call.Blit(this, destination,
                {cTraceBlit::Stretch, float(x), float(y), width, height, sourceX, sourceY, sourceWidth,
                 sourceHeight, 1, 1, 0, nullptr, mode, effect, parameter, flags});
    return call.Result(Base::Stretch(destination, x, y, width, height, sourceX, sourceY, sourceWidth, sourceHeight,
                                     mode, effect, parameter, flags));
  }
  // Both mirrorings share one writer method; true stands for horizontal and false for vertical.
  int FlipHorizontal(int x, int y, int width, int height) override {
    cTraceCall call;
    if (call.Active()) call.Mirror(this, true, x, y, width, height);
    return call.Result(Base::FlipHorizontal(x, y, width, height));
  }
  int FlipVertical(int x, int y, int width, int height) override {
    cTraceCall call;
    if (call.Active()) call.Mirror(this, false, x, y, width, height);
    return call.Result(Base::FlipVertical(x, y, width, height));
  }
  // The colours are described from the host's array before Base runs. The reserved value goes to
  // Base but not into the trace.
  int FillGradient(int x, int y, int width, int height, const COLORREF* colors, int reserved) override {
    cTraceCall call;
    if (call.Active()) call.Gradient(this, x, y, width, height, colors);
    return call.Result(Base::FillGradient(x, y, width, height, colors, reserved));
  }
  int Fill(int x, int y, int width, int height, COLORREF color) override {
    cTraceCall call;
    if (call.Active()) call.Fill(this, x, y, width, height, color);
    return call.Result(Base::Fill(x, y, width, height, color));
  }

  // The first bool tells aligned text from formatted text, the second wide characters from ANSI
  // ones. Alignment takes the place that format has in the formatted calls, and the five zeros
  // stand for effect, parameter, both margins and tab length, which aligned text does not have.
  // The reserved values are left out of the trace.
  int DrawTextAlignedW(LPCWSTR text, int count, int reserved1, int reserved2, DWORD alignment, const RECT* rect,
                       COLORREF color, HFONT font, int reserved3, int reserved4, int reserved5,
                       int reserved6) override {
    cTraceCall call;
    if (call.Active()) call.Text(this, true, true, text, count, rect, alignment, color, font, 0, 0, 0, 0, 0);
    return call.Result(Base::DrawTextAlignedW(text, count, reserved1, reserved2, alignment, rect, color, font,
                                              reserved3, reserved4, reserved5, reserved6));
  }
  int DrawTextAlignedA(LPCSTR text, int count, int reserved1, int reserved2, DWORD alignment, const RECT* rect,
                       COLORREF color, HFONT font, int reserved3, int reserved4, int reserved5,
                       int reserved6) override {
    cTraceCall call;
    if (call.Active()) call.Text(this, true, false, text, count, rect, alignment, color, font, 0, 0, 0, 0, 0);
    return call.Result(Base::DrawTextAlignedA(text, count, reserved1, reserved2, alignment, rect, color, font,
                                              reserved3, reserved4, reserved5, reserved6));
  }
  // The rectangle is not const here, so Base may write to it; describing it first records what the
  // host passed in. The two reserved values go to Base only.
  int DrawTextFormattedW(LPCWSTR text, int count, RECT* rect, DWORD format, COLORREF color, HFONT font,
                         int reserved1, DWORD effect, INT_PTR parameter, int reserved2, int leftMargin,
                         int rightMargin, int tabLength) override {
    cTraceCall call;
    if (call.Active())
      call.Text(this, false, true, text, count, rect, format, color, font, effect, parameter, leftMargin,
                rightMargin, tabLength);
    return call.Result(Base::DrawTextFormattedW(text, count, rect, format, color, font, reserved1, effect,
                                                parameter, reserved2, leftMargin, rightMargin, tabLength));
  }
  int DrawTextFormattedA(LPCSTR text, int count, RECT* rect, DWORD format, COLORREF color, HFONT font,
                         int reserved1, DWORD effect, INT_PTR parameter, int reserved2, int leftMargin,
                         int rightMargin, int tabLength) override {
    cTraceCall call;
    if (call.Active())
      call.Text(this, false, false, text, count, rect, format, color, font, effect, parameter, leftMargin,
                rightMargin, tabLength);
    return call.Result(Base::DrawTextFormattedA(text, count, rect, format, color, font, reserved1, effect,
                                                parameter, reserved2, leftMargin, rightMargin, tabLength));
  }

  // As with the display settings, the handle itself stays out of the trace.
  int AttachWindow(HWND window) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "AttachWindow", "window");
    return call.Result(Base::AttachWindow(window));
  }
  void DetachWindow() override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "DetachWindow", "");
    Base::DetachWindow();
    call.Done();
  }
  void SetOpaque(int opaque) override {
    cTraceCall call;
    if (call.Active()) call.Opaque(this, opaque);
    Base::SetOpaque(opaque);
    call.Done();
  }
  void MakeCurrent() override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "MakeCurrent", "");
    Base::MakeCurrent();
    call.Done();
  }
  // The clear switch and its colour are both described, whatever the switch says.
  int BeginRendering(int clear, COLORREF color) override {
    cTraceCall call;
    if (call.Active()) call.BeginRendering(this, clear, color);
    return call.Result(Base::BeginRendering(clear, color));
  }
  int EndRendering() override {
    cTraceCall call;
    if (call.Active()) call.EndRendering(this);
    return call.Result(Base::EndRendering());
  }
  // The choice is made when the template is instantiated, and the branch not taken is dropped, so
  // Base::Flip() without arguments need only compile for the screen and the render texture.
  int Flip() override {
    cTraceCall call;
    if (call.Active()) call.Flip(this);
    // The texture classes hide the table's Flip behind a mirroring helper
    // of the same name; theirs is the table's own.
    if constexpr (std::is_base_of<cD3DTextureSurface, Base>::value)
      return call.Result(cD3DTextureBackedSurface::Flip());
    else
      return call.Result(Base::Flip());
  }
  // Blits call this on their destination through cRenderSurface, so it also runs inside a recorded
  // Blit; the outer cTraceCall is what marks that inner call as not the host's. The trace learns
  // only whether a surface came back, as 1 or 0, since a pointer would mean nothing to its reader.
  cSurfaceImplementation* GetRenderSurface() override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "GetRenderSurface", "");
    cSurfaceImplementation* surface = Base::GetRenderSurface();
    call.Result(surface != nullptr);
    return surface;
  }
  // Closes what GetRenderSurface began and is likewise reached from inside recorded blits, by the
  // destructor of cRenderSurface.
  void ReleaseRenderSurface() override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "ReleaseRenderSurface", "");
    Base::ReleaseRenderSurface();
    call.Done();
  }
  void CheckWindowSize() override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "CheckWindowSize", "");
    Base::CheckWindowSize();
    call.Done();
  }
  int ResetDevice() override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "ResetDevice", "");
    return call.Result(Base::ResetDevice());
  }
  // The entry is begun before Base lets go of the resources, so it stands ahead of whatever the
  // release sets off.
  void ReleaseDeviceResources() override {
    cTraceCall call;
    if (call.Active()) call.Release(this);
    Base::ReleaseDeviceResources();
    call.Done();
  }
  // Records only whether there is a target, as GetRenderSurface does, and returns the pointer
  // itself to the host.
  cSurfaceImplementation* GetActiveTarget() override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "GetActiveTarget", "");
    cSurfaceImplementation* target = Base::GetActiveTarget();
    call.Result(target != nullptr);
    return target;
  }
  // The close argument is part of the entry, so flushes with different values can be told apart.
  void FlushSpriteBatch(int close) override {
    cTraceCall call;
    if (call.Active()) call.Flush(this, close);
    Base::FlushSpriteBatch(close);
    call.Done();
  }
  void EnableDepthBuffer(int reserved) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "EnableDepthBuffer", Args({reserved}));
    Base::EnableDepthBuffer(reserved);
    call.Done();
  }
  // The reserved value before the colour is passed to Base and left out of the trace.
  int DrawLine(int x1, int y1, int x2, int y2, int reserved, COLORREF color) override {
    cTraceCall call;
    if (call.Active()) call.Line(this, x1, y1, x2, y2, color);
    return call.Result(Base::DrawLine(x1, y1, x2, y2, reserved, color));
  }
  // In the FromBitmap operations this surface is the destination and the second argument is the
  // source, the other way round from Blit, BlitEx and Stretch. The kind in the first field tells a
  // reader of the entry which way it goes.
  int BlitFromBitmap(cSurfaceImplementation* source, int x, int y, int sourceX, int sourceY, int width, int height,
                     int mode, DWORD effect, INT_PTR parameter, DWORD flags) override {
    cTraceCall call;
    if (call.Active())
      call.Blit(this, source,
                {cTraceBlit::BlitFromBitmap, float(x), float(y), 0, 0, sourceX, sourceY, width, height, 1, 1, 0,
                 nullptr, mode, effect, parameter, flags});
    return call.Result(
        Base::BlitFromBitmap(source, x, y, sourceX, sourceY, width, height, mode, effect, parameter, flags));
  }
  // Both sizes are recorded as in Stretch, with the roles of the two surfaces exchanged.
  int StretchFromBitmap(cSurfaceImplementation* source, int x, int y, int width, int height, int sourceX,
                        int sourceY, int sourceWidth, int sourceHeight, int mode, DWORD effect, INT_PTR parameter,
                        DWORD flags) override {
    cTraceCall call;
    if (call.Active())
      call.Blit(this, source,
                {cTraceBlit::StretchFromBitmap, float(x), float(y), width, height, sourceX, sourceY, sourceWidth,
                 sourceHeight, 1, 1, 0, nullptr, mode, effect, parameter, flags});
    return call.Result(Base::StretchFromBitmap(source, x, y, width, height, sourceX, sourceY, sourceWidth,
                                               sourceHeight, mode, effect, parameter, flags));
  }
  // The rectangle and hot spot recorded are the host's own. The screen's BlitExFromBitmap cuts the
  // rectangle and moves a copy of the hot spot later, and none of that shows in the entry.
  int BlitExFromBitmap(cSurfaceImplementation* source, float x, float y, float scaleX, float scaleY, int sourceX,
                       int sourceY, int sourceWidth, int sourceHeight, POINT* hotSpot, float angle, int mode,
                       DWORD effect, INT_PTR parameter, DWORD flags) override {
    cTraceCall call;
    if (call.Active())
      call.Blit(this, source,
                {cTraceBlit::BlitExFromBitmap, x, y, 0, 0, sourceX, sourceY, sourceWidth, sourceHeight, scaleX,
                 scaleY, angle, hotSpot, mode, effect, parameter, flags});
    return call.Result(Base::BlitExFromBitmap(source, x, y, scaleX, scaleY, sourceX, sourceY, sourceWidth,
                                              sourceHeight, hotSpot, angle, mode, effect, parameter, flags));
  }
  // The source is described before Base reads it.
  int LoadFromBitmap(cSurfaceImplementation* source) override {
    cTraceCall call;
    if (call.Active()) call.Load(this, source);
    return call.Result(Base::LoadFromBitmap(source));
  }
  // Shader makes the text that stands for the shader object, used alike in the four effect calls
  // so that their entries can be matched.
  void AddEffect(cShaderObject* shader) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "AddEffect", cTraceCall::Shader(shader));
    Base::AddEffect(shader);
    call.Done();
  }
  void RemoveEffect(cShaderObject* shader) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "RemoveEffect", cTraceCall::Shader(shader));
    Base::RemoveEffect(shader);
    call.Done();
  }
  // The message buffer is filled for the host only; the trace gets the shader and the result, not
  // the text or the buffer's size.
  int CompileEffect(cShaderObject* shader, char* messages, int messagesSize) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "CompileEffect", cTraceCall::Shader(shader));
    return call.Result(Base::CompileEffect(shader, messages, messagesSize));
  }
  // The index follows the shader's text after one space.
  int SetEffectParameter(cShaderObject* shader, int index) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "SetEffectParameter", cTraceCall::Shader(shader) + " " + Args({index}));
    return call.Result(Base::SetEffectParameter(shader, index));
  }
  // Registers the trampoline in place of the host's callback, with the record in place of the
  // owner, so that calls from the device come through the trace first. The value is passed on
  // unchanged. A null callback, or a record of 0, is registered exactly as the host gave it.
  INT_PTR AddDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "AddDeviceCallback", "");
    DWORD_PTR record = callback != nullptr ? TraceCallbackOwner(callback, owner, value) : 0;
    INT_PTR result = record != 0 ? Base::AddDeviceCallback(&TraceCallbackTrampoline, record, value)
                                 : Base::AddDeviceCallback(callback, owner, value);
    // Only success or failure is recorded; the host gets the full INT_PTR.
    call.Result(result != 0);
    return result;
  }
  // Has to mirror AddDeviceCallback: Base knows the trampoline and the record, not the host's
  // pair, so the same three values must lead to the same record again. The test for 0 picks the
  // plain form just as it did when adding.
  void RemoveDeviceCallback(TesselDeviceCallback callback, DWORD_PTR owner, DWORD_PTR value) override {
    cTraceCall call;
    if (call.Active()) call.Comment(this, "RemoveDeviceCallback", "");
    DWORD_PTR record = callback != nullptr ? TraceCallbackOwner(callback, owner, value) : 0;
    if (record != 0)
      Base::RemoveDeviceCallback(&TraceCallbackTrampoline, record, value);
    else
      Base::RemoveDeviceCallback(callback, owner, value);
    call.Done();
  }

 private:
  // Both are declared here and defined only as specialisations below, since the classes are set up
  // differently. Using the template with a further class needs its own two definitions, or the
  // build fails.
  cSurfaceImplementation* Make(int width, int height);
  static cTraceKind Kind();
};

// Makes another recording surface and not a plain one, so that surfaces made from the prototype
// are recorded too. These specialisations must stand before NewRecordingPrototype, whose use of
// the classes would otherwise instantiate the members first.
template <>
cSurfaceImplementation* cRecording<cD3DScreenSurface>::Make(int width, int height) {
  return SetUpInstance(new (std::nothrow) cRecording<cD3DScreenSurface>, width, height);
}
template <>
cTraceKind cRecording<cD3DScreenSurface>::Kind() {
  return cTraceKind::Screen;
}

template <>
cSurfaceImplementation* cRecording<cD3DRenderTextureSurface>::Make(int width, int height) {
  return SetUpInstance(new (std::nothrow) cRecording<cD3DRenderTextureSurface>, width, height);
}
template <>
cTraceKind cRecording<cD3DRenderTextureSurface>::Kind() {
  return cTraceKind::RenderTexture;
}

// The texture classes also pass the surface that was asked and their kManaged constant to the
// set-up; the screen and the render texture need neither.
template <>
cSurfaceImplementation* cRecording<cD3DManagedTextureSurface>::Make(int width, int height) {
  return SetUpInstance(this, new (std::nothrow) cRecording<cD3DManagedTextureSurface>,
                       cD3DManagedTextureSurface::kManaged, width, height);
}
template <>
cTraceKind cRecording<cD3DManagedTextureSurface>::Kind() {
  return cTraceKind::ManagedTexture;
}

// Differs from the managed variant only in the class made and in whose kManaged is passed.
template <>
cSurfaceImplementation* cRecording<cD3DUnmanagedTextureSurface>::Make(int width, int height) {
  return SetUpInstance(this, new (std::nothrow) cRecording<cD3DUnmanagedTextureSurface>,
                       cD3DUnmanagedTextureSurface::kManaged, width, height);
}
template <>
cTraceKind cRecording<cD3DUnmanagedTextureSurface>::Kind() {
  return cTraceKind::UnmanagedTexture;
}

}  // namespace

// Makes the one object that later answers NewInstance for its type. Null means an unknown type or
// no memory, and the caller cannot tell which; no width or height is set up here, as that is left
// to Make.
cSurfaceImplementation* NewRecordingPrototype(UINT type) {
  switch (type) {
    case kTesselScreenSurface: return new (std::nothrow) cRecording<cD3DScreenSurface>;
    case kTesselRenderTextureSurface: return new (std::nothrow) cRecording<cD3DRenderTextureSurface>;
    case kTesselUnmanagedTextureSurface: return new (std::nothrow) cRecording<cD3DUnmanagedTextureSurface>;
    case kTesselManagedTextureSurface: return new (std::nothrow) cRecording<cD3DManagedTextureSurface>;
  }
  return nullptr;
}
