// The host's asynchronous run time: every command and host-service call runs
// here as its own task. Workers are added when all are busy (a request may
// block for a long time) and leave after a while without work.
#pragma once

#include <functional>

namespace vorlane {

void spawn_task(std::function<void()> task);

}  // namespace vorlane
