/*
 * Keeps two lists behind one critical section: a record per thread, with its Direct3D object and
 * current screen, and a record per pairing of Direct3D object and screen. Public functions reach
 * the lists under a scoped cLock and search them linearly. The records hold bare pointers, so a
 * screen must be dropped through ForgetScreen before it is destroyed. RegistryInitializeLock has
 * to run before everything else and RegistryDeleteLock last, since even emptying the lists enters
 * the lock.
 */
#include "module/registry.h"

#include "module/owned_list.h"

namespace {

struct ThreadRecord {
  DWORD threadId;
  IDirect3D8* direct3d;              // never released by the registry
  cD3DScreenSurface* currentScreen;  // not counted
};

struct ScreenRecord {
  IDirect3D8* direct3d;       // not counted
  cD3DScreenSurface* screen;  // not counted
};

// Constant-initialised, so they exist before any constructor of the module
// runs; their teardown is driven from the exports in a fixed order.
CRITICAL_SECTION gLock;
cOwnedList<ThreadRecord> gThreads;
cOwnedList<ScreenRecord> gScreens;

class cLock {
 public:
  cLock() { EnterCriticalSection(&gLock); }
  ~cLock() { LeaveCriticalSection(&gLock); }
  cLock(const cLock&) = delete;
  cLock& operator=(const cLock&) = delete;
};

// The caller must hold the lock: the list owns the record, and the pointer dies when another call
// removes it.
ThreadRecord* FindThread(DWORD threadId) {
  for (int i = 0; i < gThreads.Count(); ++i)
    if (gThreads.At(i)->threadId == threadId) return gThreads.At(i);
  return nullptr;
}

int FindScreen(IDirect3D8* direct3d, cD3DScreenSurface* screen) {
  for (int i = 0; i < gScreens.Count(); ++i)
    if (gScreens.At(i)->direct3d == direct3d && gScreens.At(i)->screen == screen) return i;
  return -1;
}

}  // namespace

IDirect3D8* GetThreadDirect3D(cD3DScreenSurface** currentScreen) {
  cLock lock;
  ThreadRecord* record = FindThread(GetCurrentThreadId());
  bool found = record != nullptr && record->direct3d != nullptr;
  // A record whose Direct3D object is null counts as no record, so its current screen is not
  // reported either.
  if (currentScreen != nullptr) *currentScreen = found ? record->currentScreen : nullptr;
  return found ? record->direct3d : nullptr;
}

cD3DScreenSurface* GetCurrentScreen() {
  cD3DScreenSurface* screen = nullptr;
  GetThreadDirect3D(&screen);
  return screen;
}

void RegisterThreadDirect3D(IDirect3D8* direct3d) {
  cLock lock;
  DWORD threadId = GetCurrentThreadId();
  if (ThreadRecord* record = FindThread(threadId))
    record->direct3d = direct3d;
  else
    gThreads.Append(ThreadRecord{threadId, direct3d, nullptr});
}

void UnregisterThread() {
  cLock lock;
  DWORD threadId = GetCurrentThreadId();
  for (int i = 0; i < gThreads.Count(); ++i) {
    if (gThreads.At(i)->threadId == threadId) {
      gThreads.RemoveAt(i);
      return;
    }
  }
}

void SetCurrentScreen(cD3DScreenSurface* screen) {
  cLock lock;
  // Without a record for this thread nothing is stored, so RegisterThreadDirect3D has to come
  // first.
  if (ThreadRecord* record = FindThread(GetCurrentThreadId())) record->currentScreen = screen;
}

void AddScreenRecord(IDirect3D8* direct3d, cD3DScreenSurface* screen) {
  cLock lock;
  // Adding the same pair twice leaves one record, so a single RemoveScreenRecord undoes it.
  if (FindScreen(direct3d, screen) < 0) gScreens.Append(ScreenRecord{direct3d, screen});
}

void RemoveScreenRecord(IDirect3D8* direct3d, cD3DScreenSurface* screen) {
  cLock lock;
  int index = FindScreen(direct3d, screen);
  if (index < 0) return;
  gScreens.RemoveAt(index);
  // Only the calling thread's record is cleared here; ForgetScreen clears the screen from every
  // thread.
  ThreadRecord* record = FindThread(GetCurrentThreadId());
  if (record != nullptr && record->currentScreen == screen) record->currentScreen = nullptr;
}

cD3DScreenSurface* FindScreenRecord(IDirect3D8* direct3d,
                                    bool (*matches)(const cD3DScreenSurface* screen, const void* context),
                                    const void* context) {
  cLock lock;
  for (int i = 0; i < gScreens.Count(); ++i) {
    const ScreenRecord& record = *gScreens.At(i);
    if (record.direct3d == direct3d && matches(record.screen, context)) return record.screen;
  }
  return nullptr;
}

void ForgetScreen(cD3DScreenSurface* screen) {
  cLock lock;
  // One screen may be recorded under several Direct3D objects. Going backwards keeps unvisited
  // indices valid: removing index 2 leaves 1 and 0 in place.
  for (int i = gScreens.Count() - 1; i >= 0; --i)
    if (gScreens.At(i)->screen == screen) gScreens.RemoveAt(i);
  for (int i = 0; i < gThreads.Count(); ++i)
    if (gThreads.At(i)->currentScreen == screen) gThreads.At(i)->currentScreen = nullptr;
}

void RegistryInitializeLock() { InitializeCriticalSection(&gLock); }
void RegistryDeleteLock() { DeleteCriticalSection(&gLock); }

void RegistryEmptyThreadRecords() {
  cLock lock;
  gThreads.Clear();
}

// Frees only the records; the screens they point to are left alone.
void RegistryEmptyScreenRecords() {
  cLock lock;
  gScreens.Clear();
}

int RegistryThreadRecordCount() {
  cLock lock;
  return gThreads.Count();
}

int RegistryScreenRecordCount() {
  cLock lock;
  return gScreens.Count();
}
