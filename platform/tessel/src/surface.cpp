// The host's default operations. Every default notes its slot on the calling
// thread, so that a test can tell which implementation an operation reached.
#include "tessel/memory.h"
#include "tessel/services.h"

#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <new>

#include "pixels.h"

namespace {
// The slot of the last default run on this thread, or -1 when none has run since the start or the
// last reset.
thread_local int gLastDefault = -1;
}

// An expression rather than a statement, so that it can stand left of a comma: "return
// REACHED(20), mWidth" notes the slot first and then answers the width.
#define REACHED(slot) (gLastDefault = (slot))

// Reading does not clear the note. Reset before the operation under test, or an earlier default's
// slot may still be there.
int WINAPI TesselLastDefaultOperation(void) { return gLastDefault; }
void WINAPI TesselResetLastDefaultOperation(void) { gLastDefault = -1; }

using tessel::ReadPixel;
using tessel::WritePixel;

cSurfaceImplementation::cSurfaceImplementation() = default;

// Frees the three blocks the surface owns. The attached window is not owned and is left alone.
cSurfaceImplementation::~cSurfaceImplementation() {
  free(mPixels);
  free(mAlpha);
  TesselReleaseBlock(mColorTable);
}

// Bit 0 of the flags asks for the memory to be freed after destruction. The slot is noted in a
// thread variable, not in the object, so it outlives the surface.
void cSurfaceImplementation::DeletingDestructor(unsigned int flags) {
  REACHED(0);
  this->~cSurfaceImplementation();
  if (flags & 1) ::operator delete(this);
}

// Destroys and frees the surface, so it must have come from operator new. When the call below
// lands on the default, the slot left behind is 0, not 1.
void cSurfaceImplementation::Delete() {
  REACHED(1);
  DeletingDestructor(1);
}

// The default creates nothing, so a caller that reaches it gets null.
cSurfaceImplementation* cSurfaceImplementation::NewInstance(int, int) { return REACHED(2), nullptr; }

// Takes edges, not sizes, and trims them to the surface. On a 100 by 50 surface, (-5, 0, 120, 50)
// becomes (0, 0, 100, 50).
int cSurfaceImplementation::SetClipRect(int left, int top, int right, int bottom) {
  REACHED(3);
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > mWidth) right = mWidth;
  if (bottom > mHeight) bottom = mHeight;
  // Crossed edges collapse to an empty rectangle, so the stored right and bottom are never less
  // than left and top. A left of 500 on a width of 100 gives 500 to 500, which draws nothing.
  if (right < left) right = left;
  if (bottom < top) bottom = top;
  mClip = {left, top, right, bottom};
  return 1;
}

void cSurfaceImplementation::SetTransparentColor(COLORREF color) {
  REACHED(4);
  // The top byte is dropped because Blit compares this value with whole colours of the form
  // 0x00BBGGRR; a stray high byte would never match.
  mTransparentColor = color & 0x00FFFFFF;
  mHasTransparentColor = 1;
}

// The defaults down to slot 11 have no display behind them: the callback is never called, and the
// mode changes answer 0.
void cSurfaceImplementation::EnumDisplayModes(TesselDisplayModeCallback, DWORD_PTR) { REACHED(5); }
int cSurfaceImplementation::SetFullScreen(HWND, int, int, int) { return REACHED(6), 0; }
int cSurfaceImplementation::SetWindowed(HWND) { return REACHED(7), 0; }
void cSurfaceImplementation::CopyDisplaySettings(cSurfaceImplementation*) { REACHED(8); }
int cSurfaceImplementation::WaitForVBlank() { return REACHED(9), 0; }
int cSurfaceImplementation::GetScanLine() { return REACHED(10), -1; }
int cSurfaceImplementation::SetPresentInterval(int) { return REACHED(11), 0; }
int cSurfaceImplementation::GetDepth() { return REACHED(12), mDepth; }

// The depth a surface takes from the display. Depth 8 needs a colour table;
// other depths keep whatever block they have and leave its release to the
// caller.
int cSurfaceImplementation::SetDisplayDepth(int bits) {
  REACHED(13);
  TesselSetDepth(this, bits);
  // The new table is zeroed, so each index is black until a palette is set. An existing table is
  // kept with its colours.
  if (bits == 8 && mColorTable == nullptr) mColorTable = calloc(256, sizeof(PALETTEENTRY));
  return 1;
}

