// A fixed set of worker threads that sleep between draws. A job is handed
// over under a mutex and claimed task by task through one atomic ticket that
// carries the job's generation, so a worker that wakes late for a finished
// job can never claim a task of the next one.
#include "workers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace sw {

namespace {

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

int MachineThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : int(n);
}

class Pool {
 public:
  ~Pool() { Resize(0); }

  int Threads() const { return int(threads_.size()) + 1; }

  void Resize(int workers) {
    if (workers == int(threads_.size())) return;
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    stop_ = false;
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this, i] { Work(i); });
  }

  // Sleeping workers start spinning, so that a job published soon finds
  // them awake.
  void Wake(int helpers) {
    {
      std::lock_guard<std::mutex> l(m_);
      ++wakeups_;
      wakeHelpers_ = helpers;
    }
    wake_.notify_all();
  }

  void Run(int tasks, TaskFn fn, void* context, int threads) {
    uint64_t gen;
    {
      std::lock_guard<std::mutex> l(m_);
      gen = ++generation_;
      job_ = Job{fn, context, tasks, threads - 1};
      done_.store(0, std::memory_order_relaxed);
      ticket_.store(gen << 32, std::memory_order_release);
      published_.store(gen, std::memory_order_release);
    }
    wake_.notify_all();
    Claim(job_, gen);
    // The caller's own tasks are done; the last workers' may still run.
    for (int spins = 0; done_.load(std::memory_order_acquire) != tasks; ++spins) {
      if (spins < 4096)
        Pause();
      else
        std::this_thread::yield();
    }
  }

 private:
  struct Job {
    TaskFn fn = nullptr;
    void* context = nullptr;
    int tasks = 0;
    int helpers = 0;  // workers with a lower index than this take part
  };

  // Runs tasks of generation `gen` until none is left to claim.
  void Claim(const Job& job, uint64_t gen) {
    uint64_t t = ticket_.load(std::memory_order_acquire);
    for (;;) {
      if ((t >> 32) != (gen & 0xffffffffu) || int(t & 0xffffffffu) >= job.tasks) return;
      if (!ticket_.compare_exchange_weak(t, t + 1, std::memory_order_acq_rel)) continue;
      job.fn(job.context, int(t & 0xffffffffu));
      done_.fetch_add(1, std::memory_order_acq_rel);
      t = ticket_.load(std::memory_order_acquire);
    }
  }

  void Work(int index) {
    uint64_t seen = published_.load(std::memory_order_acquire), seenWake = 0;
    bool spin = false;
    for (;;) {
      // Draws come in bursts (a clear, then the set-up and the rows of each
      // chunk): a spin of a fraction of a millisecond catches the next job
      // without the cost of sleeping and waking. Workers the last job did
      // not want sleep at once.
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
      for (int i = 0; spin && published_.load(std::memory_order_acquire) == seen; ++i) {
        Pause();
        if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) break;
      }
      Job job;
      uint64_t gen;
      {
        std::unique_lock<std::mutex> l(m_);
        wake_.wait(l, [&] { return stop_ || generation_ != seen || wakeups_ != seenWake; });
        if (stop_) return;
        if (generation_ == seen) {
          seenWake = wakeups_;  // woken ahead of a job: spin for it
          spin = index < wakeHelpers_;
          continue;
        }
        seenWake = wakeups_;
        gen = seen = generation_;
        job = job_;
      }
      spin = index < job.helpers;
      if (spin) Claim(job, gen);
    }
  }

  std::mutex m_;
  std::condition_variable wake_;
  bool stop_ = false;
  uint64_t generation_ = 0;  // under m_
  uint64_t wakeups_ = 0;     // under m_
  int wakeHelpers_ = 0;      // under m_: the workers a wake-up is for
  Job job_;                  // under m_
  std::atomic<uint64_t> published_{0};
  // The generation's low 32 bits, then the next task to claim.
  std::atomic<uint64_t> ticket_{0};
  std::atomic<int> done_{0};
  std::vector<std::thread> threads_;
};

Pool& ThePool() {
  static Pool pool;
  return pool;
}

// The environment's count, or 0.
int EnvironmentThreads() {
  const char* v = std::getenv("TESSEL_D3D8_DRAW_THREADS");
  if (v == nullptr) return 0;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  return end != v && *end == 0 && n > 0 && n <= 1024 ? int(n) : 0;
}

const int kEnvironmentThreads = EnvironmentThreads();
int gWanted = 0;  // 0: the default
bool gEveryDraw = false;

}  // namespace

int DrawThreads() {
  if (gWanted != 0) return gWanted;
  return kEnvironmentThreads != 0 ? kEnvironmentThreads : MachineThreads();
}

bool SplitEveryDraw() { return gWanted != 0 ? gEveryDraw : kEnvironmentThreads != 0; }

void SetDrawThreads(int threads, bool everyDraw) {
  gWanted = threads < 0 ? 0 : threads;
  gEveryDraw = everyDraw;
}

void WakeWorkers() {
  if (DrawThreads() > 1 && ThePool().Threads() >= DrawThreads()) ThePool().Wake(DrawThreads() - 1);
}

void RunTasks(int tasks, TaskFn fn, void* context, int threads) {
  if (threads <= 0 || threads > DrawThreads()) threads = DrawThreads();
  if (threads > tasks) threads = tasks;
  if (threads <= 1) {
    for (int i = 0; i < tasks; ++i) fn(context, i);
    return;
  }
  Pool& pool = ThePool();
  // The pool grows to the largest count asked for and stays: a job for
  // fewer threads leaves the others asleep.
  if (pool.Threads() < DrawThreads()) pool.Resize(DrawThreads() - 1);
  pool.Run(tasks, fn, context, threads);
}

}  // namespace sw
