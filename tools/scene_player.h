// Plays a parsed scene as the host does: loads the module through the host
// library's loader, makes the window, the screen surface and every surface
// of the scene from the module's prototypes, runs the frames and hands each
// frame's pixels, read back through the public Direct3D 8 API just before
// the flip, to a sink.
#ifndef TESSEL_TOOLS_SCENE_PLAYER_H
#define TESSEL_TOOLS_SCENE_PLAYER_H

#include <functional>
#include <string>
#include <vector>

#include "png_file.h"
#include "scene.h"

namespace tools {

struct PlayOptions {
  std::string modulePath;  // the module's file
  bool readBack = true;    // false: draw and flip only (for timing)
  // Called after each flipped frame with its index from 0 and the count;
  // false stops the play before the next frame.
  std::function<bool(const Image& frame, int index, int count)> onFrame;
};

struct PlayReport {
  int frames = 0;
  bool stopped = false;         // the frame sink asked to stop
  double drawMilliseconds = 0;  // drawing, reading back and flipping, all frames
  // Each failed module call as "frame F, line L: what answered what".
  std::vector<std::string> failures;
};

// Why a scene could not be set up.
enum class SetupFailure {
  None,
  Environment,  // the module does not load, no window
  ModuleCall,   // a call of the module answered failure (no device, a surface not made, an effect not compiled)
};

// False with `error` when the scene cannot be set up at all (the module
// does not load, the screen gets no device, a declared surface cannot be
// made), and why in `failure`; failed calls while playing are listed in the
// report instead, and the frames are still drawn.
bool PlayScene(const Scene& scene, const PlayOptions& options, PlayReport* report, std::string* error,
               SetupFailure* failure = nullptr);

// Which Direct3D 8 runtime a player draws with, in one line.
std::string RuntimeDescription();

// The module's file beside the running program.
std::string DefaultModulePath(const char* argv0);

}  // namespace tools

#endif