// Unlike SetDisplayDepth this makes no colour table, so a change to depth 8 leaves the surface
// with whatever table it had, perhaps none.
int cSurfaceImplementation::SetDepth(int bits) {
  REACHED(14);
  TesselSetDepth(this, bits);
  return 1;
}

int cSurfaceImplementation::GetDriverType() { return REACHED(15), 0; }
int cSurfaceImplementation::GetDriverInfo(TesselDriverInfo*) { return REACHED(16), 0; }
void cSurfaceImplementation::SetOrigin(int, int) { REACHED(17); }
DWORD cSurfaceImplementation::GetOrigin() { return REACHED(18), 0; }
int cSurfaceImplementation::IsAccelerated() { return REACHED(19), 0; }
int cSurfaceImplementation::GetWidth() { return REACHED(20), mWidth; }
int cSurfaceImplementation::GetHeight() { return REACHED(21), mHeight; }
int cSurfaceImplementation::GetPitch() { return REACHED(22), mPitch; }
// Asks for the table, not the depth: a surface that moved from depth 8 to another keeps its table
// and still answers 1.
int cSurfaceImplementation::HasPalette() { return REACHED(23), mColorTable != nullptr; }

// Copies 256 entries, so the caller's array must be that long. Without a table the call does
// nothing; it does not create one.
void cSurfaceImplementation::SetPalette(const PALETTEENTRY* entries) {
  REACHED(24);
  if (entries != nullptr && mColorTable != nullptr) memcpy(mColorTable, entries, 256 * sizeof(PALETTEENTRY));
}

// Answers position and size, whereas SetClipRect takes edges, so the results cannot be passed
// straight back. Each pointer may be null if that value is not wanted.
int cSurfaceImplementation::GetClipRect(int* left, int* top, int* width, int* height) {
  REACHED(25);
  if (left) *left = mClip.left;
  if (top) *top = mClip.top;
  // In 64 bits, held to an int: the clip's edges may lie far apart.
  auto span = [](long long from, long long to) {
    // Edges at -2000000000 and 2000000000 lie 4000000000 apart, which is answered as INT_MAX.
    const long long d = to - from;
    return static_cast<int>(d > INT_MAX ? INT_MAX : d < INT_MIN ? INT_MIN : d);
  };
  if (width) *width = span(mClip.left, mClip.right);
  if (height) *height = span(mClip.top, mClip.bottom);
  return 1;
}

// The bounds test shared by the single-pixel and alpha operations. It looks at the buffer's size
// and not at the clipping rectangle, so SetPixel can write outside the clip while Fill and Blit
// cannot.
static bool Inside(const cSurfaceImplementation& s, int x, int y) {
  return s.mPixels != nullptr && x >= 0 && y >= 0 && x < s.mWidth && y < s.mHeight;
}

COLORREF cSurfaceImplementation::GetPixel(int x, int y) {
  REACHED(26);
  // Outside the surface the answer is 0, which is also black; a caller that must tell them apart
  // checks the bounds first.
  return Inside(*this, x, y) ? ReadPixel(*this, x, y) : 0;
}

int cSurfaceImplementation::SetPixel(int x, int y, COLORREF color) {
  REACHED(27);
  if (!Inside(*this, x, y)) return 0;
  WritePixel(*this, x, y, color);
  return 1;
}

int cSurfaceImplementation::GetAlpha(int x, int y) {
  REACHED(28);
  if (!Inside(*this, x, y)) return 0;
  // Without a plane each pixel inside counts as opaque. The plane has one byte per pixel and its
  // own pitch, independent of mPitch.
  return mAlpha ? mAlpha[static_cast<ptrdiff_t>(y) * mAlphaPitch + x] : 255;
}

// Needs an existing plane and does not make one; call CreateAlphaPlane first.
int cSurfaceImplementation::SetAlpha(int x, int y, int alpha) {
  REACHED(29);
  if (!Inside(*this, x, y) || mAlpha == nullptr) return 0;
  // Only the low eight bits are kept: 256 is stored as 0, not as 255.
  mAlpha[static_cast<ptrdiff_t>(y) * mAlphaPitch + x] = static_cast<BYTE>(alpha);
  return 1;
}

