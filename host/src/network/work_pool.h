// A few worker threads, started once, that help the calling thread through
// the parts of one large job.
#pragma once

#include <cstddef>
#include <functional>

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

}  // namespace vorlane
