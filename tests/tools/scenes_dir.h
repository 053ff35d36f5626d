// Where the scene scripts and their reference pictures are, in either build.
#ifndef TESSEL_TESTS_TOOLS_SCENES_DIR_H
#define TESSEL_TESTS_TOOLS_SCENES_DIR_H

#include <string>

inline std::string ScenesDir() {
  std::string dir = TESSEL_SCENES_DIR;
#if defined(_WIN32)
  // Under Wine the Unix root is drive Z:.
  if (!dir.empty() && dir[0] == '/') dir = "Z:" + dir;
#endif
  return dir;
}

#endif
