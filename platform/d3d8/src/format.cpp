// The table of stored formats, one line each, checkable against the format
// lists in DESIGN.md.
#include "format.h"

#include <algorithm>

#include "runtime.h"

namespace sw {

namespace {
//                                  format            bytes texture target depth alpha
const FormatInfo kFormats[] = {
    {D3DFMT_R8G8B8, 3, true, false, false, false},  {D3DFMT_A8R8G8B8, 4, true, true, false, true},
    {D3DFMT_X8R8G8B8, 4, true, true, false, false}, {D3DFMT_R5G6B5, 2, true, true, false, false},
    {D3DFMT_X1R5G5B5, 2, true, true, false, false}, {D3DFMT_A1R5G5B5, 2, true, false, false, true},
    {D3DFMT_A4R4G4B4, 2, true, false, false, true}, {D3DFMT_V8U8, 2, true, false, false, false},
    {D3DFMT_D16, 2, false, false, true, false},     {D3DFMT_D16_LOCKABLE, 2, false, false, true, false},
};
}  // namespace

// Linear scan; the pointer leads into the constant table, so it stays valid for the whole run and
// callers never free it.
const FormatInfo* FindFormat(D3DFORMAT format) {
  for (const FormatInfo& f : kFormats)
    if (f.format == format) return &f;
  return nullptr;
}

std::vector<D3DFORMAT> StoredFormats(bool renderTarget) {
  std::vector<D3DFORMAT> formats;
  // The D16 rows have both flags false, so depth formats appear in neither list; A1R5G5B5 appears
  // only in the texture list.
  for (const FormatInfo& f : kFormats)
    if (renderTarget ? f.renderTarget : f.texture) formats.push_back(f.format);
  return formats;
}

namespace {
bool Listed(const std::vector<D3DFORMAT>& list, D3DFORMAT format) {
  return std::find(list.begin(), list.end(), format) != list.end();
}
}  // namespace

bool OffersTexture(D3DFORMAT format) {
  const FormatInfo* info = FindFormat(format);
  // The null test must come first. The table is checked as well because SetTextureFormats stores
  // whatever list it is given, including formats with no row here.
  return info != nullptr && info->texture && Listed(Current().textureFormats, format);
}

bool OffersRenderTarget(D3DFORMAT format) {
  const FormatInfo* info = FindFormat(format);
  // Under the desktop16 profile A8R8G8B8 passes the table's flag but fails here, as only R5G6B5
  // and X1R5G5B5 are listed.
  return info != nullptr && info->renderTarget && Listed(Current().renderTargetFormats, format);
}

}  // namespace sw
