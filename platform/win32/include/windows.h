// The subset of Win32 that the module, the utility layer, the tests and the
// tools use, for the Linux build. Names, signatures and numeric values are
// those of the documented Win32 API, so the same sources compile against the
// toolchain's real headers in the Windows build.
#ifndef TESSEL_PLATFORM_WINDOWS_H
#define TESSEL_PLATFORM_WINDOWS_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#define WINAPI
#define APIENTRY
#define CALLBACK
#define STDMETHODCALLTYPE
#define CONST const

#ifdef __cplusplus
// C linkage gives the C++ definitions unmangled names. A definition that follows its declaration
// here inherits that linkage, so the .cpp files need not repeat the macro, but they must include
// the header first.
#define TESSEL_WIN32_EXTERN extern "C"
#else
#define TESSEL_WIN32_EXTERN extern
#endif
// Default visibility keeps these functions exported even when a library is built with hidden
// visibility as its default.
#define WINBASEAPI TESSEL_WIN32_EXTERN __attribute__((visibility("default")))
#define WINUSERAPI WINBASEAPI
#define WINGDIAPI WINBASEAPI

// ---- base types (32-bit LONG and DWORD, as on Windows) ----
typedef uint8_t BYTE;
typedef uint16_t WORD;
// The fixed-width type matters: unsigned long has 64 bits on 64-bit Linux, which would change
// structure layouts and the wraparound of DWORD arithmetic.
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int INT;
typedef unsigned int UINT;
typedef int BOOL;
typedef unsigned char BOOLEAN;
typedef float FLOAT;
typedef char CHAR;
typedef unsigned char UCHAR;
// wchar_t has four bytes on Linux, so the 16-bit character type is needed to keep UTF-16 units and
// the layout of TEXTMETRICW. Literals for it are written u"..." rather than L"...".
typedef char16_t WCHAR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t DWORD_PTR;
typedef size_t SIZE_T;
typedef void VOID;
typedef void* PVOID;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef CHAR* LPSTR;
typedef const CHAR* LPCSTR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef INT* LPINT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef LONG HRESULT;
typedef LONG_PTR LRESULT;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef void* HANDLE;

// Each handle is a pointer to its own incomplete struct, so passing an HDC where an HFONT is
// wanted fails to compile. An implementation file gives a handle its contents by defining the
// struct, as gdi_font.cpp does with HFONT__ and HDC__.
#define TESSEL_DECLARE_HANDLE(name) \
  struct name##__;                  \
  typedef struct name##__* name
TESSEL_DECLARE_HANDLE(HWND);
TESSEL_DECLARE_HANDLE(HINSTANCE);
TESSEL_DECLARE_HANDLE(HMENU);
TESSEL_DECLARE_HANDLE(HDC);
TESSEL_DECLARE_HANDLE(HMONITOR);
TESSEL_DECLARE_HANDLE(HFONT);
TESSEL_DECLARE_HANDLE(HBITMAP);
TESSEL_DECLARE_HANDLE(HBRUSH);
TESSEL_DECLARE_HANDLE(HICON);
#undef TESSEL_DECLARE_HANDLE
typedef HINSTANCE HMODULE;
// An untyped pointer: an HFONT converts to it silently, but C++ needs a cast back. The compiler
// therefore cannot tell which kind of object arrives, and DeleteObject and SelectObject have to
// check at run time.
typedef HANDLE HGDIOBJ;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#define MAX_PATH 260

// Both views share the same eight bytes. LowPart comes first, which matches QuadPart on a
// little-endian machine: a QuadPart of 0x100000002 reads as HighPart 1 and LowPart 2.
typedef union _LARGE_INTEGER {
  struct {
    DWORD LowPart;
    LONG HighPart;
  } u;
  LONGLONG QuadPart;
} LARGE_INTEGER;

typedef struct _LUID {
  DWORD LowPart;
  LONG HighPart;
} LUID;

// By Win32 convention right and bottom lie just outside the rectangle, so the width is right -
// left with no 1 added.
typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagSIZE {
  LONG cx;
  LONG cy;
} SIZE, *LPSIZE;

typedef struct tagPALETTEENTRY {
  BYTE peRed;
  BYTE peGreen;
  BYTE peBlue;
  BYTE peFlags;
} PALETTEENTRY;

typedef struct _RGNDATAHEADER {
  DWORD dwSize;
  DWORD iType;
  DWORD nCount;
  DWORD nRgnSize;
  RECT rcBound;
} RGNDATAHEADER;

// Buffer marks where variable-length data begins. A real block is allocated larger than
// sizeof(RGNDATA), so copying the struct by value loses all but the first byte of that data.
typedef struct _RGNDATA {
  RGNDATAHEADER rdh;
  char Buffer[1];
} RGNDATA;

#define ZeroMemory(destination, length) memset((destination), 0, (length))
#define CopyMemory(destination, source, length) memcpy((destination), (source), (length))