int cSurfaceImplementation::HasAlphaPlane() { return REACHED(30), mAlpha != nullptr; }

// A new plane starts opaque.
int cSurfaceImplementation::CreateAlphaPlane() {
  REACHED(31);
  // An existing plane is kept with its contents, so calling twice is harmless and does not reset
  // it to opaque.
  if (mAlpha != nullptr) return 1;
  if (mWidth <= 0 || mHeight <= 0) return 0;
  mAlpha = static_cast<BYTE*>(malloc(static_cast<size_t>(mWidth) * mHeight));
  if (mAlpha == nullptr) return 0;
  memset(mAlpha, 255, static_cast<size_t>(mWidth) * mHeight);
  // Rows are packed with no padding, so the pitch is the width even where the pixel rows are
  // padded.
  mAlphaPitch = mWidth;
  return 1;
}

int cSurfaceImplementation::BlitVariant(int, int, int, int, int, int, int, int, int, int) {
  return REACHED(32), 0;
}

// The host's software copy between pixel buffers: clipped to the source and
// to the destination's clipping rectangle, converting between depths. With a
// non-zero mode, pixels equal to the source's transparent colour are skipped.
// The effect and flags are not interpreted here.
int cSurfaceImplementation::Blit(cSurfaceImplementation* destination, int x, int y, int sourceX, int sourceY,
                                 int width, int height, int mode, DWORD, INT_PTR, DWORD) {
  REACHED(33);
  if (destination == nullptr || destination->mPixels == nullptr || mPixels == nullptr) return 0;
  // A start left of the source drops the missing columns and shifts the target by as many: sourceX
  // -3, x 5 and width 10 become 0, 8 and 7. This comes before the destination clip, which needs
  // the shifted x.
  if (sourceX < 0) {
    width += sourceX;
    x -= sourceX;
    sourceX = 0;
  }
  if (sourceY < 0) {
    height += sourceY;
    y -= sourceY;
    sourceY = 0;
  }
  if (sourceX + width > mWidth) width = mWidth - sourceX;
  if (sourceY + height > mHeight) height = mHeight - sourceY;
  const RECT& clip = destination->mClip;
  // Trimming on the destination's side moves the source start along, so the remaining pixels keep
  // their places: with the clip at 10, x 6 and width 20 become x 10 and width 16, read 4 columns
  // further in.
  if (x < clip.left) {
    int d = clip.left - x;
    width -= d;
    sourceX += d;
    x = clip.left;
  }
  if (y < clip.top) {
    int d = clip.top - y;
    height -= d;
    sourceY += d;
    y = clip.top;
  }
  if (x + width > clip.right) width = clip.right - x;
  if (y + height > clip.bottom) height = clip.bottom - y;
  // A copy clipped away entirely is a success; 0 is kept for missing buffers.
  if (width <= 0 || height <= 0) return 1;

  bool keyed = mode != 0 && mHasTransparentColor;
  // Rows can be moved as raw bytes only if both sides encode colours alike. Depth 8 is left out
  // because equal indices may mean different colours in the two tables, and keyed copies must look
  // at each pixel. Depths 15 and 16 both take 2 bytes but differ in layout, so they are converted.
  bool sameLayout = mDepth == destination->mDepth && mDepth != 8 && !keyed;
  int bpp = tessel::BytesPerPixel(mDepth);
  for (int j = 0; j < height; ++j) {
    if (sameLayout) {
      memmove(destination->mPixels + static_cast<ptrdiff_t>(y + j) * destination->mPitch + x * bpp,
              mPixels + static_cast<ptrdiff_t>(sourceY + j) * mPitch + sourceX * bpp,
              static_cast<size_t>(width) * bpp);
    } else {
      for (int i = 0; i < width; ++i) {
        // Goes through a colour value, which serves any pair of depths. The key is compared with
        // that colour, so at depth 8 it names a colour and not an index.
        COLORREF c = ReadPixel(*this, sourceX + i, sourceY + j);
        if (keyed && c == mTransparentColor) continue;
        WritePixel(*destination, x + i, y + j, c);
      }
    }
    if (destination->mAlpha != nullptr) {
      // The plane holds one byte per pixel, so x is added without the bytes-per-pixel factor used
      // for the colours.
      BYTE* to = destination->mAlpha + static_cast<ptrdiff_t>(y + j) * destination->mAlphaPitch + x;
      if (mAlpha != nullptr)
        memmove(to, mAlpha + static_cast<ptrdiff_t>(sourceY + j) * mAlphaPitch + sourceX, width);
      else if (!keyed)
        memset(to, 255, width);
    }
  }
  return 1;
}

