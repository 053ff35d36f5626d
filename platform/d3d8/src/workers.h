// The drawing threads: the thread that calls into the runtime and up to
// DrawThreads() - 1 workers share a draw's set-up and its rows. Every task of
// one RunTasks call may run on any of them, in any order; the call returns
// when all have run, and whatever they wrote is visible to the caller.
#ifndef TESSEL_D3D8_WORKERS_H
#define TESSEL_D3D8_WORKERS_H

namespace sw {

// Threads a draw may use, the calling one included; at least 1.
int DrawThreads();
// Whether every draw is split, however small (otherwise small ones stay on
// the calling thread, where they cost less).
bool SplitEveryDraw();
// 0 picks the default: the machine's cores, or TESSEL_D3D8_DRAW_THREADS
// from the environment when set (which also splits every draw, so that a
// whole test suite can run on several threads). Called under the API lock.
void SetDrawThreads(int threads, bool everyDraw);

// Workers asleep start spinning for a moment: a caller about to hand out
// work calls this before its own serial part, so that the workers are awake
// when the work comes.
void WakeWorkers();

using TaskFn = void (*)(void* context, int task);
// Runs fn(context, i) for every i in [0, tasks), on at most `threads` threads
// (DrawThreads() when 0 or more). With one thread or one task everything runs
// on the caller, in order.
void RunTasks(int tasks, TaskFn fn, void* context, int threads = 0);

template <class F>
void RunTasks(int tasks, F& f, int threads = 0) {
  RunTasks(
      tasks, [](void* c, int i) { (*static_cast<F*>(c))(i); }, &f, threads);
}

}  // namespace sw

#endif
