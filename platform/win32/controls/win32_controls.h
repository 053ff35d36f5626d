// Test controls of the Linux Win32 layer. Only tests, tools and benchmarks
// include this header; the module never does.
#ifndef TESSEL_WIN32_CONTROLS_H
#define TESSEL_WIN32_CONTROLS_H

#include <windows.h>

// Size of the one monitor (default 1024 x 768, as on the Xvfb display the
// Windows build runs on).
WINBASEAPI void Win32SetScreenSize(int width, int height);
// Windows created and not yet destroyed.
WINBASEAPI int Win32LiveWindowCount(void);

// The answer of SystemParametersInfoA(SPI_GETFONTSMOOTHING); on by default.
WINBASEAPI void Win32SetFontSmoothing(BOOL enabled);
// Fonts created and not yet deleted, and device contexts not yet released.
WINBASEAPI int Win32LiveFontCount(void);
WINBASEAPI int Win32LiveDeviceContextCount(void);
// The logical font of the last CreateFontIndirectA call (zeros before any).
WINBASEAPI void Win32LastCreatedFont(LOGFONTA* logFont);

#endif
