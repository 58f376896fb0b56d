// Loaded by WebKit into its web process before the page starts; tunes how
// the process's memory is taken and given back, and how much the script
// engine compiles. Where WebKit lacks one of these settings, nothing changes.
#include <dlfcn.h>
#include <jsc/jsc.h>
#include <unistd.h>

#include <cstdint>

// The collector's settings as read back from the script engine (0 where one
// was left alone); tests read them from the process.
extern "C" {
__attribute__((visibility("default"))) std::uint64_t vorlane_collector_memory = 0;
__attribute__((visibility("default"))) double vorlane_collector_growth = 0;
// 0 once the engine's top compiler tier is off as read back, 1 while on.
__attribute__((visibility("default"))) int vorlane_top_tier = 1;
}

namespace {

// WebKit's allocator hands pages that stayed free for 0.3 s back to the
// system, and looks for them ten times a second; a crawl frees and takes
// memory again on a scale of seconds, so the web process spent about a third
// of its time giving pages back and faulting them in again. Here a page must
// stay free for 1 s, looked for four times a second: the faults are gone, and
// what a fast crawl frees goes back before it piles up.
void pace_allocator() {
  if (auto* period = static_cast<double*>(dlsym(RTLD_DEFAULT, "pas_scavenger_period_in_milliseconds"))) {
    *period = 250;
  }
  if (auto* age = static_cast<std::uint64_t*>(dlsym(RTLD_DEFAULT, "pas_scavenger_max_epoch_delta"))) {
    *age = 1'000'000'000;  // nanoseconds
  }
}

// The script engine sizes its young generation by the machine's memory: with
// 16 GB or more it lets about twice as much garbage build up between
// collections (some 150 MB during a crawl, against 70 MB). The page's live
// data stays far smaller, so the collector is told of no more than 8 GB.
constexpr std::uint64_t kCollectorMemory = 8ull << 30;

// Between collections a small heap may grow to twice what outlived the last
// one. The page's live data is small and its garbage comes fast: half again
// keeps a crawl's peak some 30 MB lower, at the same pace.
constexpr double kHeapGrowth = 1.5;

// Set before the page's engine starts, which reads them once.
void size_collector() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  if (pages > 0 && page_size > 0 &&
      static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) > kCollectorMemory &&
      jsc_options_set_size("forceRAMSize", kCollectorMemory)) {
    gsize told = 0;
    if (jsc_options_get_size("forceRAMSize", &told)) vorlane_collector_memory = told;
  }
  if (jsc_options_set_double("smallHeapGrowthFactor", kHeapGrowth)) {
    jsc_options_get_double("smallHeapGrowthFactor", &vorlane_collector_growth);
  }
}

// The engine's top tier compiles the hottest functions once more, at a high
// cost in memory: a 10,000-media crawl peaked some 20 MB higher with it, and
// neither the crawl nor scrolling the download list went faster, since the
// page spends its time in the engine's and WebKit's own code.
void limit_compilers() {
  gboolean on = TRUE;
  if (jsc_options_set_boolean("useFTLJIT", FALSE) && jsc_options_get_boolean("useFTLJIT", &on)) {
    vorlane_top_tier = on ? 1 : 0;
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void webkit_web_extension_initialize(void*) {
  pace_allocator();
  size_collector();
  limit_compilers();
}
