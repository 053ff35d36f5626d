/*
 * Sets up a scene's resources through the module, plays its frames and collects what fails on the
 * way. PlayScene builds a Player on the stack: Setup makes the window, surfaces, shaders and fonts
 * in that order, Play sends each command through Run, and the destructor releases everything, also
 * after a Setup that stopped halfway. Commands refer to resources by name, so the maps filled
 * during Setup are what Run looks them up in. A failure in Setup normally ends the scene with an
 * error text, while a failed call during Play only adds a line to the report. The two functions at
 * the end stand apart and describe the runtime and locate the module's file.
 */
#include "scene_player.h"

#include <windows.h>
#include <d3d8.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include "pixel_font.h"
#include "tessel/loader.h"
#include "tessel/memory.h"
#include "tessel/shader.h"
#include "testkit/frame_readback.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#ifndef TESSEL_MODULE_FILE_NAME
#error "TESSEL_MODULE_FILE_NAME must name the module's file"
#endif

// The Linux win32 layer gains GDI fonts together with the module's text
// drawing. Until it declares them these stand-ins answer "no font"; any real
// declaration is a better match than a variadic one and wins.
namespace gdi_fallback {
inline HFONT CreateFontIndirectA(...) { return nullptr; }
inline BOOL DeleteObject(...) { return FALSE; }
}  // namespace gdi_fallback

namespace tools {

namespace {

// Windows colour values (0x00BBGGRR) from ARGB, keeping the top byte.
COLORREF ToColorRef(uint32_t argb) { return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16; }

// Returns a pointer into the static map, which stays valid because a std::map does not move its
// elements when others are added. A failed load is not remembered, so a later call with the same
// path tries again.
TesselModule* LoadModule(const std::string& path, std::string* error) {
  // Loaded once per process and kept, as the host keeps its back-ends.
  static std::map<std::string, TesselModule> modules;
  auto found = modules.find(path);
  if (found != modules.end()) return &found->second;
  TesselModule module;
  char message[512] = "";
  if (!TesselLoadModule(path.c_str(), &module, message, sizeof message)) {
    *error = "cannot load the module " + path + ": " + message;
    return nullptr;
  }
  if (!module.initialize()) {
    // The module is loaded but not yet in the map, so it has to be unloaded here or nothing would
    // refer to it any more.
    TesselUnloadModule(&module);
    *error = "the module answers that Direct3D 8 cannot be used here";
    return nullptr;
  }
  return &modules.emplace(path, module).first->second;
}

// The back buffer as opaque ARGB: a presented frame has no alpha of its
// own, whatever the back buffer's format keeps there.
bool ReadBackBuffer(IDirect3DDevice8* device, Image* image) {
  const testing_support::Pixels frame = testing_support::ReadBackBuffer(device);
  // An empty read-back leaves the image as the caller passed it; Play reports the failure and
  // still hands that image to the sink.
  if (frame.empty()) return false;
  image->width = static_cast<int>(frame.width);
  image->height = static_cast<int>(frame.height);
  image->pixels.resize(frame.data.size());
  for (UINT y = 0; y < frame.height; ++y)
    for (UINT x = 0; x < frame.width; ++x)
      image->At(static_cast<int>(x), static_cast<int>(y)) = 0xFF000000u | (frame.At(x, y) & 0xFFFFFF);
  return true;
}

// UTF-8 to the module's 16-bit text.
std::vector<WCHAR> Widen(const std::string& text) {
  std::vector<WCHAR> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    uint32_t code = c;
    // The lead byte tells how many continuation bytes follow; a plain ASCII byte has none. A stray
    // continuation byte (0x80 to 0xBF) also counts as having none and passes through with its own
    // value.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // Keeps only the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F, so
    // code starts as 2, becomes 0x82 and ends as 0x20AC.
    if (extra) code = c & (0x3F >> extra);
    ++i;
    // The second condition ends a sequence cut off by the end of the text, so nothing is read past
    // it.
    for (int k = 0; k < extra && i < text.size(); ++k, ++i)
      code = code << 6 | (static_cast<unsigned char>(text[i]) & 0x3F);
    // Codes beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which gives
    // 0xD83D and 0xDE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<WCHAR>(0xD800 + (code >> 10)));
      out.push_back(static_cast<WCHAR>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<WCHAR>(code));
    }
  }
  // The terminator is part of the vector's size, so a caller that needs the text length must
  // subtract one.
  out.push_back(0);
  return out;
}

