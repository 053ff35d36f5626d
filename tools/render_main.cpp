// tessel_render: plays a scene script as the host would and writes each
// flipped frame as a PNG file.
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#if defined(_WIN32)
#include <io.h>
// The Windows C runtime declares these two calls with a leading underscore; the macros let Run use
// one spelling on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>

#include "d3d8_controls.h"
#endif

#include "file_io.h"
#include "png_file.h"
#include "scene.h"
#include "scene_player.h"

namespace {

// Runs the command line of the scene player: reads the options, parses the script, plays it
// through PlayScene and turns the outcome into an exit status. Run does the work in order of cost,
// so option errors, script errors, lacking capabilities and an unwritable folder are found before
// a frame is drawn. Pictures are written from the onFrame callback during the last pass, while
// totals over the passes gather in one report for the closing lines. main only turns exceptions
// into messages and status 1.
const char kUsage[] =
    "usage: tessel_render [options] SCENE\n"
    "\n"
    "Plays the scene script SCENE through the display back-end module, as the\n"
    "host library does, and writes each flipped frame as a PNG file.\n"
    "\n"
    "options:\n"
    "  -o, --output PREFIX  name of the pictures: PREFIX.png for a scene of one\n"
    "                       frame, PREFIX-000.png, PREFIX-001.png ... otherwise\n"
    "                       (default: the scene's file name without its folder\n"
    "                       and extension, in the current folder)\n"
    "      --no-output      draw, read back and time the frames; write nothing\n"
    "      --check          check the script and stop; draws nothing\n"
    "      --frames A-B     write only frames A to B (or A alone), numbered\n"
    "                       from 0 as the pictures are; the frames before\n"
    "                       still play, so the range draws as in the whole\n"
    "                       scene\n"
    "      --repeat N       play the whole scene N times (for timing); the\n"
    "                       pictures are those of the last play\n"
    "      --runtime        say which Direct3D 8 runtime draws (ours, or the\n"
    "                       system's); without a SCENE, only that\n"
    "      --module FILE    the module to load (default: the module beside\n"
    "                       this program)\n"
    "      --profile NAME   draw on the software device as the hardware NAME\n"
    "                       would (Linux build only): modern (the default),\n"
    "                       ps11, no-shaders, pow2, small, desktop16, wine;\n"
    "                       the README lists their values\n"
    "  -q, --quiet          no progress and no timing line\n"
    "  -h, --help           this text\n"
    "\n"
    "Progress (frames done of all) is shown when standard error is a terminal.\n"
    "The timing line gives milliseconds per frame for drawing, reading back\n"
    "and flipping, without writing the pictures.\n"
    "\n"
    "Each picture is written to a temporary file beside it and renamed when\n"
    "complete: a name never holds a partial picture. The first picture that\n"
    "cannot be written stops the run.\n"
    "\n"
    "exit status:\n"
    "  0  every frame drawn and written\n"
    "  2  the script has an error, cannot be read, is over a limit, or needs an\n"
    "     operation the module does not have yet (nothing is drawn)\n"
    "  3  a module call answered failure (reported with frame and line; the\n"
    "     pictures are still written)\n"
    "  4  a picture could not be written (the output folder is checked before\n"
    "     the first frame)\n"
    "  1  anything else: wrong options, the module cannot be loaded, out of\n"
    "     memory\n"
    "\n"
    "The script language and its limits are described in the README.\n";

// Cuts the folder at the last slash of either kind, then the extension at the last dot:
// "scenes/a.b.txt" gives "a.b". A name whose only dot comes first, such as ".scene", stays whole,
// since cutting there would leave nothing.
std::string DefaultPrefix(const std::string& scene) {
  size_t slash = scene.find_last_of("/\\");
  std::string name = slash == std::string::npos ? scene : scene.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The count is that of the whole scene, not of the pictures written, so --frames 3 on a scene of
// ten still gives PREFIX-003.png. Three digits are a minimum width: index 1000 becomes -1000.
std::string FrameFile(const std::string& prefix, int index, int count) {
  if (count == 1) return prefix + ".png";
  // Room for the dash, the ten digits of the largest int and the terminator.
  char number[16];
  snprintf(number, sizeof number, "-%03d", index);
  return prefix + number + ".png";
}

int Run(int argc, char** argv) {
  std::string scenePath, prefix, modulePath;
  bool write = true, checkOnly = false, runtime = false, quiet = false;
  int passes = 1;
  // These defaults let each frame pass the range test in onFrame when --frames is not given.
  long firstFrame = 0, lastFrame = LONG_MAX;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures the loop's i by reference and moves it on, so the loop does not read the value as
    // an option of its own. Without a value it ends the process itself, as the caller expects a
    // text back.
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "tessel_render: %s needs a value\n", name);
        exit(1);
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else if (a == "-o" || a == "--output") {
      prefix = value("--output");
    } else if (a == "--no-output") {
      write = false;
    } else if (a == "--check") {
      checkOnly = true;
    } else if (a == "--frames") {
      const char* text = value("--frames");
      char* end = nullptr;
      // strtol sets errno only on failure, so an older error has to be cleared before the test
      // below.
      errno = 0;
      // strtol leaves end at the first character it did not read. For "3-7" that is the dash, and
      // the second call reads 7; for "5" it is the terminator, and the range stays 5 to 5.
      firstFrame = strtol(text, &end, 10);
      lastFrame = firstFrame;
      if (end != text && *end == '-') {
        const char* second = end + 1;
        lastFrame = strtol(second, &end, 10);
        // With nothing after the dash, as in "3-", end goes back to the start of the text, where a
        // digit stands, so the test for the terminator below refuses it.
        if (end == second) end = const_cast<char*>(text);
      }
      // The first character is tested because strtol itself would skip blanks and take a sign. A
      // number too large for a long shows in errno.
      if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || firstFrame < 0 || lastFrame < firstFrame ||
          lastFrame > 1000000) {
        fprintf(stderr, "tessel_render: --frames needs A-B or A, frame numbers from 0 to 1000000, A <= B\n");
        return 1;
      }
    } else if (a == "--repeat") {
      const char* text = value("--repeat");
      char* end = nullptr;
      errno = 0;
      long n = strtol(text, &end, 10);
      // An empty text leaves end on the terminator, just as a complete number does, so it needs
      // its own test. The upper bound keeps the cast to int exact.
      if (*text == '\0' || *end != '\0' || errno != 0 || n < 1 || n > 1000000) {
        fprintf(stderr, "tessel_render: --repeat needs a count from 1 to 1000000\n");
        return 1;
      }
      passes = static_cast<int>(n);
    } else if (a == "--runtime") {
      runtime = true;
    } else if (a == "--module") {
      modulePath = value("--module");
    } else if (a == "--profile") {
      const std::string name = value("--profile");
#if defined(_WIN32)
      fprintf(stderr,
              "tessel_render: --profile %s: profiles are the Linux build's software device; "
              "this build draws with the system's runtime\n",
              name.c_str());
      return 1;
#else
      if (!d3d8ctl::UseProfile(name)) {
        std::string names;
        for (const d3d8ctl::Profile& p : d3d8ctl::Profiles()) names += " " + p.name;
        fprintf(stderr, "tessel_render: no device profile %s; there are:%s\n", name.c_str(), names.c_str());
        return 1;
      }
#endif
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (!a.empty() && a[0] == '-') {
      // Whatever starts with a dash is taken as an option, so a scene file named that way has to
      // be given with a folder, as in ./-name.
      fprintf(stderr, "tessel_render: unknown option %s (see --help)\n", a.c_str());
      return 1;
    } else if (scenePath.empty()) {
      scenePath = a;
    } else {
      fprintf(stderr, "tessel_render: one scene at a time (see --help)\n");
      return 1;
    }
  }
  if (modulePath.empty()) modulePath = tools::DefaultModulePath(argv[0]);
  if (scenePath.empty() && runtime) {
    // The runtime is known for certain only once the module has made a
    // device; a one-pixel scene makes one.
    tools::Scene probe;
    tools::ParseError error;
    // The text is constant and the least the parser accepts, a screen and one empty frame, so the
    // result is not looked at.
    tools::ParseScene("screen 1 1\nframe\nend\n", "runtime probe", &probe, &error);
    tools::PlayOptions options;
    options.modulePath = modulePath;
    options.readBack = false;
    tools::PlayReport report;
    std::string failure;
    tools::SetupFailure why;
    if (!tools::PlayScene(probe, options, &report, &failure, &why)) {
      fprintf(stderr, "tessel_render: %s\n", failure.c_str());
      // Only a failed module call gives status 3; the other reasons for not playing count as 1.
      return why == tools::SetupFailure::ModuleCall ? 3 : 1;
    }
    printf("runtime: %s\n", tools::RuntimeDescription().c_str());
    return 0;
  }
  if (scenePath.empty()) {
    fputs(kUsage, stderr);
    return 1;
  }

