// What the host passes a blit: the effect word with its effect number and
// explicit-colour flag, and the flags of each blit operation. One set of
// names for the host, its back-ends and their tests.
#ifndef TESSEL_BLIT_H
#define TESSEL_BLIT_H

#include <windows.h>

// The effect word: the effect number in its low twelve bits, and a flag that
// makes the effect parameter an ARGB blit colour.
enum : DWORD {
  kTesselEffectNumberMask = 0xFFF,
  kTesselEffectExplicitColor = 0x1000,
};

// Effect numbers. The parameter is a coefficient 0..128 for
// semi-transparency (128 draws nothing) and the shader object for the
// shader effect; the others ignore it.
enum : DWORD {
  kTesselEffectCopy = 0,
  kTesselEffectSemiTransparent = 1,
  kTesselEffectInvert = 2,
  kTesselEffectAdditive = 9,
  kTesselEffectMonochrome = 10,
  kTesselEffectSubtractive = 11,
  kTesselEffectShader = 13,
};

// Flags of Blit and BlitFromBitmap.
enum : DWORD {
  kTesselBlitReplace = 0x2,     // the source replaces the destination, alpha included
  kTesselBlitDoNotKeep = 0x10,  // Blit only: the source is not kept until the frame ends
  kTesselBlitTile = 0x20,       // the source repeats over the destination rectangle
};

// Flags of Stretch, StretchFromBitmap and the BlitEx forms.
enum : DWORD {
  kTesselStretchSmooth = 0x1,  // either bit: scaled or turned draws are filtered
  kTesselStretchSmoothAlso = 0x2,
  kTesselStretchReplace = 0x4,
  kTesselStretchDoNotKeep = 0x10,  // StretchFromBitmap ignores it
  kTesselStretchTile = 0x20,
};

#endif