// This and the other drawing defaults that only note their slot answer 0 and leave the pixels
// alone, unlike Blit and Fill, which do the work and answer 1.
int cSurfaceImplementation::BlitEx(cSurfaceImplementation*, float, float, float, float, int, int, int, int, POINT*,
                                   float, int, DWORD, INT_PTR, DWORD) {
  return REACHED(34), 0;
}
int cSurfaceImplementation::BlitMasked(cSurfaceImplementation*, int, int, cSurfaceImplementation*, int, int) {
  return REACHED(35), 0;
}
int cSurfaceImplementation::Scroll(int, int) { return REACHED(36), 0; }
int cSurfaceImplementation::Fade(int) { return REACHED(37), 0; }
int cSurfaceImplementation::StretchVariant(int, int, int, int, int, int, int, int, int, int, int, int) {
  return REACHED(38), 0;
}
int cSurfaceImplementation::Stretch(cSurfaceImplementation*, int, int, int, int, int, int, int, int, int, DWORD,
                                    INT_PTR, DWORD) {
  return REACHED(39), 0;
}
int cSurfaceImplementation::FlipHorizontal(int, int, int, int) { return REACHED(40), 0; }
int cSurfaceImplementation::FlipVertical(int, int, int, int) { return REACHED(41), 0; }
int cSurfaceImplementation::Transpose(int, int, int, int) { return REACHED(42), 0; }
int cSurfaceImplementation::FillGradient(int, int, int, int, const COLORREF*, int) { return REACHED(43), 0; }
int cSurfaceImplementation::FillVariant(int, int, int, int, int) { return REACHED(44), 0; }

// The host's software fill, clipped to the clipping rectangle.
int cSurfaceImplementation::Fill(int x, int y, int width, int height, COLORREF color) {
  REACHED(45);
  if (mPixels == nullptr) return 0;
  int left = x > mClip.left ? x : mClip.left, top = y > mClip.top ? y : mClip.top;
  // In 64 bits: a far position plus a large size must not wrap.
  const long long farRight = static_cast<long long>(x) + width, farBottom = static_cast<long long>(y) + height;
  // Held below as well: a far negative end leaves nothing to fill.
  const int right = static_cast<int>(std::max<long long>(std::min<long long>(farRight, mClip.right), left));
  const int bottom = static_cast<int>(std::max<long long>(std::min<long long>(farBottom, mClip.bottom), top));
  for (int j = top; j < bottom; ++j)
    for (int i = left; i < right; ++i) WritePixel(*this, i, j, color);
  return 1;
}

int cSurfaceImplementation::FillEllipse(int, int, int, int, COLORREF) { return REACHED(46), 0; }
int cSurfaceImplementation::DrawRect(int, int, int, int, COLORREF) { return REACHED(47), 0; }
int cSurfaceImplementation::DrawTextAlignedW(LPCWSTR, int, int, int, DWORD, const RECT*, COLORREF, HFONT, int, int,
                                             int, int) {
  return REACHED(48), 0;
}
int cSurfaceImplementation::DrawTextAlignedA(LPCSTR, int, int, int, DWORD, const RECT*, COLORREF, HFONT, int, int,
                                             int, int) {
  return REACHED(49), 0;
}
int cSurfaceImplementation::DrawTextFormattedW(LPCWSTR, int, RECT*, DWORD, COLORREF, HFONT, int, DWORD, INT_PTR,
                                               int, int, int, int) {
  return REACHED(50), 0;
}
int cSurfaceImplementation::DrawTextFormattedA(LPCSTR, int, RECT*, DWORD, COLORREF, HFONT, int, DWORD, INT_PTR,
                                               int, int, int, int) {
  return REACHED(51), 0;
}
int cSurfaceImplementation::MeasureTextW(LPCWSTR, int, HFONT, SIZE*) { return REACHED(52), 0; }
int cSurfaceImplementation::MeasureTextA(LPCSTR, int, HFONT, SIZE*) { return REACHED(53), 0; }
int cSurfaceImplementation::DrawPolygon(const POINT*, int, COLORREF) { return REACHED(54), 0; }
int cSurfaceImplementation::FloodFill(int, int, COLORREF) { return REACHED(55), 0; }