// Owns the window and all resources of one play. It keeps references to the scene and the options
// and a pointer to the report, so all three must outlive it.
class Player {
 public:
  Player(const Scene& scene, const PlayOptions& options, PlayReport* report)
      : mScene(scene), mOptions(options), mReport(report) {}

  ~Player() { Teardown(); }

  // The order matters: shaders are compiled by the screen and may take surfaces as image
  // parameters, so the surfaces come first. On false, whatever was already made stays recorded for
  // Teardown.
  bool Setup(std::string* error) {
    TesselModule* module = LoadModule(mOptions.modulePath, error);
    if (module == nullptr) return false;
    mModule = module;
    mWindow = CreateWindowExA(0, "STATIC", "tessel scene", WS_POPUP, 0, 0, mScene.width, mScene.height, nullptr,
                              nullptr, nullptr, nullptr);
    if (mWindow == nullptr) return Fail(error, 0, "cannot create a window");
    for (const SurfaceDecl& s : mScene.surfaces)
      if (!MakeSurface(s, error)) return false;
    for (const ShaderDecl& s : mScene.shaders)
      if (!MakeShader(s, error)) return false;
    for (const FontDecl& f : mScene.fonts)
      if (!MakeFont(f, error)) return false;
    return true;
  }

  SetupFailure setupFailure() const { return mSetupFailure; }

  // Only cycle frames are cleared, flipped, timed and counted. The commands of any other frame run
  // once, outside BeginRendering and EndRendering, and do not advance the index.
  void Play() {
    int count = mScene.FrameCount(), index = 0;
    IDirect3DDevice8* device = Device();
    for (const Frame& frame : mScene.frames) {
      if (!frame.cycle) {
        // Failures in a frame that is not a cycle are filed under the number of the next drawn
        // frame, since index has not moved.
        mFrameNumber = index + 1;
        for (const Command& c : frame.commands) Run(c, 0, 1);
        continue;
      }
      for (int repeat = 0; repeat < frame.repeats; ++repeat, ++index) {
        auto start = std::chrono::steady_clock::now();
        mFrameNumber = index + 1;
        mScreen->BeginRendering(1, ToColorRef(frame.clear));
        // The repeat and the number of repeats let the command's values change over the cycle.
        for (const Command& c : frame.commands) Run(c, repeat, frame.repeats);
        mScreen->EndRendering();
        Image image;
        // The pixels are taken after EndRendering and before Flip, because Direct3D may leave the
        // back buffer's contents undefined once it has been presented.
        if (mOptions.readBack && !ReadBackBuffer(device, &image))
          Failure(frame.line, "the back buffer cannot be read back");
        mScreen->Flip();
        // The clock stops before the sink is called, so time spent in onFrame is not counted.
        mReport->drawMilliseconds +=
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++mReport->frames;
        // The frame is already counted when the sink answers: a stop at index 2 leaves frames at
        // 3. Without read-back the sink receives an image that was never filled.
        if (mOptions.onFrame && !mOptions.onFrame(image, index, count)) {
          mReport->stopped = true;
          return;
        }
      }
    }
  }

 private:
  bool Fail(std::string* error, int line, const std::string& message) {
    *error = line > 0 ? "line " + std::to_string(line) + ": " + message : message;
    return false;
  }

  // A set-up step that failed because the module answered failure.
  bool ModuleFail(std::string* error, int line, const std::string& message) {
    // mSetupFailure starts as Environment, so only failures that come through here are blamed on
    // the module.
    mSetupFailure = SetupFailure::ModuleCall;
    return Fail(error, line, message);
  }

  // Only records; the caller carries on with the scene.
  void Failure(int line, const std::string& what) {
    mReport->failures.push_back("frame " + std::to_string(mFrameNumber) + ", line " + std::to_string(line) + ": " +
                                what);
  }

  void Check(int result, const Command& c, const char* operation) {
    if (result == 0) Failure(c.line, std::string(operation) + " answered 0");
  }

  // Asks the screen for its driver information, so mScreen must be set. The structure is zeroed
  // first, so the device reads as null if the call does not fill it in.
  IDirect3DDevice8* Device() {
    TesselDriverInfo info;
    memset(&info, 0, sizeof info);
    info.size = sizeof info;
    mScreen->GetDriverInfo(&info);
    return static_cast<IDirect3DDevice8*>(info.device);
  }