// The result is unsigned, so a negative coordinate packed into a word comes back as a large
// number: -1 reads as 65535 unless it is cast to SHORT.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
// Both halves are cut to 16 bits before they are joined, so a negative low half cannot spill into
// the high one. MAKELONG(1, 2) is 0x00020001.
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
// Red sits in the lowest byte, the reverse of the usual 0xRRGGBB notation: RGB(1, 2, 3) is
// 0x00030201. The byte casts wrap a component above 255 instead of clamping it.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// ---- results ----
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
// The severity lands in bit 31, the sign bit of the 32-bit HRESULT, and that is why SUCCEEDED and
// FAILED need no more than a sign test.
#define MAKE_HRESULT(sev, fac, code) \
  ((HRESULT)(((unsigned long)(sev) << 31) | ((unsigned long)(fac) << 16) | ((unsigned long)(code))))
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
// With a 64-bit long these constants are positive until the cast narrows them to 32 bits. Without
// the cast, FAILED would still work, but comparing a returned HRESULT with the constant would not
// match.
#define E_NOTIMPL ((HRESULT)0x80004001L)
#define E_NOINTERFACE ((HRESULT)0x80004002L)
#define E_POINTER ((HRESULT)0x80004003L)
#define E_FAIL ((HRESULT)0x80004005L)
#define E_OUTOFMEMORY ((HRESULT)0x8007000EL)
#define E_INVALIDARG ((HRESULT)0x80070057L)

// ---- COM ----
typedef struct _GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
typedef const IID& REFIID;
typedef const GUID& REFGUID;
// Comparing raw bytes is exact because the fields, 4 + 2 + 2 + 8 bytes, fill the struct's 16 bytes
// without padding.
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#endif

// These forms declare methods inside an interface. The STDMETHODIMP forms below leave out virtual,
// which C++ does not allow on a definition outside the class.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0
#define THIS_
#define THIS void

#ifdef __cplusplus
// The order of the three methods fixes their vtable slots, and derived interfaces add theirs after
// them, so nothing may be inserted or reordered. There is no virtual destructor: an object is
// given up through Release, not by deleting an interface pointer.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;
// The extern "C" prefix makes this a declaration and gives the constant external linkage. Exactly
// one source file has to define it.
TESSEL_WIN32_EXTERN __attribute__((visibility("default"))) const IID IID_IUnknown;
#endif

// ---- threads and synchronisation ----
typedef struct _CRITICAL_SECTION {
  // Storage for the platform mutex; large enough and aligned for any
  // pthread_mutex_t we build on.
  alignas(16) unsigned char opaque[64];
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
WINBASEAPI void WINAPI Sleep(DWORD milliseconds);
WINBASEAPI DWORD WINAPI GetTickCount(void);
// With no debugger to receive it, the text goes to standard error.
WINBASEAPI void WINAPI OutputDebugStringA(LPCSTR text);
WINBASEAPI LONG WINAPI InterlockedIncrement(LONG volatile* value);
WINBASEAPI LONG WINAPI InterlockedDecrement(LONG volatile* value);

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// ---- windows ----
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// This is WS_BORDER and WS_DLGFRAME together (0x00800000 | 0x00400000). A test for a caption must
// compare both bits, since a plain border already makes the masked value nonzero.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// The parts add up to 0x00CF0000.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWNA 8
#define SW_RESTORE 9

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080

// These are marker values for the insertAfter argument of SetWindowPos, not windows. HWND_TOP
// equals the null handle, so passing null there means the top and not "no change", which is
// SWP_NOZORDER.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

WINUSERAPI HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                                       int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                                       LPVOID param);
WINUSERAPI BOOL WINAPI DestroyWindow(HWND window);
WINUSERAPI BOOL WINAPI IsWindow(HWND window);
WINUSERAPI BOOL WINAPI IsWindowVisible(HWND window);
WINUSERAPI HWND WINAPI GetParent(HWND window);
WINUSERAPI LONG WINAPI GetWindowLongA(HWND window, int index);
// Styles travel through a signed LONG here. One with WS_POPUP set is negative, so convert it to
// DWORD before comparing it with the WS_ constants, which are positive where long has 64 bits.
WINUSERAPI LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
WINUSERAPI BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
WINUSERAPI BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
WINUSERAPI BOOL WINAPI ShowWindow(HWND window, int command);
WINUSERAPI BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
WINUSERAPI BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
WINUSERAPI BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom);
WINUSERAPI BOOL WINAPI OffsetRect(LPRECT rect, int dx, int dy);

// ---- monitors and metrics ----
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1

#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

// By Win32 convention the caller stores sizeof(MONITORINFO) in cbSize before the call.
typedef struct tagMONITORINFO {
  DWORD cbSize;
  RECT rcMonitor;
  RECT rcWork;
  DWORD dwFlags;
} MONITORINFO, *LPMONITORINFO;

