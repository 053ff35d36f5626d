// The thread and screen registry, called directly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "module/registry.h"
#include "screen/screen_surface.h"
#include "testkit/module_fixture.h"

namespace {

// A screen surface made and destroyed the way the module does it.
class OwnedScreen {
 public:
  OwnedScreen() : mScreen(new cD3DScreenSurface) {}
  // Ends the surface through its own Delete operation, so a test must not also call Delete on a
  // screen held here.
  ~OwnedScreen() { mScreen->Delete(); }
  // A copy would call Delete on the same surface a second time. A vector built with a count still
  // works, as it constructs its elements in place.
  OwnedScreen(const OwnedScreen&) = delete;
  OwnedScreen& operator=(const OwnedScreen&) = delete;
  cD3DScreenSurface* get() const { return mScreen; }

 private:
  cD3DScreenSurface* mScreen;
};

// The registry never calls its Direct3D objects, so tags do.
IDirect3D8* Tag(uintptr_t n) { return reinterpret_cast<IDirect3D8*>(n); }

class Registry : public ::testing::Test {
 protected:
  // The records are shared by the whole process and outlast the threads that made them, so
  // leftovers would upset the counts in the next test.
  void TearDown() override {
    RegistryEmptyScreenRecords();
    RegistryEmptyThreadRecords();
  }
  // Runs `body` on a fresh thread and waits for it.
  template <class F>
  static void OnOtherThread(F body) {
    // Joining at once lets the body capture the test's locals by reference, and makes its effects
    // visible when this returns.
    std::thread(body).join();
  }
};

TEST_F(Registry, AThreadWithoutRecordHasNoDirect3DAndNoScreen) {
  // A marker that is never dereferenced. It shows that the call writes null to the output instead
  // of leaving it untouched.
  cD3DScreenSurface* screen = reinterpret_cast<cD3DScreenSurface*>(1);
  EXPECT_EQ(GetThreadDirect3D(&screen), nullptr);
  EXPECT_EQ(screen, nullptr);
  EXPECT_EQ(GetThreadDirect3D(), nullptr);
}

TEST_F(Registry, CurrentScreenIsNullUntilMadeCurrent) {
  OwnedScreen screen;
  RegisterThreadDirect3D(Tag(0x10));
  // Starts as the screen itself, so the null expected below has to be written by the call.
  cD3DScreenSurface* current = screen.get();
  EXPECT_EQ(GetThreadDirect3D(&current), Tag(0x10));
  EXPECT_EQ(current, nullptr);
  SetCurrentScreen(screen.get());
  EXPECT_EQ(GetThreadDirect3D(&current), Tag(0x10));
  EXPECT_EQ(current, screen.get());
}

TEST_F(Registry, ReRegisteringKeepsOneRecordAndTheCurrentScreen) {
  OwnedScreen screen;
  RegisterThreadDirect3D(Tag(0x10));
  SetCurrentScreen(screen.get());
  // Registering again swaps the Direct3D object from 0x10 to 0x20 in the same record; the current
  // screen must survive the swap.
  RegisterThreadDirect3D(Tag(0x20));
  cD3DScreenSurface* current = nullptr;
  EXPECT_EQ(GetThreadDirect3D(&current), Tag(0x20));
  EXPECT_EQ(current, screen.get());
  EXPECT_EQ(RegistryThreadRecordCount(), 1);
  UnregisterThread();
  EXPECT_EQ(GetThreadDirect3D(), nullptr);
  EXPECT_EQ(RegistryThreadRecordCount(), 0);
}

TEST_F(Registry, SetCurrentScreenWithoutRecordDoesNothing) {
  OwnedScreen screen;
  SetCurrentScreen(screen.get());
  cD3DScreenSurface* current = screen.get();
  EXPECT_EQ(GetThreadDirect3D(&current), nullptr);
  EXPECT_EQ(current, nullptr);
  EXPECT_EQ(RegistryThreadRecordCount(), 0);
}

TEST_F(Registry, ScreenRecordsAreUniquePerPairAndFoundByWindow) {
  OwnedScreen a, b;
  AddScreenRecord(Tag(1), a.get());
  // The same pair again: the count stays at 1.
  AddScreenRecord(Tag(1), a.get());
  EXPECT_EQ(RegistryScreenRecordCount(), 1);
  // The key is the pair, not the screen: (1, a), (2, a) and (1, b) make three records.
  AddScreenRecord(Tag(2), a.get());
  AddScreenRecord(Tag(1), b.get());
  EXPECT_EQ(RegistryScreenRecordCount(), 3);
  // Neither screen drives a window yet: both answer the null window, first
  // recorded first.
  EXPECT_EQ(FindScreenForWindow(Tag(1), nullptr), a.get());
  EXPECT_EQ(FindScreenForWindow(Tag(3), nullptr), nullptr);
  RemoveScreenRecord(Tag(1), a.get());
  // With (1, a) gone, the later (1, b) answers for tag 1, while (2, a) is untouched.
  EXPECT_EQ(FindScreenForWindow(Tag(1), nullptr), b.get());
  EXPECT_EQ(FindScreenForWindow(Tag(2), nullptr), a.get());
  RemoveScreenRecord(Tag(9), a.get());  // no such pair
  EXPECT_EQ(RegistryScreenRecordCount(), 2);
}

TEST_F(Registry, RemovingClearsOnlyTheCallingThreadsCurrentScreen) {
  OwnedScreen screen;
  RegisterThreadDirect3D(Tag(1));
  SetCurrentScreen(screen.get());
  AddScreenRecord(Tag(1), screen.get());
  cD3DScreenSurface* otherCurrent = nullptr;
  OnOtherThread([&] {
    RegisterThreadDirect3D(Tag(2));
    SetCurrentScreen(screen.get());
  });
  // The pair does get removed here, but on a thread other than the one whose current screen is
  // checked next.
  OnOtherThread([&] { RemoveScreenRecord(Tag(1), screen.get()); });
  cD3DScreenSurface* current = nullptr;
  GetThreadDirect3D(&current);
  EXPECT_EQ(current, screen.get());  // removed on another thread: ours stays

  // The removal above took the pair away, so it is recorded again; removing a missing pair would
  // clear nothing.
  AddScreenRecord(Tag(1), screen.get());
  RemoveScreenRecord(Tag(1), screen.get());
  GetThreadDirect3D(&current);
  EXPECT_EQ(current, nullptr);
  (void)otherCurrent;
}

TEST_F(Registry, RemovalOfAMissingPairLeavesTheCurrentScreen) {
  OwnedScreen screen;
  RegisterThreadDirect3D(Tag(1));
  SetCurrentScreen(screen.get());
  // The screen is current on this very thread, yet it stays: only a removal that finds its pair
  // clears it.
  RemoveScreenRecord(Tag(1), screen.get());  // never recorded
  cD3DScreenSurface* current = nullptr;
  GetThreadDirect3D(&current);
  EXPECT_EQ(current, screen.get());
}

TEST_F(Registry, StorageIsReleasedWhenTheLastRecordGoesAndStartsAnew) {
  OwnedScreen a;
  AddScreenRecord(Tag(1), a.get());
  RemoveScreenRecord(Tag(1), a.get());
  EXPECT_EQ(RegistryScreenRecordCount(), 0);
  // Adding after the last record went must work as it did the first time.
  AddScreenRecord(Tag(1), a.get());
  EXPECT_EQ(FindScreenForWindow(Tag(1), nullptr), a.get());
}

// A screen destroyed on another thread than its own, or one that never got
// its record, must not stay reachable through the registry.
TEST_F(Registry, ADestroyedScreenIsNeverAnswered) {
  RegisterThreadDirect3D(Tag(1));
  // Not held by an OwnedScreen, because the test deletes it itself.
  cD3DScreenSurface* screen = new cD3DScreenSurface;
  AddScreenRecord(Tag(1), screen);
  SetCurrentScreen(screen);
  OnOtherThread([&] {
    RegisterThreadDirect3D(Tag(2));
    SetCurrentScreen(screen);
    // Destruction has to reach further than RemoveScreenRecord: the record under tag 1 and the
    // current screen of the main thread must both go, although the deleting thread is registered
    // with tag 2.
    screen->Delete();  // this thread's Direct3D object does not match the record
  });
  EXPECT_EQ(FindScreenForWindow(Tag(1), nullptr), nullptr);
  cD3DScreenSurface* current = reinterpret_cast<cD3DScreenSurface*>(1);
  EXPECT_EQ(GetThreadDirect3D(&current), Tag(1));
  EXPECT_EQ(current, nullptr);

  cD3DScreenSurface* unrecorded = new cD3DScreenSurface;
  // Current but never recorded, so clearing it on destruction cannot depend on finding a screen
  // record.
  SetCurrentScreen(unrecorded);
  unrecorded->Delete();
  GetThreadDirect3D(&current);
  EXPECT_EQ(current, nullptr);
}

TEST_F(Registry, ManyThreadsAtOnceEachSeeTheirOwnRecord) {
  const int kThreads = 8, kRounds = 200;
  std::vector<OwnedScreen> screens(kThreads);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      // Each thread has its own tag, 0x100 to 0x107, so a lookup by tag can only find that
      // thread's screen, whatever the others add or remove meanwhile.
      IDirect3D8* mine = Tag(0x100 + t);
      RegisterThreadDirect3D(mine);
      for (int r = 0; r < kRounds; ++r) {
        AddScreenRecord(mine, screens[t].get());
        SetCurrentScreen(screens[t].get());
        cD3DScreenSurface* current = nullptr;
        // The workers only count mismatches; the test thread checks the total once all have been
        // joined.
        if (GetThreadDirect3D(&current) != mine || current != screens[t].get()) ++failures;
        if (FindScreenForWindow(mine, nullptr) != screens[t].get()) ++failures;
        RemoveScreenRecord(mine, screens[t].get());
        // Removing on the owning thread clears its current screen but keeps its Direct3D object,
        // so the next round needs no new registration.
        if (GetThreadDirect3D(&current) != mine || current != nullptr) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // No worker unregisters, so the thread records remain after the join, while every screen record
  // was removed in its own round.
  EXPECT_EQ(RegistryThreadRecordCount(), kThreads);
  EXPECT_EQ(RegistryScreenRecordCount(), 0);
}

// The loaded module's first prototypes, asked for by many threads at the
// same moment (nothing in this program asks for them earlier): one object
// per type, the same for every thread.
TEST(Prototypes, FirstRequestsFromManyThreadsShareOneObjectPerType) {
  // Fetched before any thread starts, so that loading the module is not part of the race, only the
  // prototype requests are.
  TesselGetPrototypeFunction getPrototype = LoadedModule().getPrototype;
  ASSERT_NE(getPrototype, nullptr);
  const int kThreads = 8, kTypes = 4;
  std::atomic<int> waiting{kThreads};
  // Sized in full beforehand: each thread writes only its own row, so no lock is needed, and the
  // rows are read after the join.
  std::vector<std::vector<cSurfaceImplementation*>> seen(kThreads, std::vector<cSurfaceImplementation*>(kTypes));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      --waiting;
      // Spins until the last of the eight has counted itself down, so that the first requests fall
      // as close together as possible.
      while (waiting.load() > 0) {}
      for (int type = 0; type < kTypes; ++type) seen[t][type] = getPrototype(kTesselFirstSurfaceType + type);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int type = 0; type < kTypes; ++type) {
    // Checked for null first, because eight null answers would also compare equal.
    ASSERT_NE(seen[0][type], nullptr) << type;
    for (int t = 1; t < kThreads; ++t)
      EXPECT_EQ(seen[t][type], seen[0][type]) << "type " << type << ", thread " << t;
  }
}

}  // namespace
