// Which Direct3D object belongs to which thread, which screen surfaces exist
// for it, and each thread's current screen. One lock guards it all, held only
// inside these functions.
#ifndef TESSEL_D3D8_REGISTRY_H
#define TESSEL_D3D8_REGISTRY_H

#include <windows.h>
#include <d3d8.h>

class cD3DScreenSurface;

// The calling thread's Direct3D object, or null. The out-reference, when
// given, receives the thread's current screen (null when there is none).
IDirect3D8* GetThreadDirect3D(cD3DScreenSurface** currentScreen = nullptr);
// Records the calling thread's Direct3D object (replacing an earlier one and
// keeping the current screen). The registry never releases it.
void RegisterThreadDirect3D(IDirect3D8* direct3d);
// The calling thread's current screen, or null (no record, or none current).
cD3DScreenSurface* GetCurrentScreen();
// Forgets the calling thread's record; its Direct3D object is the caller's.
void UnregisterThread();
void SetCurrentScreen(cD3DScreenSurface* screen);
void AddScreenRecord(IDirect3D8* direct3d, cD3DScreenSurface* screen);
// Removes the (direct3d, screen) record and, when that screen is the calling
// thread's current screen, clears it there.
void RemoveScreenRecord(IDirect3D8* direct3d, cD3DScreenSurface* screen);
// The first recorded screen of that Direct3D object for which `matches`
// answers true, asked under the lock (so it must not call the registry).
// The registry keeps screens as pointers only; what a screen is, is the
// screen's (FindScreenForWindow in screen/screen_surface.h).
cD3DScreenSurface* FindScreenRecord(IDirect3D8* direct3d,
                                    bool (*matches)(const cD3DScreenSurface* screen, const void* context),
                                    const void* context);

// Drops every reference the registry holds to a screen that is going away,
// whichever thread destroys it and whether or not its record was ever made,
// so the registry never answers a destroyed screen.
void ForgetScreen(cD3DScreenSurface* screen);

// Module start and unload; see the exports.
void RegistryInitializeLock();
void RegistryDeleteLock();
void RegistryEmptyThreadRecords();
void RegistryEmptyScreenRecords();

// For tests: the number of records in each list.
int RegistryThreadRecordCount();
int RegistryScreenRecordCount();

#endif
