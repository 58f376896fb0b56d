// The work pool runs each part of a job once, whoever calls it and however
// many call it at once, and hands a part's exception back to the caller;
// parts started one at a time run once each, and are over when finished.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "network/work_pool.h"

namespace vorlane {
namespace {

TEST(WorkPool, RunsEachPartOnceForJobsSideBySide) {
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int caller = 0; caller < 6; ++caller) {
    callers.emplace_back([&, caller] {
      for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{2}, work_pool_width(),
                                      std::size_t{97} + static_cast<std::size_t>(caller)}) {
        for (int round = 0; round < 50; ++round) {
          std::vector<std::atomic<int>> runs(count);
          run_parts(count, [&](std::size_t i) { runs[i].fetch_add(1); });
          for (const auto& r : runs)
            if (r.load() != 1) ++wrong;
        }
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(WorkPool, ThrowsAPartsExceptionAfterTheOtherParts) {
  std::vector<std::atomic<int>> runs(64);
  EXPECT_THROW(run_parts(runs.size(),
                         [&](std::size_t i) {
                           runs[i].fetch_add(1);
                           if (i % 10 == 3) throw std::runtime_error("part failed");
                         }),
               std::runtime_error);
  for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  // The pool goes on working.
  std::atomic<int> total{0};
  run_parts(10, [&](std::size_t i) { total += static_cast<int>(i); });
  EXPECT_EQ(total.load(), 45);
}

TEST(WorkPool, PartsStartedOneByOneRunOnceAndAreOverWhenFinished) {
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int caller = 0; caller < 4; ++caller) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> runs(40);
        {
          PartsInFlight parts;
          for (std::size_t i = 0; i < runs.size(); ++i) {
            parts.start([&runs, i] { runs[i].fetch_add(1); });
            // Some parts are started after others were finished.
            if (i == 20) parts.finish();
          }
          if (round % 2 == 0) parts.finish();
          // Otherwise the destructor waits for them.
        }
        for (const auto& r : runs)
          if (r.load() != 1) ++wrong;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);

  PartsInFlight failing;
  std::atomic<int> ran{0};
  for (int i = 0; i < 8; ++i) {
    failing.start([&ran, i] {
      ran.fetch_add(1);
      if (i == 5) throw std::runtime_error("part failed");
    });
  }
  EXPECT_THROW(failing.finish(), std::runtime_error);
  EXPECT_EQ(ran.load(), 8);
}

}  // namespace
}  // namespace vorlane
