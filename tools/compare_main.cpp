// tessel_compare: whether two PNG pictures agree within a tolerance, with a
// diff picture.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>

#include "file_io.h"
#include "image_compare.h"
#include "png_file.h"

namespace {

const char kUsage[] =
    "usage: tessel_compare [options] FIRST.png SECOND.png\n"
    "\n"
    "Compares two pictures pixel by pixel, colour and alpha channels. A pixel\n"
    "differs when one of its channels differs by more than the tolerance.\n"
    "Prints the number of differing pixels, the largest channel difference\n"
    "and the first differing pixel (row by row, from the top left).\n"
    "\n"
    "options:\n"
    "  -t, --tolerance N  largest channel difference (0 to 255) still counted\n"
    "                     equal (default 0: exact)\n"
    "  -a, --allow N      differing pixels allowed before the pictures count\n"
    "                     as different (default 0)\n"
    "  -d, --diff FILE    write a diff picture: agreeing pixels as a dim grey\n"
    "                     copy of FIRST, differences within the tolerance in\n"
    "                     blue, beyond it in red\n"
    "  -h, --help         this text\n"
    "\n"
    "The diff picture is written to a temporary file beside it and renamed\n"
    "when complete; its folder is checked before the pictures are read.\n"
    "Pictures of up to 16384 pixels a side, 33554432 pixels and 128 MiB of\n"
    "file are read: every colour type, bit depth and interlacing of PNG.\n"
    "\n"
    "exit status:\n"
    "  0  the pictures agree\n"
    "  1  they differ (or differ in size)\n"
    "  2  wrong options, or a picture that cannot be read (missing, damaged,\n"
    "     not a PNG file, over the limits)\n"
    "  4  the diff picture could not be written\n"
    "  5  anything else (out of memory)\n";

long Count(const char* text, const char* name, long high) {
  char* end = nullptr;
  long n = strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || n < 0 || n > high) {
    fprintf(stderr, "tessel_compare: %s must be a number from 0 to %ld\n", name, high);
    exit(2);
  }
  return n;
}

int Run(int argc, char** argv) {
  std::string files[2], diffPath;
  int fileCount = 0;
  long tolerance = 0, allowed = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        fprintf(stderr, "tessel_compare: %s needs a value\n", a.c_str());
        exit(2);
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      fputs(kUsage, stdout);
      return 0;
    } else if (a == "-t" || a == "--tolerance") {
      tolerance = Count(value(), "the tolerance", 255);
    } else if (a == "-a" || a == "--allow") {
      allowed = Count(value(), "the allowed count", 1L << 30);
    } else if (a == "-d" || a == "--diff") {
      diffPath = value();
    } else if (!a.empty() && a[0] == '-') {
      fprintf(stderr, "tessel_compare: unknown option %s (see --help)\n", a.c_str());
      return 2;
    } else if (fileCount < 2) {
      files[fileCount++] = a;
    } else {
      fprintf(stderr, "tessel_compare: two pictures, no more (see --help)\n");
      return 2;
    }
  }
  if (fileCount != 2) {
    fputs(kUsage, stderr);
    return 2;
  }
  if (!diffPath.empty()) {
    std::string error;
    if (!tools::CheckFolderWritable(diffPath, &error)) {
      fprintf(stderr, "tessel_compare: cannot write the diff picture: %s\n", error.c_str());
      return 4;
    }
  }
  tools::Image images[2];
  for (int i = 0; i < 2; ++i) {
    std::string error;
    if (!tools::ReadPng(files[i], &images[i], &error)) {
      fprintf(stderr, "tessel_compare: %s\n", error.c_str());
      return 2;
    }
  }
  tools::Image diff;
  tools::Comparison result = tools::CompareImages(images[0], images[1], static_cast<int>(tolerance), &diff);
  if (!result.sameSize)
    printf("%s is %dx%d, %s is %dx%d\n", files[0].c_str(), images[0].width, images[0].height, files[1].c_str(),
           images[1].width, images[1].height);
  else
    printf("%s (tolerance %ld, %ld allowed)\n", result.Summary().c_str(), tolerance, allowed);
  if (!diffPath.empty() && result.sameSize) {
    std::string error;
    if (!tools::WritePng(diffPath, diff, false, &error)) {
      fprintf(stderr, "tessel_compare: cannot write the diff picture: %s\n", error.c_str());
      return 4;
    }
  }
  bool agree = result.Agrees(allowed);
  printf("%s\n", agree ? "the pictures agree" : "the pictures differ");
  return agree ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "tessel_compare: out of memory\n");
  } catch (const std::exception& e) {
    fprintf(stderr, "tessel_compare: %s\n", e.what());
  }
  return 5;
}
