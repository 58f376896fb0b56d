/*
 * Tests the launch rules derived from the host configuration. plan_launch decides whether a
 * program may start, what executable runs and whether the search path is used; open_allowed checks
 * texts given to the opener. Pattern is a regex that refuses features needing backtracking, and
 * LineSplitter cuts streamed text into lines. The refusal helper turns a thrown ServiceError into
 * its message, or gives "(allowed)", so refused calls can be compared as plain text.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "main/host_config.h"
#include "services/children.h"
#include "services/service_args.h"

namespace vorlane {
namespace {

// The default exe_dir lets most cases get past the executable-folder step, so the message shows
// which name rule refused the call.
std::string refusal(const HostConfig& config, const std::string& program, bool side,
                    const std::optional<std::string>& exe_dir = std::string("/opt/vorlane")) {
  try {
    plan_launch(config, program, side, exe_dir);
  } catch (const ServiceError& e) {
    return e.what();
  }
  return "(allowed)";
}

TEST(ShellScope, StartsOnlyTheTwoConfiguredPrograms) {
  const HostConfig config = build_host_config();
  // A side program resolves to its last path component inside the executable folder and runs by
  // that full path, without a path search.
  const LaunchPlan side = plan_launch(config, "binaries/aria2c", true, std::string("/opt/vorlane"));
  EXPECT_EQ(side.executable, "/opt/vorlane/aria2c");
  EXPECT_FALSE(side.search_path);
  // explorer is not a side program. It keeps its bare name, needs no executable folder and is
  // looked up on the search path.
  const LaunchPlan explorer = plan_launch(config, "explorer", false, std::nullopt);
  EXPECT_EQ(explorer.executable, "explorer");
  EXPECT_TRUE(explorer.search_path);

  // The side flag must agree with the configuration, and names must match exactly. There is no
  // trimming, no case folding and no added extension, and the bare aria2c is not the configured
  // binaries/aria2c.
  const std::pair<std::pair<std::string, bool>, std::string> refused[] = {
      {{"binaries/aria2c", false}, "program not allowed on the configured shell scope: binaries/aria2c"},
      {{"explorer", true}, "side program not configured among the external binaries: explorer"},
      {{"aria2c", true}, "side program not configured among the external binaries: aria2c"},
      {{"binaries/aria2c ", true}, "side program not configured among the external binaries: binaries/aria2c "},
      {{"Binaries/aria2c", true}, "side program not configured among the external binaries: Binaries/aria2c"},
      {{"explorer.exe", false}, "program not allowed on the configured shell scope: explorer.exe"},
      {{"", false}, "program not allowed on the configured shell scope: "},
      {{"", true}, "side program not configured among the external binaries: "},
  };
  for (const auto& [call, text] : refused) EXPECT_EQ(refusal(config, call.first, call.second), text);
}

TEST(ShellScope, ChecksTheSideProgramInOrder) {
  HostConfig config = build_host_config();
  // With no executable folder even the configured side program is refused, because its path is
  // built from that folder.
  EXPECT_EQ(refusal(config, "binaries/aria2c", true, std::nullopt), "Could not evaluate executable dir");

  // Listed among the binaries but missing from the scope.
  config.external_binaries.push_back("binaries/extra");
  EXPECT_EQ(refusal(config, "binaries/extra", true), "Scoped command binaries/extra not found");
  // In the scope, but not as a side program.
  config.shell_scope.push_back({"binaries/extra", "extra", true, false});
  // Compared with the helper entry below, which is accepted as a side program, this entry differs
  // only in its last field.
  EXPECT_EQ(refusal(config, "binaries/extra", true),
            "The scoped command was called with the improper sidecar flag set");
  // The scope check comes before the executable folder is needed.
  EXPECT_EQ(refusal(config, "binaries/extra", true, std::nullopt),
            "The scoped command was called with the improper sidecar flag set");
  // A deeper name runs its last component.
  config.external_binaries.push_back("binaries/tools/helper");
  // The second field is empty here, yet the executable is still helper, taken from the last
  // component of the path.
  config.shell_scope.push_back({"binaries/tools/helper", "", true, true});
  // "/opt/v" plus "helper" gives "/opt/v/helper"; the tools folder is dropped.
  EXPECT_EQ(plan_launch(config, "binaries/tools/helper", true, std::string("/opt/v")).executable, "/opt/v/helper");
}

// Runs `work` on a thread of its own with a small stack.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // At 128 KiB, overflowing the stack on a long text would crash the whole test process rather
  // than fail an assertion.
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  const auto run = [](void* p) -> void* {
    (*static_cast<const std::function<void()>*>(p))();
    return nullptr;
  };
  // The std::function goes through pthread's void* argument, so the const_cast is needed. It stays
  // alive because pthread_join below waits for the thread.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Every text must be accepted, including empty, NUL-containing, non-UTF-8 and line-broken ones. So
// the open pattern may not reject on encoding or line ends.
TEST(ShellOpen, TheOpenPatternAcceptsEveryText) {
  const HostConfig config = build_host_config();
  using namespace std::string_literals;
  std::vector<std::string> texts = {"https://example.com/a?b#c", "/home/u/下载/a b.jpg", "mailto:x@example.com", "",
                                    "line\nbreak", "nul\0byte"s, "\xFF\xC3 not UTF-8", "\n"};
  // Long texts on one line, on a stack far smaller than a worker's.
  for (const std::size_t length : {30'000u, 1'000'000u, 50'000'000u}) texts.push_back(std::string(length, 'a'));
  on_small_stack([&] {
    // Only the first 40 bytes go into a failure message, so a huge text does not flood the log.
    for (const std::string& text : texts) EXPECT_TRUE(open_allowed(config, text)) << text.substr(0, 40);
  });
}

TEST(Pattern, SearchesWithoutBacktrackingAndRefusesWhatWouldNeedIt) {
  // The pattern is anchored at the start, so a leading blank fails and the empty text matches none
  // of the alternatives.
  const Pattern scheme("^(https?|mailto):");
  const std::pair<std::string, bool> cases[] = {
      {"https://x", true}, {"http://x", true}, {"mailto:a@b", true}, {"ftp://x", false}, {" https://x", false}, {"", false}};
  for (const auto& [text, matches] : cases) EXPECT_EQ(scheme.search(text), matches) << text;
  // The whole text is searched, past a NUL byte too.
  EXPECT_TRUE(Pattern("b$").search(std::string("a\0b", 3)));
  // A default-constructed Pattern matches nothing, not even a non-empty text.
  EXPECT_FALSE(Pattern().search("anything"));
  // A backreference, an unclosed group and a repetition whose minimum exceeds its maximum are each
  // refused when the Pattern is built.
  for (const char* text : {"(a)\\1", "(", "a{2,1}"}) EXPECT_THROW(Pattern{text}, std::invalid_argument) << text;
  EXPECT_NO_THROW(Pattern{"a\\\\1"});  // an escaped backslash, then a digit
}

TEST(LineSplitter, CutsLinesAcrossChunks) {
  // feed returns only the lines completed so far and keeps the unfinished tail for later chunks.
  LineSplitter split;
  EXPECT_EQ(split.feed("IPv4 RPC: listen"), std::vector<std::string>{});
  EXPECT_EQ(split.feed("ing on TCP port 6800\nnext"), std::vector<std::string>{"IPv4 RPC: listening on TCP port 6800"});
  EXPECT_EQ(split.feed(" line\r"), std::vector<std::string>{});
  // The buffered "next line\r" ends at the first \n, so \r\n is a single line end. The lone \n and
  // the \r\n after it each give an empty line, and a \r not followed by \n stays inside "x\ry".
  EXPECT_EQ(split.feed("\n\n\r\nx\ry\n"), (std::vector<std::string>{"next line", "", "", "x\ry"}));
  // finish on an empty buffer gives nullopt, not an empty string.
  EXPECT_EQ(split.finish(), std::nullopt);
  EXPECT_EQ(split.feed("tail"), std::vector<std::string>{});
  // finish returns the unterminated tail once and clears it, so a second finish gives nullopt
  // again.
  EXPECT_EQ(split.finish(), std::optional<std::string>("tail"));
  EXPECT_EQ(split.finish(), std::nullopt);
}

}  // namespace
}  // namespace vorlane
