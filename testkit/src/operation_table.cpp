/*
 * Lists the members of cSurfaceImplementation by slot number and looks those numbers up by name.
 * The SLOT macro builds each entry from a single member name, AllSlots keeps the entries in one
 * shared table, and SlotsNamed searches that table for the words of a string.
 */
#include "testkit/operation_table.h"

#include <sstream>

namespace optable {

// The name is used three times: as text, and twice as a member pointer. The text therefore cannot
// drift from the member, and a name the class lacks stops the build. An overloaded member would
// need a cast to pick one function.
#define SLOT(index, name) \
  Slot { index, #name, DeclaredSlot(&cSurfaceImplementation::name), CallerFor(&cSurfaceImplementation::name) }

const std::vector<Slot>& AllSlots() {
  // Built on the first call and kept until the program ends, so the returned reference and the
  // entries in it stay valid. The indices run from 0 to 111 without a gap, each equal to its
  // entry's position; a new entry has to keep that order if anything indexes the vector by slot
  // number.
  static const std::vector<Slot> slots = {
      SLOT(0, DeletingDestructor),
      SLOT(1, Delete),
      SLOT(2, NewInstance),
      SLOT(3, SetClipRect),
      SLOT(4, SetTransparentColor),
      SLOT(5, EnumDisplayModes),
      SLOT(6, SetFullScreen),
      SLOT(7, SetWindowed),
      SLOT(8, CopyDisplaySettings),
      SLOT(9, WaitForVBlank),
      SLOT(10, GetScanLine),
      SLOT(11, SetPresentInterval),
      SLOT(12, GetDepth),
      SLOT(13, SetDisplayDepth),
      SLOT(14, SetDepth),
      SLOT(15, GetDriverType),
      SLOT(16, GetDriverInfo),
      SLOT(17, SetOrigin),
      SLOT(18, GetOrigin),
      SLOT(19, IsAccelerated),
      SLOT(20, GetWidth),
      SLOT(21, GetHeight),
      SLOT(22, GetPitch),
      SLOT(23, HasPalette),
      SLOT(24, SetPalette),
      SLOT(25, GetClipRect),
      SLOT(26, GetPixel),
      SLOT(27, SetPixel),
      SLOT(28, GetAlpha),
      SLOT(29, SetAlpha),
      SLOT(30, HasAlphaPlane),
      SLOT(31, CreateAlphaPlane),
      SLOT(32, BlitVariant),
      SLOT(33, Blit),
      SLOT(34, BlitEx),
      SLOT(35, BlitMasked),
      SLOT(36, Scroll),
      SLOT(37, Fade),
      SLOT(38, StretchVariant),
      SLOT(39, Stretch),
      SLOT(40, FlipHorizontal),
      SLOT(41, FlipVertical),
      SLOT(42, Transpose),
      SLOT(43, FillGradient),
      SLOT(44, FillVariant),
      SLOT(45, Fill),
      SLOT(46, FillEllipse),
      SLOT(47, DrawRect),
      SLOT(48, DrawTextAlignedW),
      SLOT(49, DrawTextAlignedA),
      SLOT(50, DrawTextFormattedW),
      SLOT(51, DrawTextFormattedA),
      SLOT(52, MeasureTextW),
      SLOT(53, MeasureTextA),
      SLOT(54, DrawPolygon),
      SLOT(55, FloodFill),
      SLOT(56, GetPaletteEntries),
      SLOT(57, SetPaletteEntries),
      SLOT(58, GetColorCount),
      SLOT(59, MatchColor),
      SLOT(60, Lock),
      SLOT(61, Unlock),
      SLOT(62, IsLocked),
      SLOT(63, GetSurfaceFlags),
      SLOT(64, GetUserData),
      SLOT(65, SetUserData),
      SLOT(66, AttachWindow),
      SLOT(67, NeedsExpansion),
      SLOT(68, GetWindow),
      SLOT(69, DetachWindow),
      SLOT(70, HasTransparentColor),
      SLOT(71, GetTransparentColor),
      SLOT(72, ClearTransparentColor),
      SLOT(73, SetOpaque),
      SLOT(74, IsOpaque),
      SLOT(75, MakeCurrent),
      SLOT(76, BeginRendering),
      SLOT(77, EndRendering),
      SLOT(78, Flip),
      SLOT(79, GetRenderSurface),
      SLOT(80, ReleaseRenderSurface),
      SLOT(81, CheckWindowSize),
      SLOT(82, ResetDevice),
      SLOT(83, ReleaseDeviceResources),
      SLOT(84, GetActiveTarget),
      SLOT(85, FlushSpriteBatch),
      SLOT(86, EnableDepthBuffer),
      SLOT(87, CanDrawLine),
      SLOT(88, DrawLine),
      SLOT(89, CanBlitFromBitmap),
      SLOT(90, BlitFromBitmap),
      SLOT(91, CanStretchFromBitmap),
      SLOT(92, StretchFromBitmap),
      SLOT(93, BlitExFromBitmap),
      SLOT(94, CanLoadFromBitmap),
      SLOT(95, LoadFromBitmap),
      SLOT(96, AddEffect),
      SLOT(97, RemoveEffect),
      SLOT(98, CompileEffect),
      SLOT(99, SetEffectParameter),
      SLOT(100, AddDeviceCallback),
      SLOT(101, RemoveDeviceCallback),
      SLOT(102, GetFrameCount),
      SLOT(103, SetFrameCount),
      SLOT(104, GetHotSpotX),
      SLOT(105, GetHotSpotY),
      SLOT(106, SetHotSpot),
      SLOT(107, GetImageNumber),
      SLOT(108, SetImageNumber),
      SLOT(109, Validate),
      SLOT(110, Invalidate),
      SLOT(111, GetRevision),
  };
  return slots;
}

// Answers one number per whitespace-separated word, in the order of the words and with repeats
// kept: "Fill Blit" gives {45, 33}. An empty string gives an empty vector.
std::vector<int> SlotsNamed(const std::string& names) {
  std::vector<int> result;
  std::istringstream words(names);
  for (std::string word; words >> word;) {
    // A word that matches no entry stays -1 and still takes its place in the result, so "Fill
    // Nope" gives {45, -1} and positions keep matching the words. The comparison is exact,
    // including case.
    int found = -1;
    for (const Slot& slot : AllSlots())
      if (word == slot.name) found = slot.index;
    result.push_back(found);
  }
  return result;
}

}  // namespace optable
