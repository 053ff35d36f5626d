// Rectangle arithmetic on what the host gives: positions and sizes near the
// ends of int must neither wrap nor pass, so sums are taken in 64 bits.
#ifndef TESSEL_D3D8_RECT_MATH_H
#define TESSEL_D3D8_RECT_MATH_H

#include <windows.h>

#include <algorithm>
#include <climits>

// Clips the span [start, start + length) to [low, high), for int or
// long long spans: every rectangle the module clips goes through this one
// contract. False, changing nothing, when nothing is left (a length of 0 or
// less is nothing). A clipped span of T fits T: it lies inside the given one.
template <class T>
inline bool ClipSpan(T* start, T* length, long long low, long long high) {
  const long long first = std::max<long long>(*start, low);
  const long long end = std::min<long long>(static_cast<long long>(*start) + *length, high);
  if (end <= first) return false;
  *start = static_cast<T>(first);
  *length = static_cast<T>(end - first);
  return true;
}

// right - left (or bottom - top) of a rectangle the host gave, held to what
// an int holds.
inline int RectSpan(long from, long to) {
  const long long span = static_cast<long long>(to) - from;
  return span > 0x7FFFFFFF ? 0x7FFFFFFF : span < -0x7FFFFFFF ? -0x7FFFFFFF : static_cast<int>(span);
}

// `value` moved by `by`, held to what an int holds.
inline LONG SaturatedMove(long long value, long long by) {
  const long long moved = value + by;
  return static_cast<LONG>(std::clamp<long long>(moved, INT_MIN, INT_MAX));
}

// The rectangle moved by (dx, dy), each edge held to what an int holds.
inline RECT MovedRect(const RECT& rect, long long dx, long long dy) {
  return {SaturatedMove(rect.left, dx), SaturatedMove(rect.top, dy), SaturatedMove(rect.right, dx),
          SaturatedMove(rect.bottom, dy)};
}

// Whether [start, start + length) ends within what an int holds; a texture
// rectangle that does not lies beyond every texture.
inline bool EndsWithinInt(int start, int length) { return static_cast<long long>(start) + length <= INT_MAX; }

#endif
