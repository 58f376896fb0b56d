#include "main/allocator.h"

#include <malloc.h>

namespace vorlane {

void tune_allocator() {
  // Two arenas: the run time's worker threads are many and do little each,
  // and an arena apiece would keep megabytes of freed memory per thread.
  mallopt(M_ARENA_MAX, 2);
  // A reply of a few megabytes is built, copied and freed on every call;
  // below 16 MiB its buffers come from the heap, and up to 16 MiB freed at
  // the heap's top stays for the next call instead of going back at once.
  mallopt(M_MMAP_THRESHOLD, 16 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
}

}  // namespace vorlane
