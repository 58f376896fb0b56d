/*
 * Checks that a CommandReply sends at most one reply to the page, with that state shared between
 * its copies. spawn_call_task must turn whatever its work does into exactly one reply per call,
 * without stopping later tasks: throwing a std::exception, throwing anything else, or returning
 * without replying. RecordingChannel captures the replies, and the task test polls it under its
 * mutex until the expected count has arrived.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include "call/command.h"
#include "support/recording_channel.h"

namespace vorlane {
namespace {

TEST(CommandReply, OnlyTheFirstUseReachesThePage) {
  auto channel = std::make_shared<RecordingChannel>();
  CommandReply reply(channel, "x");
  // The copy shares the used state, so its later reject and the second resolve are dropped, and
  // copy.used() is true.
  CommandReply copy = reply;
  reply.resolve(Json(1));
  copy.reject("late");
  reply.resolve(Json(2));
  ASSERT_EQ(channel->replies.size(), 1u);
  EXPECT_TRUE(channel->replies[0].ok);
  EXPECT_EQ(channel->replies[0].value, Json(1));
  EXPECT_TRUE(copy.used());
}

// The replies recorded once `count` have come (at most a generous while).
std::vector<Recorded> replies_when(RecordingChannel& channel, std::size_t count) {
  // The channel is polled up to 1000 times at 10 ms, about ten seconds. Whatever has arrived is
  // then returned, so the size assertion reports any shortfall.
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard lock(channel.mutex);
      if (channel.replies.size() >= count) return channel.replies;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(channel.mutex);
  return channel.replies;
}

// Whatever a task's work does, its call gets one reply, and the tasks after
// it still run.
TEST(CallTask, EveryCallIsAnsweredOnceWhateverItsWorkDoes) {
  struct Case {
    const char* id;
    std::function<void(const CommandReply&)> work;
    bool ok;
    Json value;
  };
  // Expected texts: what() for std exceptions, the task label plus "failed" for other thrown
  // values, and the label plus "ended without a reply" when the work never replied. A reply sent
  // before a throw stands.
  const Case cases[] = {
      {"length", [](const CommandReply&) { throw std::length_error("vector::reserve"); }, false, "vector::reserve"},
      {"memory", [](const CommandReply&) { throw std::bad_alloc(); }, false, "std::bad_alloc"},
      {"no std::exception", [](const CommandReply&) { throw 42; }, false, "command network_fetch failed"},
      {"no reply", [](const CommandReply&) {}, false, "command network_fetch ended without a reply"},
      {"resolves",
       [](const CommandReply& reply) {
         reply.resolve(Json(1));
         throw std::runtime_error("after the reply");  // changes nothing
       },
       true, 1},
      {"rejects", [](const CommandReply& reply) { reply.reject("its own text"); }, false, "its own text"},
  };
  auto channel = std::make_shared<RecordingChannel>();
  // Two rounds with distinct ids check that tasks after a failing one still run and reply.
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      const CommandReply reply(channel, std::to_string(round) + " " + c.id);
      // The work captures the reply by value, so it uses a copy that shares the one-reply state
      // with the task's own.
      spawn_call_task(reply, "command network_fetch", [reply, work = c.work] { work(reply); });
    }
  const std::size_t expected = 2 * std::size(cases);
  const std::vector<Recorded> replies = replies_when(*channel, expected);
  ASSERT_EQ(replies.size(), expected);
  for (int round = 0; round < 2; ++round)
    for (const Case& c : cases) {
      const std::string id = std::to_string(round) + " " + c.id;
      int seen = 0;
      for (const Recorded& r : replies) {
        if (r.id != id) continue;
        ++seen;
        EXPECT_EQ(r.ok, c.ok) << id;
        EXPECT_EQ(r.value, c.value) << id;
      }
      // Each id must appear exactly once, neither missing nor duplicated.
      EXPECT_EQ(seen, 1) << id;
    }
}

}  // namespace
}  // namespace vorlane
