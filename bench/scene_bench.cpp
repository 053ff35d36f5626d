// Frames per second of the showcase scene on the software runtime, played as
// the renderer plays it: drawing and flipping only, with the frame read
// back, and with the PNG encoded too. Beside it, in the same run, the
// reference: an empty frame (clear and flip) of the same size, which is the
// floor every frame pays.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "png_file.h"
#include "scene.h"
#include "scene_player.h"

namespace {

struct Rate {
  double play = 0;   // frames per second of whole plays, set-up included
  double frame = 0;  // frames per second of the frames alone
};

struct Row {
  const char* name;
  Rate rate;
};

Rate Measure(const tools::Scene& scene, int iterations, bool readBack, bool encode) {
  tools::PlayOptions options;
  options.modulePath = TESSEL_MODULE_PATH;
  options.readBack = readBack;
  size_t bytes = 0;
  double encodeMilliseconds = 0;
  if (encode)
    options.onFrame = [&](const tools::Image& frame, int, int) {
      auto begin = std::chrono::steady_clock::now();
      bytes += tools::EncodePng(frame, false).size();
      encodeMilliseconds +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      return true;
    };
  tools::PlayReport report;
  std::string error;
  // One play to load the module and warm the caches.
  if (!tools::PlayScene(scene, options, &report, &error)) {
    fprintf(stderr, "scene_bench: %s\n", error.c_str());
    exit(1);
  }
  encodeMilliseconds = 0;
  auto start = std::chrono::steady_clock::now();
  int frames = 0;
  double frameMilliseconds = 0;
  for (int i = 0; i < iterations; ++i) {
    tools::PlayScene(scene, options, &report, &error);
    frames += report.frames;
    frameMilliseconds += report.drawMilliseconds;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  Rate rate;
  rate.play = seconds > 0 ? frames / seconds : 0;
  // The encoding runs in the frame sink, after the frame's own time.
  double frameSeconds = (frameMilliseconds + encodeMilliseconds) / 1000;
  rate.frame = frameSeconds > 0 ? frames / frameSeconds : 0;
  return rate;
}

}  // namespace

int main(int argc, char** argv) {
  int iterations = 200;
  std::string path = TESSEL_SCENES_DIR "/showcase.tsc";
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--iterations") == 0 && i + 1 < argc)
      iterations = atoi(argv[++i]);
    else if (strcmp(argv[i], "--scene") == 0 && i + 1 < argc)
      path = argv[++i];
    else {
      fprintf(stderr, "usage: scene_bench [--iterations N] [--scene FILE]\n");
      return 1;
    }
  }
  if (iterations < 1) iterations = 1;
  tools::Scene scene, empty;
  tools::ParseError error;
  if (!tools::ParseSceneFile(path, &scene, &error)) {
    fprintf(stderr, "%s\n", error.Text(path).c_str());
    return 1;
  }
  std::string emptyText =
      "screen " + std::to_string(scene.width) + " " + std::to_string(scene.height) + "\nframe\nend\n";
  tools::ParseScene(emptyText, "empty", &empty, &error);

  // Each play also sets up and tears down every surface of the scene, as the
  // renderer does once per run.
  const Row rows[] = {
      {"empty frame: clear and flip (reference)", Measure(empty, iterations, false, false)},
      {"showcase: draw and flip", Measure(scene, iterations, false, false)},
      {"showcase: draw, read back, flip", Measure(scene, iterations, true, false)},
      {"showcase: draw, read back, flip, encode PNG", Measure(scene, iterations, true, true)},
  };
  printf("%d plays of %s (%dx%d, %d frame%s each), software runtime\n", iterations, path.c_str(), scene.width,
         scene.height, scene.FrameCount(), scene.FrameCount() == 1 ? "" : "s");
  printf("%-46s %16s %16s\n", "frames per second", "whole play", "frame alone");
  for (const Row& r : rows) printf("%-46s %16.1f %16.1f\n", r.name, r.rate.play, r.rate.frame);
  printf(
      "(a whole play sets up and tears down the window, the screen and every surface, as one run of\n"
      " the renderer does; a frame alone is BeginRendering to Flip, with the read-back when asked)\n");
  return 0;
}
