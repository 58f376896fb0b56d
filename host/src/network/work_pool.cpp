#include "network/work_pool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace vorlane {
namespace {

// One call of run_parts(): its parts are taken by number.
struct Job {
  const std::function<void(std::size_t)>* part;
  std::size_t count;
  std::atomic<std::size_t> next{0};
  int holders = 0;  // workers inside the job, under the pool's lock
  std::mutex error_lock;
  std::exception_ptr error;

  void work() {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) {
      try {
        (*part)(i);
      } catch (...) {
        const std::lock_guard lock(error_lock);
        if (!error) error = std::current_exception();
      }
    }
  }
};

class Pool {
 public:
  explicit Pool(std::size_t workers) : width_(workers + 1) {
    for (std::size_t i = 0; i < workers; ++i) std::thread([this] { serve(); }).detach();
  }

  std::size_t width() const { return width_; }

  void run(Job& job) {
    post(job);
    finish(job);
  }

  // Offers the job's parts to the workers.
  void post(Job& job) {
    {
      const std::lock_guard lock(lock_);
      jobs_.push_back(&job);
      queued_.store(jobs_.size(), std::memory_order_relaxed);
    }
    if (job.count == 1) wake_.notify_one();
    else wake_.notify_all();
  }

  // Takes the parts that are left, then waits for the workers inside the job.
  void finish(Job& job) {
    job.work();
    std::unique_lock lock(lock_);
    std::erase(jobs_, &job);
    queued_.store(jobs_.size(), std::memory_order_relaxed);
    left_.wait(lock, [&] { return job.holders == 0; });
  }

  // A caller starts or ends starting parts one at a time.
  void stream_begins() { streams_.fetch_add(1, std::memory_order_relaxed); }
  void stream_ends() { streams_.fetch_sub(1, std::memory_order_relaxed); }

  void wake() {
    {
      const std::lock_guard lock(lock_);
      ++wakes_;
    }
    wake_.notify_all();
  }

 private:
  void serve() {
    std::unique_lock lock(lock_);
    std::uint64_t seen = wakes_;
    for (;;) {
      wake_.wait(lock, [&] { return !jobs_.empty() || wakes_ != seen; });
      seen = wakes_;
      if (!jobs_.empty()) {
        Job* job = jobs_.front();
        ++job->holders;
        lock.unlock();
        job->work();
        lock.lock();
        // Its parts are all taken: no worker needs to enter it again.
        std::erase(jobs_, job);
        queued_.store(jobs_.size(), std::memory_order_relaxed);
        if (--job->holders == 0) left_.notify_all();
      }
      // Jobs come in short series: a worker looks out for the next one a
      // moment before it sleeps, which saves the time it takes to wake
      // (on a virtual machine, up to some hundred microseconds).
      lock.unlock();
      const int spins = streams_.load(std::memory_order_relaxed) > 0 ? kStreamSpins : kWaitingSpins;
      for (int i = 0; i < spins && queued_.load(std::memory_order_relaxed) == 0; ++i) pause();
      lock.lock();
    }
  }

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  // Some tens of microseconds; ten times that while parts are being
  // started one at a time, which come a few microseconds apart.
  static constexpr int kWaitingSpins = 4096;
  static constexpr int kStreamSpins = 40960;

  const std::size_t width_;
  std::mutex lock_;
  std::condition_variable wake_, left_;
  std::deque<Job*> jobs_;
  std::atomic<std::size_t> queued_{0};
  std::atomic<int> streams_{0};
  std::uint64_t wakes_ = 0;
};

Pool& pool() {
  // Three workers at most: the host's other threads need cores too. The
  // pool lives as long as the program.
  static Pool* const shared = new Pool(std::min<std::size_t>(3, std::max(1u, std::thread::hardware_concurrency()) - 1));
  return *shared;
}

}  // namespace

std::size_t work_pool_width() { return pool().width(); }

void wake_work_pool() {
  if (pool().width() > 1) pool().wake();
}

void run_parts(std::size_t count, const std::function<void(std::size_t)>& part) {
  if (count == 0) return;
  Job job;
  job.part = &part;
  job.count = count;
  if (count == 1 || pool().width() == 1) job.work();
  else pool().run(job);
  if (job.error) std::rethrow_exception(job.error);
}

struct PartsInFlight::State {
  // Deques: what a worker holds stays where it is while more are started.
  std::deque<std::function<void(std::size_t)>> parts;
  std::deque<Job> jobs;
  std::size_t finished = 0;
  bool streaming = false;  // counted in the pool's streams

  // Waits for the parts started since the last wait.
  void wait() {
    for (; finished < jobs.size(); ++finished) pool().finish(jobs[finished]);
  }
};

PartsInFlight::PartsInFlight() : state_(std::make_unique<State>()) {}

PartsInFlight::~PartsInFlight() {
  state_->wait();
  if (state_->streaming) pool().stream_ends();
}

void PartsInFlight::start(std::function<void()> part) {
  State& s = *state_;
  s.parts.emplace_back([part = std::move(part)](std::size_t) { part(); });
  Job& job = s.jobs.emplace_back();
  job.part = &s.parts.back();
  job.count = 1;
  if (pool().width() == 1) {
    job.work();
    return;
  }
  // While parts keep coming, the workers look out for the next a while longer.
  if (!s.streaming) {
    s.streaming = true;
    pool().stream_begins();
  }
  pool().post(job);
}

void PartsInFlight::finish() {
  State& s = *state_;
  s.wait();
  for (const Job& job : s.jobs)
    if (job.error) std::rethrow_exception(job.error);
}

}  // namespace vorlane