WINUSERAPI int WINAPI GetSystemMetrics(int index);
WINUSERAPI HMONITOR WINAPI MonitorFromWindow(HWND window, DWORD flags);
WINUSERAPI BOOL WINAPI GetMonitorInfoA(HMONITOR monitor, LPMONITORINFO info);

// ---- code pages ----
#define CP_ACP 0
// The MultiByteToWideChar of this layer serves CP_ACP and answers 0 for this code page.
#define CP_UTF8 65001

// A wideCount of 0 asks for the needed length in characters, not bytes. A buffer shorter than that
// yields 0, and nothing is written to it.
WINBASEAPI int WINAPI MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int multiByteCount,
                                          LPWSTR wide, int wideCount);

// ---- GDI fonts and text measuring ----
#define LF_FACESIZE 32

// The sign of lfHeight selects its meaning: 16 asks for a cell 16 pixels high, -16 for an em of 16
// pixels, and 0 is treated by this layer as 16. lfFaceName may fill all its bytes, so a reader
// must not count on a terminator.
typedef struct tagLOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *LPLOGFONTA;
typedef LOGFONTA LOGFONT;

typedef LOGFONTA* PLOGFONTA;

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
#define DEFAULT_PITCH 0

// In the metrics this layer fills in, tmHeight is exactly tmAscent + tmDescent, and
// tmInternalLeading is the part of it beyond the em size. tmExternalLeading is extra space between
// lines and is not part of tmHeight.
typedef struct tagTEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
} TEXTMETRICW, *LPTEXTMETRICW;

// A 16.16 fixed-point number with the fraction first: 1.0 is {0, 1} and 0.5 is {0x8000, 0}.
typedef struct _FIXED {
  WORD fract;
  short value;
} FIXED;

typedef struct _MAT2 {
  FIXED eM11;
  FIXED eM12;
  FIXED eM21;
  FIXED eM22;
} MAT2, *LPMAT2;

// gmptGlyphOrigin gives the upper left corner of the black box relative to the pen position on the
// baseline, with y growing upwards, unlike the y of a RECT on the screen.
typedef struct _GLYPHMETRICS {
  UINT gmBlackBoxX;
  UINT gmBlackBoxY;
  POINT gmptGlyphOrigin;
  short gmCellIncX;
  short gmCellIncY;
} GLYPHMETRICS, *LPGLYPHMETRICS;

#define GGO_METRICS 0
#define GGO_BITMAP 1
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6
// Keep results in a DWORD when testing for this value. Where long has 64 bits the constant is
// 4294967295, which an int holding -1 does not equal.
#define GDI_ERROR (0xFFFFFFFFL)

// cbSize must be sizeof(DRAWTEXTPARAMS), 20 bytes, or DrawTextExW answers 0 without laying
// anything out. uiLengthDrawn is the one field the call writes.
typedef struct tagDRAWTEXTPARAMS {
  UINT cbSize;
  int iTabLength;
  int iLeftMargin;
  int iRightMargin;
  UINT uiLengthDrawn;
} DRAWTEXTPARAMS, *LPDRAWTEXTPARAMS;

// DT_TOP and DT_LEFT are zero: they hold when no other alignment bit is set and cannot be tested
// with a mask.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000

#define SPI_GETFONTSMOOTHING 0x004A

// A device context here measures only: it holds the selected font, and
// DrawTextExW without DT_CALCRECT lays out without drawing.
WINGDIAPI HFONT WINAPI CreateFontIndirectA(CONST LOGFONTA* logFont);
WINGDIAPI BOOL WINAPI DeleteObject(HGDIOBJ object);
WINGDIAPI int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer);
WINUSERAPI HDC WINAPI GetDC(HWND window);
WINUSERAPI int WINAPI ReleaseDC(HWND window, HDC dc);
// Keep the answer and select it back before deleting your own font.
WINGDIAPI HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
WINGDIAPI BOOL WINAPI GetTextMetricsW(HDC dc, LPTEXTMETRICW metrics);
WINGDIAPI BOOL WINAPI GetTextExtentPoint32W(HDC dc, LPCWSTR text, int count, LPSIZE size);
// Usually called twice: first with no buffer to learn the byte count, then with a buffer of at
// least that size.
WINGDIAPI DWORD WINAPI GetGlyphOutlineW(HDC dc, UINT character, UINT format, LPGLYPHMETRICS metrics,
                                        DWORD bufferSize, LPVOID buffer, CONST MAT2* matrix);
WINUSERAPI int WINAPI DrawTextExW(HDC dc, LPWSTR text, int count, LPRECT rect, UINT format,
                                  LPDRAWTEXTPARAMS params);
WINUSERAPI BOOL WINAPI SystemParametersInfoA(UINT action, UINT uiParam, PVOID pvParam, UINT winIni);

#endif
