// Window relations the screen surface needs.
#ifndef TESSEL_D3D8_WINDOW_TREE_H
#define TESSEL_D3D8_WINDOW_TREE_H

#include <windows.h>

// The window's top-level ancestor (the window itself when it has no parent).
inline HWND TopLevelAncestor(HWND window) {
  HWND frame = window;
  for (HWND parent = GetParent(frame); parent != nullptr; parent = GetParent(frame)) frame = parent;
  return frame;
}

#endif
