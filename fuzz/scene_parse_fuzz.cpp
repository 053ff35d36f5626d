// Arbitrary text as a scene script. The parser answers valid or an error
// with a line inside the text, never more than the limits allow, and a
// valid scene holds only what a player may meet.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scene.h"

namespace {

// Files the script names are looked for beside a script that is nowhere.
const char kPath[] = "/nonexistent/fuzz.tsc";

void CheckCommands(const std::vector<tools::Command>& commands, int depth) {
  if (depth > tools::kMaxBlockDepth) __builtin_trap();
  for (const tools::Command& c : commands) {
    if (c.line < 1) __builtin_trap();
    CheckCommands(c.body, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // Names of files are resolved beside a folder that does not exist; an
  // absolute name (a device, a pipe that would block) is made relative.
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] == '/' || text[i] == '\\') &&
        (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '"'))
      text[i] = '_';
  tools::Scene scene;
  tools::ParseError error;
  if (!tools::ParseScene(text, kPath, &scene, &error)) {
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    if (error.message.empty() || error.line < 0 || static_cast<size_t>(error.line) > lines) __builtin_trap();
    return 0;
  }
  if (scene.width < 1 || scene.width > tools::kMaxSurfaceSide || scene.height < 1 ||
      scene.height > tools::kMaxSurfaceSide || scene.frames.empty() || scene.FrameCount() > tools::kMaxFrames)
    __builtin_trap();
  long long pixels = 0;
  for (const tools::SurfaceDecl& s : scene.surfaces) {
    if (s.width < 1 || s.height < 1 || s.width > tools::kMaxSurfaceSide || s.height > tools::kMaxSurfaceSide)
      __builtin_trap();
    pixels += static_cast<long long>(s.width) * s.height;
  }
  if (pixels > tools::kMaxScenePixels) __builtin_trap();
  for (const tools::Frame& f : scene.frames) CheckCommands(f.commands, 1);
  return 0;
}
