// The table of stored formats, one line each, checkable against the format
// lists in DESIGN.md.
#include "format.h"

namespace sw {

namespace {
//                                  format            bytes texture target depth alpha
const FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, 3, true, false, false, false},
    {D3DFMT_A8R8G8B8, 4, true, true, false, true},
    {D3DFMT_X8R8G8B8, 4, true, true, false, false},
    {D3DFMT_R5G6B5, 2, true, true, false, false},
    {D3DFMT_X1R5G5B5, 2, true, true, false, false},
    {D3DFMT_A1R5G5B5, 2, true, false, false, true},
    {D3DFMT_A4R4G4B4, 2, true, false, false, true},
    {D3DFMT_V8U8, 2, true, false, false, false},
    {D3DFMT_D16, 2, false, false, true, false},
    {D3DFMT_D16_LOCKABLE, 2, false, false, true, false},
};
}  // namespace

const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

}  // namespace sw
