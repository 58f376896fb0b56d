// Loaded by WebKit into its web process before the page starts. WebKit's
// allocator hands pages that stayed free for 0.3 s back to the system, and
// looks for them ten times a second; a crawl frees and takes memory again
// on a scale of seconds, so the web process spent about a third of its time
// giving pages back and faulting them in again. Here a page must stay free
// for 1 s, looked for four times a second: the faults are gone, and what a
// fast crawl frees goes back before it piles up. Where the allocator has no
// such settings, nothing changes.
#include <dlfcn.h>

#include <cstdint>

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) {
  if (auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"))) {
    *period = 250;
  }
  if (auto* age = static_cast<std::uint64_t*>(dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"))) {
    *age = 1'000'000'000;  // nanoseconds
  }
}