  // Uses find rather than the index operator, so an unknown or unused name gives null without
  // adding an entry.
  cSurfaceImplementation* Surface(const std::string& name) {
    auto found = mSurfaces.find(name);
    return found == mSurfaces.end() ? nullptr : found->second;
  }

  // Each surface goes into mOwned as soon as it exists, so Teardown deletes it even if a later
  // step here fails. It gets its name in mSurfaces only once it is complete.
  bool MakeSurface(const SurfaceDecl& s, std::string* error) {
    cSurfaceImplementation* surface = nullptr;
    switch (s.kind) {
      case SurfaceKind::Screen: {
        cSurfaceImplementation* prototype = mModule->getPrototype(kTesselScreenSurface);
        surface = prototype ? prototype->NewInstance(s.width, s.height) : nullptr;
        if (surface == nullptr) return ModuleFail(error, 0, "the module makes no screen surface");
        mScreen = surface;
        mOwned.push_back(surface);
        // The window must be attached before the device is asked for below; without a device no
        // later step could draw.
        if (surface->AttachWindow(mWindow) != 1) return ModuleFail(error, 0, "AttachWindow answered 0: no device");
        surface->MakeCurrent();
        if (Device() == nullptr) return ModuleFail(error, 0, "the screen surface has no device");
        break;
      }
      case SurfaceKind::Bitmap:
        surface = TesselCreateMemorySurface(s.width, s.height, s.depth, s.alphaPlane ? 1 : 0);
        if (surface == nullptr) return Fail(error, s.line, "the host cannot make this bitmap");
        mOwned.push_back(surface);
        // The smallest row is the width times the bytes per pixel, with the depth rounded up to
        // whole bytes: 15 bits take 2 bytes, and 10 pixels of 24 bits take 30.
        if (surface->mPixels == nullptr || surface->mPitch < s.width * ((s.depth + 7) / 8))
          // Filling such a bitmap would write past its pixels.
          return Fail(error, s.line,
                      "the host library gives this bitmap a row pitch of " + std::to_string(surface->mPitch) +
                          " bytes, short of the " + std::to_string(s.width * ((s.depth + 7) / 8)) +
                          " its pixels need");
        if (!FillBitmap(surface, s, error)) return false;
        break;
      case SurfaceKind::ManagedTexture:
      case SurfaceKind::UnmanagedTexture: {
        UINT type =
            s.kind == SurfaceKind::ManagedTexture ? kTesselManagedTextureSurface : kTesselUnmanagedTextureSurface;
        cSurfaceImplementation* prototype = mModule->getPrototype(type);
        surface = prototype ? prototype->NewInstance(s.width, s.height) : nullptr;
        if (surface == nullptr)
          return ModuleFail(error, s.line, "NewInstance of the texture prototype answered null");
        mOwned.push_back(surface);
        surface->SetOpaque(s.opaque ? 1 : 0);
        // The name is looked up among the surfaces made so far, so the bitmap has to be declared
        // before the texture that loads it. A texture without a bitmap stays as NewInstance made
        // it.
        if (!s.bitmap.empty() && surface->LoadFromBitmap(Surface(s.bitmap)) == 0)
          return ModuleFail(error, s.line, "LoadFromBitmap answered 0");
        break;
      }
      case SurfaceKind::RenderTexture: {
        cSurfaceImplementation* prototype = mModule->getPrototype(kTesselRenderTextureSurface);
        surface = prototype ? prototype->NewInstance(s.width, s.height) : nullptr;
        if (surface == nullptr)
          return ModuleFail(error, s.line, "NewInstance of the render texture prototype answered null");
        mOwned.push_back(surface);
        break;
      }
    }
    mSurfaces[s.name] = surface;
    return true;
  }

