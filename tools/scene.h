// A scene script parsed: the surfaces it names, the shader objects and fonts
// it sets up, and its frames of drawing commands. The parser checks every
// name, number and operation before anything is drawn, so a player never
// meets a malformed scene.
#ifndef TESSEL_TOOLS_SCENE_H
#define TESSEL_TOOLS_SCENE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "png_file.h"

namespace tools {

// ---- limits of a script, each refused with its line ----

constexpr size_t kMaxScriptBytes = size_t(16) << 20;  // a script file
constexpr size_t kMaxEffectBytes = size_t(1) << 20;   // an effect file of `shader`
constexpr int kMaxSurfaceSide = 4096;                 // the screen, bitmaps (PNGs, labels), render textures
constexpr long long kMaxScenePixels = 1LL << 25;      // all surfaces of a scene together
constexpr size_t kMaxLabelLength = 256;               // characters of a `label`
constexpr int kMaxBlockDepth = 32;                    // frame, render and when blocks inside each other
constexpr int kMaxRepeats = 100000;                   // `repeat` of one frame
constexpr long long kMaxFrames = 1000000;             // frames of a scene, counting repeats

// ---- capabilities of the module a scene may use ----

struct Capability {
  const char* name;  // as a script writes it after `requires` and `when`
  bool available;    // whether the module has it (see capabilities.cpp)
  const char* what;  // the operations it covers, for messages
};

// Every capability, in a fixed order.
const std::vector<Capability>& Capabilities();
// Null for an unknown name.
const Capability* FindCapability(const std::string& name);

// ---- numbers that may change over the repeats of a frame ----

// `from..to` in a script: linear from the first repeat of a frame to its
// last. A plain number has from == to.
struct Number {
  double from = 0;
  double to = 0;
  double At(int repeat, int repeats) const {
    return repeats <= 1 ? from : from + (to - from) * repeat / (repeats - 1);
  }
  int IntAt(int repeat, int repeats) const;
};

// ---- surfaces ----

enum class SurfaceKind { Screen, Bitmap, ManagedTexture, UnmanagedTexture, RenderTexture };

enum class BitmapFill { Blank, Solid, Gradient, Checker, AlphaRamp, Sprite, Png, Label };

struct SurfaceDecl {
  std::string name;
  SurfaceKind kind = SurfaceKind::Bitmap;
  int line = 0;
  int width = 0;
  int height = 0;
  // Bitmaps.
  int depth = 32;
  bool alphaPlane = false;
  BitmapFill fill = BitmapFill::Blank;
  uint32_t colors[2] = {0xFF000000u, 0xFF000000u};  // ARGB
  bool vertical = false;                            // gradient direction
  int cell = 8;                                     // checker cell, label scale
  std::string text;                                 // png file (resolved), label text
  std::shared_ptr<const Image> picture;             // the png file's pixels, read by the parser
  bool hasKey = false;
  uint32_t key = 0;  // ARGB; the transparent colour
  // Texture surfaces.
  std::string bitmap;  // the bitmap loaded at creation; empty for a texture declared by its size
  bool opaque = false;
};

// ---- shader objects and fonts ----

enum class ParameterKind { Integer, Float, Color, Image };

struct ShaderParameter {
  std::string name;
  ParameterKind kind = ParameterKind::Integer;
  double number = 0;
  uint32_t color = 0;   // ARGB as written; stored lowest byte first as x, y, z, w
  std::string surface;  // an image parameter
};

struct ShaderDecl {
  std::string name;
  int line = 0;
  std::string effectText;
  uint32_t coefficient = 0xFFFFFFFFu;
  std::vector<ShaderParameter> parameters;
};

struct FontDecl {
  std::string name;
  int line = 0;
  std::string face;
  int size = 12;
  bool bold = false;
  bool italic = false;
};

// ---- drawing commands ----

enum class Op {
  Blit,
  Stretch,
  BlitEx,
  BlitFromBitmap,
  StretchFromBitmap,
  BlitExFromBitmap,
  Load,
  MirrorHorizontal,
  MirrorVertical,
  SetOpaque,
  Render,
  Fill,
  Gradient,
  Line,
  Text,
  TextAligned,
  Flush,
  Release,
};

struct Command {
  Op op = Op::Blit;
  int line = 0;
  std::string source;       // the surface the operation is called on, or the bitmap read
  std::string destination;  // the surface drawn into
  std::string font;
  Number x, y, width, height;
  bool hasSize = false;
  bool hasSource = false;
  Number sourceX, sourceY, sourceWidth, sourceHeight;
  Number scaleX{1, 1}, scaleY{1, 1}, angle;
  Number hotX, hotY, x2, y2;
  // Blit arguments as the host passes them.
  int mode = 1;
  uint32_t effect = 0;
  int64_t parameter = 0;
  std::string shader;  // effect 13: the parameter is this shader object
  uint32_t flags = 0;
  uint32_t colors[4] = {};  // ARGB
  uint32_t format = 0;      // text format or alignment
  bool wide = false;
  bool clear = false;  // render blocks
  std::string text;
  std::vector<Command> body;  // render blocks
};

struct Frame {
  int line = 0;
  // False for a 'between' block: its commands are played once, outside the
  // screen's frame cycle, and it is not counted as a frame.
  bool cycle = true;
  int repeats = 1;
  uint32_t clear = 0xFF000000u;  // ARGB
  std::vector<Command> commands;
};

struct Scene {
  std::string path;
  int width = 0;
  int height = 0;
  int tolerance = 0;                  // largest channel difference still counted equal
  long allowed = 0;                   // differing pixels allowed between builds
  std::vector<std::string> needs;     // capabilities the whole scene needs
  std::vector<SurfaceDecl> surfaces;  // in declaration order; the screen first
  std::vector<ShaderDecl> shaders;
  std::vector<FontDecl> fonts;
  std::vector<Frame> frames;

  const SurfaceDecl* FindSurface(const std::string& name) const;
  int FrameCount() const;  // counting repeats, not counting 'between' blocks
};

struct ParseError {
  int line = 0;  // 0: about the file as a whole
  std::string message;
  std::string Text(const std::string& path) const;
};

// Parses a script's text; `path` names it in messages and anchors relative
// file names. False with the first error when the script is not valid.
bool ParseScene(const std::string& text, const std::string& path, Scene* scene, ParseError* error);
bool ParseSceneFile(const std::string& path, Scene* scene, ParseError* error);

// The scene's capabilities that the module does not have yet, by name.
std::vector<std::string> MissingCapabilities(const Scene& scene);

}  // namespace tools

#endif
