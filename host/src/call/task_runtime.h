// The host's asynchronous run time: every command and host-service call runs
// here as its own task. Workers are added when all are busy (a request may
// block for a long time) and leave after a while without work.
#pragma once

#include <functional>

namespace vorlane {

// A task must let no exception out: one that does ends the process. A call's
// work goes through spawn_call_task, which answers for it.
void spawn_task(std::function<void()> task);

}  // namespace vorlane
