/*
 * Checks the command router in two ways: route_for maps a name to a route kind only on a
 * byte-exact match, and command_router answers an unknown name with one failed reply before it
 * returns. That reply carries the caller's id and the name exactly as sent. A RecordingChannel
 * keeps every reply in order so each call's answer can be read back.
 */
#include <gtest/gtest.h>

#include "main/router.h"
#include "support/recording_channel.h"

namespace vorlane {
namespace {

// Each near miss differs from a known name only by case, a blank, a line break, an embedded NUL or
// a missing character, and all must give NotFound. Any trimming or case folding in route_for would
// fail this test.
TEST(CommandRouter, MatchesOnlyExactNames) {
  struct Case {
    std::string name;
    RouteKind kind;
  };
  const Case cases[] = {
      {"network_fetch", RouteKind::Fetch},
      {"network_get_system_proxy_url", RouteKind::SystemProxyUrl},
      {"Network_fetch", RouteKind::NotFound},
      {"NETWORK_FETCH", RouteKind::NotFound},
      {"network_fetch ", RouteKind::NotFound},
      {" network_fetch", RouteKind::NotFound},
      {"network_fetc", RouteKind::NotFound},
      {"network_get_system_proxy_ur", RouteKind::NotFound},
      {"network_get_system_proxy_url\n", RouteKind::NotFound},
      {std::string("network_fetch\0", 14), RouteKind::NotFound},
      {"network_", RouteKind::NotFound},
      {"", RouteKind::NotFound},
  };
  // The name is printed between brackets so that a failing case shows its blanks and line breaks.
  for (const Case& c : cases) EXPECT_EQ(route_for(c.name), c.kind) << "name: [" << c.name << "]";
}

TEST(CommandRouter, RejectsUnknownNamesAtOnceWithTheNameAsSent) {
  auto channel = std::make_shared<RecordingChannel>();
  const std::pair<std::string, std::string> cases[] = {
      {"network_fetch ", "command network_fetch  not found"},
      {"", "command  not found"},
      {"Network_Fetch", "command Network_Fetch not found"},
      {"fs_exists", "command fs_exists not found"},
  };
  // n counts the calls made so far, so after the nth call exactly n replies must exist. That
  // proves each rejection was written synchronously.
  int n = 0;
  for (const auto& [name, text] : cases) {
    const std::string id = "call-" + std::to_string(n++);
    command_router(CommandCall{name, Json::object(), WindowRef{"main"}, CommandReply(channel, id)});
    // Rejected before the router returned.
    ASSERT_EQ(channel->replies.size(), static_cast<std::size_t>(n));
    EXPECT_EQ(channel->replies.back().id, id);
    EXPECT_FALSE(channel->replies.back().ok);
    // The name is embedded unchanged, so an empty name leaves two spaces and a trailing blank
    // gives a doubled space.
    EXPECT_EQ(channel->replies.back().value, Json(text));
  }
}

}  // namespace
}  // namespace vorlane
