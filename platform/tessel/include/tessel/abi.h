// Calling conventions and symbol visibility shared by the host library and
// the modules it loads.
#ifndef TESSEL_ABI_H
#define TESSEL_ABI_H

#include <windows.h>

#if defined(_WIN32)
#define TESSEL_EXPORT __declspec(dllexport)
#define TESSEL_IMPORT __declspec(dllimport)
#else
#define TESSEL_EXPORT __attribute__((visibility("default")))
#define TESSEL_IMPORT
#endif

#ifdef TESSEL_BUILDING_HOST
#define TESSEL_API TESSEL_EXPORT
#else
#define TESSEL_API TESSEL_IMPORT
#endif

// Member functions are called the way the host was compiled: thiscall on
// 32-bit Windows (the toolchain's default for members there). Raw calls
// through an operation table need the convention spelled out.
#if defined(_WIN32) && defined(__i386__)
#define TESSEL_THISCALL __attribute__((thiscall))
#else
#define TESSEL_THISCALL
#endif

#endif
