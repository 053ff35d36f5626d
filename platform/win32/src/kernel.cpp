// Threads, critical sections and time for the Linux build.
#include <windows.h>

#include "win32_controls.h"

#include <pthread.h>
#include <time.h>

#include <stdio.h>

#include <atomic>
#include <mutex>
#include <string>
#include <new>

// Maps Win32 locks, thread ids, sleeping, ticks and debug text onto pthreads, POSIX clocks and
// atomics. A CRITICAL_SECTION carries its pthread mutex inside its own opaque bytes, so it must be
// initialized before it is entered and deleted only once no thread holds it. Sleep hands over to a
// hook when one is set, and the last debug string and the count are kept under one lock for the
// two query functions.
static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque),
              "CRITICAL_SECTION too small for the platform mutex");

static pthread_mutex_t* MutexOf(LPCRITICAL_SECTION section) {
  return reinterpret_cast<pthread_mutex_t*>(section->opaque);
}

// Critical sections are re-entrant for the owning thread, as on Windows.
void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(MutexOf(section), &attributes);
  pthread_mutexattr_destroy(&attributes);
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(MutexOf(section)); }

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  // Trylock gives 0 on success, also when the caller already owns the recursive mutex; each
  // success needs its own LeaveCriticalSection.
  return pthread_mutex_trylock(MutexOf(section)) == 0;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(MutexOf(section)); }

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(MutexOf(section)); }

// Thread ids are small, non-zero and never reused within a process, like
// the ids Windows hands out while a thread lives.
DWORD WINAPI GetCurrentThreadId(void) {
  static std::atomic<DWORD> next{1};
  // The counter is drawn from once per thread, on that thread's first call.
  thread_local DWORD id = next.fetch_add(1);
  return id;
}

namespace {
std::atomic<Win32SleepHook> gSleepHook{nullptr};
}

void Win32SetSleepHook(Win32SleepHook hook) { gSleepHook.store(hook); }

void WINAPI Sleep(DWORD milliseconds) {
  if (Win32SleepHook hook = gSleepHook.load()) {
    hook(milliseconds);
    return;
  }
  timespec delay;
  delay.tv_sec = milliseconds / 1000;
  delay.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal can end nanosleep early; it then writes the time left into delay, so the loop sleeps
  // only the remainder.
  while (nanosleep(&delay, &delay) != 0) {}
}

DWORD WINAPI GetTickCount(void) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The cast keeps the low 32 bits, so the count wraps after 4294967296 ms, about 49.7 days.
  return static_cast<DWORD>(now.tv_sec * 1000ULL + now.tv_nsec / 1000000);
}

LONG WINAPI InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG WINAPI InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {
std::mutex gDebugStringLock;
std::string gLastDebugString;
int gDebugStringCount = 0;
}  // namespace

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(gDebugStringLock);
    gLastDebugString = text;
    ++gDebugStringCount;
  }
  fputs(text, stderr);
}

int Win32DebugStringCount(void) {
  std::lock_guard<std::mutex> lock(gDebugStringLock);
  return gDebugStringCount;
}

void Win32LastDebugString(char* text, int size) {
  if (text == nullptr || size <= 0) return;
  std::lock_guard<std::mutex> lock(gDebugStringLock);
  snprintf(text, static_cast<size_t>(size), "%s", gLastDebugString.c_str());
}
