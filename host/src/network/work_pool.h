// A few worker threads, started once, that help the calling thread through
// the parts of one large job.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace vorlane {

// The threads that take part in run_parts(): the caller and the workers.
std::size_t work_pool_width();

// Wakes the idle workers, which then look out for parts a moment before
// they sleep again: called shortly before run_parts(), it saves the time
// they take to wake.
void wake_work_pool();

// Runs part(0) to part(count - 1), each once, on the calling thread and
// whichever workers are free; returns when all are done. The caller takes
// parts too, so a busy pool only makes it slower. The first exception a part
// throws is thrown again here once all parts are over.
void run_parts(std::size_t count, const std::function<void(std::size_t)>& part);

// Parts handed over one at a time while the caller goes on, each taken by a
// free worker. finish() runs those that no worker has taken, returns once
// all are over, and throws again the first exception a part threw; the
// destructor waits for them too. Without workers a part runs at once.
class PartsInFlight {
 public:
  PartsInFlight();
  ~PartsInFlight();
  PartsInFlight(const PartsInFlight&) = delete;
  PartsInFlight& operator=(const PartsInFlight&) = delete;

  void start(std::function<void()> part);
  void finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vorlane