  // Mixes each of the four channels on its own, alpha included; i = 0 gives a and i = n - 1 gives
  // b. Signed arithmetic lets a channel fall as well as rise: at i = 2 of n = 5, 0 to 255 gives
  // 127 and 255 to 0 gives 128.
  static uint32_t Lerp(uint32_t a, uint32_t b, int i, int n) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      int ca = a >> shift & 0xFF, cb = b >> shift & 0xFF;
      int c = n <= 1 ? ca : ca + (cb - ca) * i / (n - 1);
      out |= static_cast<uint32_t>(c) << shift;
    }
    return out;
  }

  bool FillBitmap(cSurfaceImplementation* bitmap, const SurfaceDecl& s, std::string* error) {
    // The parser read the picture and fixed the bitmap's size by it.
    const Image* png = s.picture.get();
    if (s.fill == BitmapFill::Png && (png == nullptr || png->width != s.width || png->height != s.height))
      return Fail(error, s.line, "the picture was not read with the scene");
    std::vector<uint8_t> label;
    // The mask is made once before the loops and then read by row and column, one entry per pixel
    // of the bitmap.
    if (s.fill == BitmapFill::Label) label = LabelMask(s.text, s.cell);
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        uint32_t argb = 0xFF000000u;
        switch (s.fill) {
          case BitmapFill::Blank: argb = 0; break;
          case BitmapFill::Solid: argb = s.colors[0]; break;
          case BitmapFill::Gradient:
            argb = s.vertical ? Lerp(s.colors[0], s.colors[1], y, s.height)
                              : Lerp(s.colors[0], s.colors[1], x, s.width);
            break;
          // Cell column plus cell row, odd or even, picks the colour. With a cell of 8, pixel (8,
          // 0) gives 1 and takes colors[1], while (8, 8) gives 2 and takes colors[0].
          case BitmapFill::Checker: argb = ((x / s.cell + y / s.cell) & 1) ? s.colors[1] : s.colors[0]; break;
          // Alpha rises from 0 at the left edge to 255 at the right while the colour stays the
          // same; a width of 5 gives 0, 63, 127, 191 and 255.
          case BitmapFill::AlphaRamp:
            argb = (s.colors[0] & 0xFFFFFF) | static_cast<uint32_t>(s.width <= 1 ? 255 : x * 255 / (s.width - 1))
                                                  << 24;
            break;
          case BitmapFill::Sprite: {
            // A disc with a ring, on the key colour.
            double cx = (s.width - 1) / 2.0, cy = (s.height - 1) / 2.0;
            // d is the squared distance from the centre, scaled so that 1 is the edge of the
            // bitmap. The white ring therefore lies between about 0.59 and 0.74 of the radius, the
            // roots of 0.35 and 0.55.
            double dx = (x - cx) / (s.width / 2.0), dy = (y - cy) / (s.height / 2.0), d = dx * dx + dy * dy;
            argb = d > 1.0 ? s.key : d > 0.55 ? s.colors[0] : d > 0.35 ? 0xFFFFFFFFu : s.colors[0];
            break;
          }
          case BitmapFill::Png: argb = png->At(x, y); break;
          case BitmapFill::Label:
            // Both cases carry the same colour and differ only in alpha, so the letters reach the
            // bitmap through SetAlpha below.
            argb = label[static_cast<size_t>(y) * s.width + x] ? s.colors[0] : s.colors[0] & 0xFFFFFF;
            break;
        }
        // SetPixel gets the colour without its top byte; alpha travels separately, and only for a
        // bitmap with an alpha plane.
        bitmap->SetPixel(x, y, ToColorRef(argb) & 0xFFFFFF);
        if (s.alphaPlane) bitmap->SetAlpha(x, y, static_cast<int>(argb >> 24));
      }
    }
    // Uses the same conversion and mask as the pixels, so the area around a sprite's disc, filled
    // with the key, matches it exactly.
    if (s.hasKey) bitmap->SetTransparentColor(ToColorRef(s.key) & 0xFFFFFF);
    return true;
  }

  bool MakeShader(const ShaderDecl& s, std::string*) {  // the shader never stops the scene
    cShaderObject* shader = new cShaderObject(s.effectText.c_str());
    shader->SetColorCoefficient(s.coefficient);
    for (const ShaderParameter& p : s.parameters) {
      // Every kind of parameter travels in this one pointer-sized value, and type tells how it is
      // to be read.
      DWORD_PTR value = 0;
      DWORD type = kTesselParameterInteger;
      switch (p.kind) {
        // Going through int32_t keeps the sign, so -1 fills the whole value with ones in a 64-bit
        // build too.
        case ParameterKind::Integer: value = static_cast<DWORD_PTR>(static_cast<int32_t>(p.number)); break;
        case ParameterKind::Float: {
          float f = static_cast<float>(p.number);
          uint32_t bits;
          // Copies the bit pattern instead of converting the number: 1.0 becomes 0x3F800000, not
          // 1.
          memcpy(&bits, &f, 4);
          value = bits;
          type = kTesselParameterFloat;
          break;
        }
        case ParameterKind::Color: {
          // Lowest byte first as x, y, z, w: red, green, blue, alpha.
          uint32_t c = p.color;
          // ARGB 0x80FF4020 becomes 0x802040FF.
          value = (c >> 16 & 0xFF) | (c >> 8 & 0xFF) << 8 | (c & 0xFF) << 16 | (c >> 24) << 24;
          type = kTesselParameterColor;
          break;
        }
        case ParameterKind::Image:
          // This is the surface's address, not a copy, so the surface has to outlive the shader;
          // Teardown destroys the shaders first.
          value = reinterpret_cast<DWORD_PTR>(Surface(p.surface));
          type = kTesselParameterImage;
          break;
      }
      shader->AddParameter(p.name.c_str(), type, value);
    }
    // A device without the shader's version refuses it; the scene still
    // plays, so that its effect blits show the module's plain fallback.
    char messages[1024] = "";
    if (!mScreen->CompileEffect(shader, messages, sizeof messages)) {
      std::string why = messages;
      while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
      Failure(s.line, "CompileEffect answered 0: " + why);
    }
    // Added even when compiling failed, so that commands naming this shader still have an object
    // to pass.
    mScreen->AddEffect(shader);
    mShaders[s.name] = shader;
    return true;
  }

  bool MakeFont(const FontDecl& f, std::string* error) {
    using namespace gdi_fallback;
    LOGFONTA logFont;
    memset(&logFont, 0, sizeof logFont);
    // A negative height asks GDI for the character height without internal leading; a positive one
    // would mean the whole cell.
    logFont.lfHeight = -f.size;
    logFont.lfWeight = f.bold ? 700 : 400;
    logFont.lfItalic = f.italic ? 1 : 0;
    // Copies at most one character less than the field holds; the zeroing above then guarantees
    // the terminator, and a longer name is cut.
    strncpy(logFont.lfFaceName, f.face.c_str(), sizeof logFont.lfFaceName - 1);
    HFONT font = CreateFontIndirectA(&logFont);
    if (font == nullptr) return Fail(error, f.line, "cannot create the font \"" + f.face + "\"");
    mFonts[f.name] = font;
    return true;
  }

  // Releases in order of dependence: shaders, fonts, surfaces, then the window. It also copes with
  // a Setup that stopped early, since mScreen and mWindow may still be null and the lists empty.
  void Teardown() {
    using namespace gdi_fallback;
    for (auto& s : mShaders) {
      // The screen still lists the effect, so it is taken off there before the object is
      // destroyed.
      if (mScreen != nullptr) mScreen->RemoveEffect(s.second);
      s.second->Destroy();
    }
    mShaders.clear();
    for (auto& f : mFonts) DeleteObject(f.second);
    mFonts.clear();
    // Surfaces drawn with the screen's device go before the screen.
    for (auto it = mOwned.rbegin(); it != mOwned.rend(); ++it) (*it)->Delete();
    mOwned.clear();
    // The screen was one of the owned surfaces just deleted, so this pointer must not be kept.
    mScreen = nullptr;
    if (mWindow != nullptr) DestroyWindow(mWindow);
    mWindow = nullptr;
  }

  // Runs one command for repeat r of n. All values are worked out up front, whichever of them the
  // operation uses; a name that is not found gives a null surface.
  void Run(const Command& c, int r, int n) {
    cSurfaceImplementation* source = Surface(c.source);
    cSurfaceImplementation* destination = Surface(c.destination);
    int x = c.x.IntAt(r, n), y = c.y.IntAt(r, n), w = c.width.IntAt(r, n), h = c.height.IntAt(r, n);
    int sx = c.sourceX.IntAt(r, n), sy = c.sourceY.IntAt(r, n);
    int sw = c.sourceWidth.IntAt(r, n), sh = c.sourceHeight.IntAt(r, n);
    // The BlitEx operations take their position as floats, so a moving picture keeps its fractions
    // there, while the others use the whole numbers above.
    float fx = static_cast<float>(c.x.At(r, n)), fy = static_cast<float>(c.y.At(r, n));
    float scaleX = static_cast<float>(c.scaleX.At(r, n)), scaleY = static_cast<float>(c.scaleY.At(r, n));
    float angle = static_cast<float>(c.angle.At(r, n));
    POINT hot = {c.hotX.IntAt(r, n), c.hotY.IntAt(r, n)};
    // One argument serves two purposes: the address of the named shader or, without a name, the
    // plain number from the command.
    INT_PTR parameter =
        c.shader.empty() ? static_cast<INT_PTR>(c.parameter) : reinterpret_cast<INT_PTR>(mShaders[c.shader]);
    DWORD effect = c.effect, flags = c.flags;
    switch (c.op) {
      case Op::Blit:
        // Blit, Stretch and BlitEx are called on the source and given the destination. The
        // FromBitmap operations below are the other way round, with the bitmap as the argument.
        Check(source->Blit(destination, x, y, sx, sy, sw, sh, c.mode, effect, parameter, flags), c, "Blit");
        break;
      case Op::Stretch:
        Check(source->Stretch(destination, x, y, w, h, sx, sy, sw, sh, c.mode, effect, parameter, flags), c,
              "Stretch");
        break;
      case Op::BlitEx:
        Check(source->BlitEx(destination, fx, fy, scaleX, scaleY, sx, sy, sw, sh, &hot, angle, c.mode, effect,
                             parameter, flags),
              c, "BlitEx");
        break;
      case Op::BlitFromBitmap:
        Check(destination->BlitFromBitmap(source, x, y, sx, sy, sw, sh, c.mode, effect, parameter, flags), c,
              "BlitFromBitmap");
        break;
      case Op::StretchFromBitmap:
        Check(destination->StretchFromBitmap(source, x, y, w, h, sx, sy, sw, sh, c.mode, effect, parameter, flags),
              c, "StretchFromBitmap");
        break;
      case Op::BlitExFromBitmap:
        Check(destination->BlitExFromBitmap(source, fx, fy, scaleX, scaleY, sx, sy, sw, sh, &hot, angle, c.mode,
                                            effect, parameter, flags),
              c, "BlitExFromBitmap");
        break;
      case Op::Load: Check(destination->LoadFromBitmap(source), c, "LoadFromBitmap"); break;
      case Op::MirrorHorizontal: Check(destination->FlipHorizontal(x, y, w, h), c, "FlipHorizontal"); break;
      case Op::MirrorVertical: Check(destination->FlipVertical(x, y, w, h), c, "FlipVertical"); break;
      case Op::SetOpaque: destination->SetOpaque(c.mode); break;
      case Op::Render:
        // The clear colour keeps its top byte, so a render texture can be cleared to a transparent
        // colour; the drawing operations below mask that byte off.
        if (destination->BeginRendering(c.clear ? 1 : 0, ToColorRef(c.colors[0])) == 0)
          Failure(c.line, "BeginRendering answered 0");
        // The nested commands get the same r and n, so their values move in step with the
        // enclosing frame.
        for (const Command& inner : c.body) Run(inner, r, n);
        destination->EndRendering();
        break;
      case Op::Fill: Check(destination->Fill(x, y, w, h, ToColorRef(c.colors[0]) & 0xFFFFFF), c, "Fill"); break;
      case Op::Gradient: {
        COLORREF colors[4];
        for (int i = 0; i < 4; ++i) colors[i] = ToColorRef(c.colors[i]) & 0xFFFFFF;
        Check(destination->FillGradient(x, y, w, h, colors, 0), c, "FillGradient");
        break;
      }
      case Op::Line:
        Check(
            destination->DrawLine(x, y, c.x2.IntAt(r, n), c.y2.IntAt(r, n), 0, ToColorRef(c.colors[0]) & 0xFFFFFF),
            c, "DrawLine");
        break;
      case Op::Text:
      case Op::TextAligned: {
        // RECT holds edges, not sizes: x = 10 with a width of 100 gives right = 110.
        RECT rect = {x, y, x + w, y + h};
        HFONT font = mFonts[c.font];
        COLORREF color = ToColorRef(c.colors[0]) & 0xFFFFFF;
        int count = static_cast<int>(c.text.size());
        if (c.wide) {
          std::vector<WCHAR> text = Widen(c.text);
          // Leaves out the terminator added by Widen. The count is in 16-bit units, so a character
          // stored as a surrogate pair counts as two, while the narrow calls count bytes.
          count = static_cast<int>(text.size()) - 1;
          // Only the formatted calls take the effect and its parameter; the aligned ones have no
          // place for them, so a command's effect does not apply there.
          if (c.op == Op::Text)
            Check(destination->DrawTextFormattedW(text.data(), count, &rect, c.format, color, font, 0, effect,
                                                  parameter, 0, 0, 0, 0),
                  c, "DrawTextFormattedW");
          else
            Check(
                destination->DrawTextAlignedW(text.data(), count, 0, 0, c.format, &rect, color, font, 0, 0, 0, 0),
                c, "DrawTextAlignedW");
        } else if (c.op == Op::Text) {
          Check(destination->DrawTextFormattedA(c.text.c_str(), count, &rect, c.format, color, font, 0, effect,
                                                parameter, 0, 0, 0, 0),
                c, "DrawTextFormattedA");
        } else {
          Check(
              destination->DrawTextAlignedA(c.text.c_str(), count, 0, 0, c.format, &rect, color, font, 0, 0, 0, 0),
              c, "DrawTextAlignedA");
        }
        break;
      }
      // Goes to the screen whatever destination the command names.
      case Op::Flush: mScreen->FlushSpriteBatch(0); break;
      case Op::Release: destination->ReleaseDeviceResources(); break;
    }
  }

  const Scene& mScene;
  const PlayOptions& mOptions;
  PlayReport* mReport;
  TesselModule* mModule = nullptr;
  HWND mWindow = nullptr;
  cSurfaceImplementation* mScreen = nullptr;
  // Names only; the surfaces are owned through mOwned, and the screen is listed here too, so
  // commands can draw to it by name.
  std::map<std::string, cSurfaceImplementation*> mSurfaces;
  std::vector<cSurfaceImplementation*> mOwned;  // in creation order; the screen first
  std::map<std::string, cShaderObject*> mShaders;
  std::map<std::string, HFONT> mFonts;
  // Still 0 during Setup, so a shader that does not compile is reported under frame 0.
  int mFrameNumber = 0;
  SetupFailure mSetupFailure = SetupFailure::Environment;
};

}  // namespace

