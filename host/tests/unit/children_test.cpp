/*
 * Tests plan_launch, which decides from the host configuration whether a program may be started
 * and how. A side program must be among the external binaries and in the shell scope with the
 * sidecar flag set. It runs from the executable folder under its last path component. A plain
 * program must be in the scope and is run by name through the search path. Each refusal is a
 * ServiceError whose exact text the tests pin. LineSplitter is tested for cutting output chunks
 * into lines.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "call/service_family.h"
#include "main/host_config.h"
#include "services/children.h"

namespace vorlane {
namespace {

// Returns the refusal text, or "(allowed)" when planning succeeds. The default folder lets most
// cases reach the name checks.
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
  // A side program is planned as the executable folder plus the name's last component, with no
  // search-path lookup.
  const LaunchPlan side = plan_launch(config, "binaries/aria2c", true, std::string("/opt/vorlane"));
  EXPECT_EQ(side.executable, "/opt/vorlane/aria2c");
  EXPECT_FALSE(side.search_path);
  const LaunchPlan explorer = plan_launch(config, "explorer", false, std::nullopt);
  EXPECT_EQ(explorer.executable, "explorer");
  EXPECT_TRUE(explorer.search_path);

  // Names match exactly. A trailing space, a different case, an added .exe or the bare last
  // component are all refused, and the side flag chooses which message is used.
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
  // Without an executable folder, an otherwise allowed side program fails at the folder step.
  EXPECT_EQ(refusal(config, "binaries/aria2c", true, std::nullopt), "Could not evaluate executable dir");

  // Listed among the binaries but missing from the scope.
  config.external_binaries.push_back("binaries/extra");
  // The checks run in order: the external binaries list, then presence in the scope, then the
  // entry's sidecar flag, and only then the executable folder.
  EXPECT_EQ(refusal(config, "binaries/extra", true), "Scoped command binaries/extra not found");
  // In the scope, but not as a side program.
  config.shell_scope.push_back({"binaries/extra", "extra", false});
  EXPECT_EQ(refusal(config, "binaries/extra", true),
            "The scoped command was called with the improper sidecar flag set");
  // The scope check comes before the executable folder is needed.
  EXPECT_EQ(refusal(config, "binaries/extra", true, std::nullopt),
            "The scoped command was called with the improper sidecar flag set");
  // A deeper name runs its last component.
  config.external_binaries.push_back("binaries/tools/helper");
  // The entry's second field is left empty, and the executable name still comes from the last
  // component of the program name.
  config.shell_scope.push_back({"binaries/tools/helper", "", true});
  EXPECT_EQ(plan_launch(config, "binaries/tools/helper", true, std::string("/opt/v")).executable, "/opt/v/helper");
}

TEST(LineSplitter, CutsLinesAcrossChunks) {
  // Keeps an unfinished line between feeds and returns only complete lines. A \r directly before
  // \n is dropped, but a lone \r stays inside its line.
  LineSplitter split;
  EXPECT_EQ(split.feed("IPv4 RPC: listen"), std::vector<std::string>{});
  EXPECT_EQ(split.feed("ing on TCP port 6800\nnext"), std::vector<std::string>{"IPv4 RPC: listening on TCP port 6800"});
  EXPECT_EQ(split.feed(" line\r"), std::vector<std::string>{});
  // The pending "next line\r" ends at the first \n, then \n and \r\n each end an empty line, and
  // "x\ry" keeps its inner \r.
  EXPECT_EQ(split.feed("\n\n\r\nx\ry\n"), (std::vector<std::string>{"next line", "", "", "x\ry"}));
  // finish yields a pending tail once, and nothing when no tail is pending.
  EXPECT_EQ(split.finish(), std::nullopt);
  EXPECT_EQ(split.feed("tail"), std::vector<std::string>{});
  EXPECT_EQ(split.finish(), std::optional<std::string>("tail"));
  EXPECT_EQ(split.finish(), std::nullopt);
}

}  // namespace
}  // namespace vorlane