  tools::Scene scene;
  tools::ParseError error;
  if (!tools::ParseSceneFile(scenePath, &scene, &error)) {
    fprintf(stderr, "%s\n", error.Text(scenePath).c_str());
    return 2;
  }
  // A scene may parse and still need what the module lacks, because a 'requires' line silences the
  // parser's own check. This is where such a scene stops.
  std::vector<std::string> missing = tools::MissingCapabilities(scene);
  if (!missing.empty()) {
    // FindCapability cannot give null here: MissingCapabilities keeps only names it has found
    // itself.
    for (const std::string& name : missing)
      fprintf(stderr, "%s: the scene requires %s, which the module does not have yet\n", scenePath.c_str(),
              tools::FindCapability(name)->what);
    return 2;
  }
  // Stands after the capability test, so --check also answers 2 for a scene the module cannot
  // play.
  if (checkOnly) {
    printf("%s: %d frames, no errors\n", scenePath.c_str(), scene.FrameCount());
    return 0;
  }
  if (prefix.empty()) prefix = DefaultPrefix(scenePath);
  const int count = scene.FrameCount();
  if (write) {
    // Found before anything is drawn, not after the first frame.
    std::string why;
    // The name of picture 0 stands for the whole series, even if --frames leaves that picture out,
    // because the pictures share one folder.
    if (!tools::CheckFolderWritable(FrameFile(prefix, 0, count), &why)) {
      fprintf(stderr, "tessel_render: cannot write the pictures: %s\n", why.c_str());
      return 4;
    }
  }

