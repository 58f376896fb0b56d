#include "call/task_runtime.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace vorlane {
namespace {

class TaskRuntime {
 public:
  void spawn(std::function<void()> task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(std::move(task));
    if (idle_ >= static_cast<long>(queue_.size())) {
      wake_.notify_one();
      return;
    }
    ++idle_;  // the new worker counts as idle until it takes a task
    std::thread([this] { work(); }).detach();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (queue_.empty() && !wake_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); })) {
        --idle_;
        return;
      }
      auto task = std::move(queue_.front());
      queue_.pop_front();
      --idle_;
      lock.unlock();
      task();
      lock.lock();
      ++idle_;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  long idle_ = 0;
};

}  // namespace

void spawn_task(std::function<void()> task) {
  // Created on first use; never destroyed, so tasks still running at exit
  // simply end with the process.
  static auto* runtime = new TaskRuntime();
  runtime->spawn(std::move(task));
}

}  // namespace vorlane