// A range running past the table is refused whole, not trimmed: first 250 with count 6 passes,
// with count 7 it answers 0. A count of 0 also answers 0, so the result does not tell an empty
// request from a refusal.
int cSurfaceImplementation::GetPaletteEntries(int first, int count, PALETTEENTRY* entries) {
  REACHED(56);
  if (mColorTable == nullptr || entries == nullptr || first < 0 || count < 0 || first + count > 256) return 0;
  memcpy(entries, static_cast<PALETTEENTRY*>(mColorTable) + first, count * sizeof(PALETTEENTRY));
  return count;
}

int cSurfaceImplementation::SetPaletteEntries(int first, int count, const PALETTEENTRY* entries) {
  REACHED(57);
  if (mColorTable == nullptr || entries == nullptr || first < 0 || count < 0 || first + count > 256) return 0;
  // Only the table changes. Pixels at depth 8 hold indices, so those already drawn take on the new
  // colours when next read.
  memcpy(static_cast<PALETTEENTRY*>(mColorTable) + first, entries, count * sizeof(PALETTEENTRY));
  return count;
}

int cSurfaceImplementation::GetColorCount() { return REACHED(58), mColorTable ? 256 : 0; }
int cSurfaceImplementation::MatchColor(COLORREF) { return REACHED(59), 0; }
// Locks nest, and the answer is the new depth of nesting. The count is the one
// TesselBeginPixelAccess and TesselEndPixelAccess use, so both kinds of lock add up.
int cSurfaceImplementation::Lock() { return REACHED(60), ++mLockCount; }
void cSurfaceImplementation::Unlock() {
  REACHED(61);
  // Held at zero, so an unlock too many cannot cancel a later lock.
  if (mLockCount > 0) --mLockCount;
}
int cSurfaceImplementation::IsLocked() { return REACHED(62), mLockCount > 0; }
DWORD cSurfaceImplementation::GetSurfaceFlags() { return REACHED(63), 0; }
DWORD_PTR cSurfaceImplementation::GetUserData() { return REACHED(64), mUserData; }
void cSurfaceImplementation::SetUserData(DWORD_PTR data) { REACHED(65), mUserData = data; }
// A null window is refused by TesselAttachWindow, so DetachWindow is the way to clear it.
int cSurfaceImplementation::AttachWindow(HWND window) { return REACHED(66), TesselAttachWindow(this, window); }
int cSurfaceImplementation::NeedsExpansion() { return REACHED(67), mNeedsExpansion; }
HWND cSurfaceImplementation::GetWindow() { return REACHED(68), mHostWindow; }
void cSurfaceImplementation::DetachWindow() { REACHED(69), mHostWindow = nullptr; }
int cSurfaceImplementation::HasTransparentColor() { return REACHED(70), mHasTransparentColor; }
COLORREF cSurfaceImplementation::GetTransparentColor() { return REACHED(71), mTransparentColor; }
// Only the flag is cleared. GetTransparentColor still answers the old colour, so ask
// HasTransparentColor first.
void cSurfaceImplementation::ClearTransparentColor() { REACHED(72), mHasTransparentColor = 0; }
// Any non-zero value is stored as 1.
void cSurfaceImplementation::SetOpaque(int opaque) { REACHED(73), mOpaque = opaque != 0; }
int cSurfaceImplementation::IsOpaque() { return REACHED(74), mOpaque; }
void cSurfaceImplementation::MakeCurrent() { REACHED(75); }
int cSurfaceImplementation::BeginRendering(int, COLORREF) { return REACHED(76), 0; }
int cSurfaceImplementation::EndRendering() { return REACHED(77), 0; }
int cSurfaceImplementation::Flip() { return REACHED(78), 0; }
// A host surface is drawn in software: no device renders into it.
cSurfaceImplementation* cSurfaceImplementation::GetRenderSurface() { return REACHED(79), nullptr; }
void cSurfaceImplementation::ReleaseRenderSurface() { REACHED(80); }
void cSurfaceImplementation::CheckWindowSize() { REACHED(81); }
int cSurfaceImplementation::ResetDevice() { return REACHED(82), 0; }
void cSurfaceImplementation::ReleaseDeviceResources() { REACHED(83); }
// Answers the surface itself, where GetRenderSurface answers null: drawing goes straight into this
// buffer.
cSurfaceImplementation* cSurfaceImplementation::GetActiveTarget() { return REACHED(84), this; }
void cSurfaceImplementation::FlushSpriteBatch(int) { REACHED(85); }
void cSurfaceImplementation::EnableDepthBuffer(int) { REACHED(86); }
int cSurfaceImplementation::CanDrawLine() { return REACHED(87), 0; }
int cSurfaceImplementation::DrawLine(int, int, int, int, int, COLORREF) { return REACHED(88), 0; }
// The answer matches BlitFromBitmap below, which copies nothing. An implementation that overrides
// one needs the other as well; the same holds for the stretch and load pairs.
int cSurfaceImplementation::CanBlitFromBitmap() { return REACHED(89), 0; }
int cSurfaceImplementation::BlitFromBitmap(cSurfaceImplementation*, int, int, int, int, int, int, int, DWORD,
                                           INT_PTR, DWORD) {
  return REACHED(90), 0;
}
int cSurfaceImplementation::CanStretchFromBitmap() { return REACHED(91), 0; }
int cSurfaceImplementation::StretchFromBitmap(cSurfaceImplementation*, int, int, int, int, int, int, int, int, int,
                                              DWORD, INT_PTR, DWORD) {
  return REACHED(92), 0;
}
int cSurfaceImplementation::BlitExFromBitmap(cSurfaceImplementation*, float, float, float, float, int, int, int,
                                             int, POINT*, float, int, DWORD, INT_PTR, DWORD) {
  return REACHED(93), 0;
}
int cSurfaceImplementation::CanLoadFromBitmap() { return REACHED(94), 0; }
int cSurfaceImplementation::LoadFromBitmap(cSurfaceImplementation*) { return REACHED(95), 0; }
void cSurfaceImplementation::AddEffect(cShaderObject*) { REACHED(96); }
void cSurfaceImplementation::RemoveEffect(cShaderObject*) { REACHED(97); }
// Compiles nothing and reports failure, but empties the message buffer so that the caller can read
// it as a string.
int cSurfaceImplementation::CompileEffect(cShaderObject*, char* messages, int messagesSize) {
  REACHED(98);
  if (messages != nullptr && messagesSize > 0) messages[0] = '\0';
  return 0;
}
int cSurfaceImplementation::SetEffectParameter(cShaderObject*, int) { return REACHED(99), 0; }
// The callback is not stored and will not be called, so RemoveDeviceCallback has nothing to undo.
INT_PTR cSurfaceImplementation::AddDeviceCallback(TesselDeviceCallback, DWORD_PTR, DWORD_PTR) {
  return REACHED(100), 0;
}
void cSurfaceImplementation::RemoveDeviceCallback(TesselDeviceCallback, DWORD_PTR, DWORD_PTR) { REACHED(101); }
int cSurfaceImplementation::GetFrameCount() { return REACHED(102), mFrameCount; }
void cSurfaceImplementation::SetFrameCount(int count) { REACHED(103), mFrameCount = count; }
int cSurfaceImplementation::GetHotSpotX() { return REACHED(104), mHotSpot.x; }
int cSurfaceImplementation::GetHotSpotY() { return REACHED(105), mHotSpot.y; }
void cSurfaceImplementation::SetHotSpot(int x, int y) { REACHED(106), mHotSpot = {x, y}; }
int cSurfaceImplementation::GetImageNumber() { return REACHED(107), mImageNumber; }
// Stores the number on the surface only. TesselLookupImage finds a surface through TesselSetImage,
// which is a separate step.
void cSurfaceImplementation::SetImageNumber(int number) { REACHED(108), mImageNumber = number; }
int cSurfaceImplementation::Validate() { return REACHED(109), 1; }
// Raises the revision and answers the new value. SetPixel, Fill and Blit do not raise it, so code
// that compares revisions sees their changes only after a call to this.
int cSurfaceImplementation::Invalidate() { return REACHED(110), ++mRevision; }
int cSurfaceImplementation::GetRevision() { return REACHED(111), mRevision; }
