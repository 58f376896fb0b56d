/*
 * Checks that open_allowed, under the built-in host configuration, accepts every text. This
 * includes empty, multi-line, NUL-containing, non-UTF-8 and very long texts. The check runs on a
 * thread with a 128 KiB stack, so stack use that grows with the text's length would fail there
 * rather than pass.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "main/host_config.h"
#include "services/default_handler.h"

namespace vorlane {
namespace {

// Runs `work` on a thread of its own with a small stack.
void on_small_stack(const std::function<void()>& work) {
  // The captureless lambda converts to the plain function pointer pthread_create needs. The
  // std::function reaches it through the void* argument, and joining keeps work alive while the
  // thread runs.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  const auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(ShellOpen, TheOpenPatternAcceptsEveryText) {
  const HostConfig config = build_host_config();
  using namespace std::string_literals;
  std::vector<std::string> texts = {"https://example.com/a?b#c",
                                    "/home/u/下载/a b.jpg",
                                    "mailto:x@example.com",
                                    "",
                                    "line\nbreak",
                                    "nul\0byte"s,
                                    "\xFF\xC3 not UTF-8",
                                    "\n"};
  // Long texts on one line, on a stack far smaller than a worker's.
  for (const std::size_t length : {30'000u, 1'000'000u, 50'000'000u}) texts.push_back(std::string(length, 'a'));
  on_small_stack([&] {
    for (const std::string& text : texts) EXPECT_TRUE(open_allowed(config, text)) << text.substr(0, 40);
  });
}

}  // namespace
}  // namespace vorlane
