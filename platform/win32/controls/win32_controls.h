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

// While set, Sleep calls the hook with the milliseconds asked for instead of
// sleeping, so a test can sleep as coarsely as a Windows timer tick (15.6 ms
// by default) and move a simulated beam meanwhile. Null: Sleep sleeps.
typedef void (*Win32SleepHook)(DWORD milliseconds);
WINBASEAPI void Win32SetSleepHook(Win32SleepHook hook);
// The answer of SystemParametersInfoA(SPI_GETFONTSMOOTHING); on by default.
WINBASEAPI void Win32SetFontSmoothing(BOOL enabled);
// Fonts created and not yet deleted, and device contexts not yet released.
WINBASEAPI int Win32LiveFontCount(void);
WINBASEAPI int Win32LiveDeviceContextCount(void);
// Texts given to OutputDebugStringA so far, and the last of them (empty
// before any); `size` bytes at most, NUL included.
WINBASEAPI int Win32DebugStringCount(void);
WINBASEAPI void Win32LastDebugString(char* text, int size);
// The logical font of the last CreateFontIndirectA call (zeros before any).
WINBASEAPI void Win32LastCreatedFont(LOGFONTA* logFont);

#endif