// The report is reset first, so nothing from an earlier play remains. The player is destroyed on
// return, which releases its resources, while the module stays loaded for the next scene.
bool PlayScene(const Scene& scene, const PlayOptions& options, PlayReport* report, std::string* error,
               SetupFailure* failure) {
  *report = PlayReport();
  if (failure) *failure = SetupFailure::None;
  Player player(scene, options, report);
  if (!player.Setup(error)) {
    if (failure) *failure = player.setupFailure();
    return false;
  }
  player.Play();
  return true;
}

std::string RuntimeDescription() {
#if defined(_WIN32)
  std::string text = "the system's Direct3D 8 runtime";
  // GetModuleHandleA finds only a library that is already loaded, so the path is missing if
  // nothing has loaded Direct3D 8 yet.
  HMODULE d3d8 = GetModuleHandleA("d3d8.dll");
  char path[MAX_PATH] = "";
  if (d3d8 != nullptr && GetModuleFileNameA(d3d8, path, sizeof path) > 0) text += std::string(" (") + path + ")";
  typedef const char*(CDECL * WineVersion)(void);
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports this function and the one in Windows does not, so a null pointer means
  // the program is not running under Wine.
  WineVersion wine =
      ntdll ? reinterpret_cast<WineVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
            : nullptr;
  if (wine != nullptr) text += std::string(", under Wine ") + wine();
  return text;
#else
  return "our software Direct3D 8 runtime (platform/d3d8, the Linux build)";
#endif
}

// Prefers the path the system reports for the running program, since argv0 may be relative or a
// bare name; argv0 serves only when that fails.
std::string DefaultModulePath(const char* argv0) {
  std::string program;
#if defined(_WIN32)
  char path[MAX_PATH] = "";
  if (GetModuleFileNameA(nullptr, path, sizeof path) > 0) program = path;
#else
  char path[4096];
  // readlink writes no terminator, so the text is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) program.assign(path, static_cast<size_t>(n));
#endif
  if (program.empty() && argv0 != nullptr) program = argv0;
  size_t slash = program.find_last_of("/\\");
  // Keeps the slash, so "/opt/bin/player" gives "/opt/bin/". Without a slash the directory is
  // empty and the result is the bare file name.
  std::string directory = slash == std::string::npos ? std::string() : program.substr(0, slash + 1);
  return directory + TESSEL_MODULE_FILE_NAME;
}

}  // namespace tools