  const bool progress = !quiet && isatty(fileno(stderr));
  // A scene may have 1000000 frames and be played 1000000 times, which is far more than an int
  // holds.
  const long long total = static_cast<long long>(count) * passes;
  long long done = 0;
  double writeMilliseconds = 0;
  bool writeFailed = false;
  int written = 0;
  tools::PlayOptions options;
  options.modulePath = modulePath;
  tools::PlayReport report, last;
  for (int pass = 0; pass < passes && !writeFailed; ++pass) {
    bool lastPass = pass + 1 == passes;
    // The callback holds references to locals of this pass, lastPass among them, so it is set anew
    // on each turn of the loop. Its return value tells PlayScene whether to go on.
    options.onFrame = [&](const tools::Image& frame, int index, int frames) {
      ++done;
      if (progress) fprintf(stderr, "\r%s: frame %lld of %lld", scenePath.c_str(), done, total);
      // Frames that are not written were still drawn and are counted in the progress, which covers
      // the passes together.
      if (!lastPass || !write || index < firstFrame || index > lastFrame) return true;
      auto start = std::chrono::steady_clock::now();
      std::string why;
      if (!tools::WritePng(FrameFile(prefix, index, frames), frame, false, &why)) {
        // The message counts frames from 1 while file names count from 0: frame 1 is
        // PREFIX-000.png. The line feed first ends the progress line, which was left open by its
        // carriage return.
        fprintf(stderr, "%stessel_render: cannot write frame %d: %s\n", progress ? "\n" : "", index + 1,
                why.c_str());
        writeFailed = true;
        return false;
      }
      ++written;
      writeMilliseconds +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      return true;
    };
    std::string failure;
    tools::SetupFailure why;
    if (!tools::PlayScene(scene, options, &last, &failure, &why)) {
      if (progress) fputc('\n', stderr);
      fprintf(stderr, "%s: %s\n", scenePath.c_str(), failure.c_str());
      return why == tools::SetupFailure::ModuleCall ? 3 : 1;
    }
    report.frames += last.frames;
    report.drawMilliseconds += last.drawMilliseconds;
    // Failures are taken from the first pass alone, so --repeat does not print the same messages
    // again for each play.
    if (pass == 0) report.failures = last.failures;
  }
  // After a failed write the callback has already ended the progress line.
  if (progress && !writeFailed) fputc('\n', stderr);
  for (const std::string& f : report.failures) fprintf(stderr, "%s: %s\n", scenePath.c_str(), f.c_str());
  if (runtime) printf("runtime: %s\n", tools::RuntimeDescription().c_str());
  if (!quiet) {
    printf("%s: %d frame%s, %.2f ms per frame", scenePath.c_str(), report.frames, report.frames == 1 ? "" : "s",
           report.frames ? report.drawMilliseconds / report.frames : 0.0);
    // The writing time is averaged over the pictures written, not over the frames played, so a
    // narrow --frames range does not make it look smaller.
    if (write && !writeFailed)
      printf(" (+%.2f ms writing); wrote %s%s", written ? writeMilliseconds / written : 0.0,
             FrameFile(prefix, 0, count).c_str(), count > 1 ? " ..." : "");
    printf("\n");
  }
  // A picture that could not be written outranks failed module calls: status 4 is given even if
  // report.failures has entries.
  if (writeFailed) return 4;
  return report.failures.empty() ? 0 : 3;
}

}  // namespace

// Nothing thrown reaches the user as an abort: running out of memory (the
// limits keep a scene well inside a 32-bit process, but the machine may
// have less) is reported like any other failure.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "tessel_render: out of memory\n");
  } catch (const std::exception& e) {
    fprintf(stderr, "tessel_render: %s\n", e.what());
  }
  return 1;
}
