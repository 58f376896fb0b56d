#include <gtest/gtest.h>

#include "main/command.h"
#include "support/recording_channel.h"

namespace vorlane {
namespace {

TEST(CommandReply, OnlyTheFirstUseReachesThePage) {
  auto channel = std::make_shared<RecordingChannel>();
  CommandReply reply(channel, "x");
  CommandReply copy = reply;
  reply.resolve(Json(1));
  copy.reject("late");
  reply.resolve(Json(2));
  ASSERT_EQ(channel->replies.size(), 1u);
  EXPECT_TRUE(channel->replies[0].ok);
  EXPECT_EQ(channel->replies[0].value, Json(1));
  EXPECT_TRUE(copy.used());
}

}  // namespace
}  // namespace vorlane
