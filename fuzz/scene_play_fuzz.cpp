// Arbitrary text as a scene script, played on the software runtime when the
// parser takes it: whatever a valid script asks, the player and the module
// neither crash nor read outside a buffer, and every frame comes back with
// the screen's size. Scenes are kept small here so that each input plays
// in milliseconds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scene.h"
#include "scene_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  tools::Scene scene;
  tools::ParseError error;
  std::string text(reinterpret_cast<const char*>(data), size);
  // Names of files are resolved beside a folder that does not exist; an
  // absolute name (a device, a pipe that would block) is made relative.
  for (size_t i = 0; i < text.size(); ++i)
    if ((text[i] == '/' || text[i] == '\\') &&
        (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '"'))
      text[i] = '_';
  if (!tools::ParseScene(text, "/nonexistent/fuzz.tsc", &scene, &error)) return 0;
  long long pixels = 0;
  for (const tools::SurfaceDecl& s : scene.surfaces) pixels += static_cast<long long>(s.width) * s.height;
  if (pixels > (1 << 18) || scene.FrameCount() > 4) return 0;
  tools::PlayOptions options;
  options.modulePath = TESSEL_MODULE_PATH;
  int frames = 0;
  options.onFrame = [&](const tools::Image& frame, int, int) {
    if (frame.width != scene.width || frame.height != scene.height) __builtin_trap();
    ++frames;
    return true;
  };
  tools::PlayReport report;
  std::string why;
  if (tools::PlayScene(scene, options, &report, &why) && frames != scene.FrameCount()) __builtin_trap();
  return 0;
}
