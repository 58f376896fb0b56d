/*
 * Drives one ServiceFamily through sync and async services and checks that each call writes
 * exactly one reply, holding either the value or the error text. The call helper takes its id from
 * the channel's current reply count, so ids run 0, 1, 2 and so on. The count check after each call
 * catches both a missing reply and a doubled one.
 */
#include <gtest/gtest.h>

#include "call/service_family.h"
#include "support/recording_channel.h"

namespace vorlane {
namespace {

TEST(ServiceFamily, EveryCallGetsOneReplyWithOneText) {
  ServiceTable table;
  // echo needs a string text and takes an optional boolean flag. The cases below show that a null
  // flag falls back to false, while a null text is refused.
  table.sync["echo"] = [](const ServiceCall& call) {
    return Json{{"text", arg_string(call, "text")}, {"flag", arg_optional_bool(call, "flag", false)}};
  };
  table.sync["fails"] = [](const ServiceCall&) -> Json { throw ServiceError("it failed"); };
  // Throwing a value that is not a ServiceError shows the generic failure text, which is built
  // from the family and service names.
  table.sync["odd"] = [](const ServiceCall&) -> Json { throw 7; };
  table.async["later"] = [](ServiceCall call) {
    call.reply.resolve(1);
    throw ServiceError("after the reply");  // changes nothing
  };
  const ServiceFamily family = make_family(RunOn::TaskRuntime, std::move(table));
  auto channel = std::make_shared<RecordingChannel>();
  const auto call = [&](const std::string& service, Json args) {
    const std::string id = std::to_string(channel->replies.size());
    family.handle(ServiceCall{"fam", service, std::move(args), CommandReply(channel, id), channel});
    // Exactly one new reply is expected per call, and a failure names the service.
    EXPECT_EQ(channel->replies.size(), std::stoul(id) + 1) << service;
    return channel->replies.back();
  };

  EXPECT_EQ(call("echo", {{"text", "a"}}).value, (Json{{"text", "a"}, {"flag", false}}));
  EXPECT_EQ(call("echo", {{"text", "a"}, {"flag", nullptr}}).value, (Json{{"text", "a"}, {"flag", false}}));
  // Argument errors name the argument, the service and what was found. They come back as failed
  // replies, not as exceptions out of handle.
  const std::pair<Json, std::string> bad[] = {
      {Json::object(), "invalid argument `text` of host service echo: the required key is missing"},
      {{{"text", 5}}, "invalid argument `text` of host service echo: expected a string, found a number"},
      {{{"text", nullptr}}, "invalid argument `text` of host service echo: expected a string, found null"},
      {{{"text", "a"}, {"flag", "true"}},
       "invalid argument `flag` of host service echo: expected a boolean, found a string"},
  };
  for (const auto& [args, text] : bad) {
    const Recorded reply = call("echo", args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, text);
  }
  EXPECT_EQ(call("fails", Json::object()).value, "it failed");
  EXPECT_EQ(call("odd", Json::object()).value, "host service fam.odd failed");
  // An unknown service still gets a single reply, whose text says that it is not available.
  EXPECT_EQ(call("nothing", Json::object()).value, "host service fam.nothing is not available");
  const Recorded later = call("later", Json::object());
  EXPECT_TRUE(later.ok);
  EXPECT_EQ(later.value, 1);
}

}  // namespace
}  // namespace vorlane
