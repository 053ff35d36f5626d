// Rectangle arithmetic on what the host gives: positions and sizes near the
// ends of int must neither wrap nor pass, so sums are taken in 64 bits.
#ifndef TESSEL_D3D8_RECT_MATH_H
#define TESSEL_D3D8_RECT_MATH_H

#include <algorithm>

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

#endif
