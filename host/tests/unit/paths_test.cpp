/*
 * Checks the path helpers and the folder resolver. join_paths, path_dirname, path_basename,
 * has_parent_component and glob_matches work on text alone and are driven by case tables.
 * resolve_dir reads HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and TMPDIR, so ResolvesTheFolderKinds
 * sets each variable just before the calls that depend on it, and its steps must stay in that
 * order. These are process-wide changes: TMPDIR is put back only if it was set before,
 * XDG_CONFIG_HOME and XDG_RUNTIME_DIR end unset, and HOME keeps the test value for later tests in
 * the same process.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

#include "call/service_family.h"
#include "services/paths.h"

namespace vorlane {
namespace {

// Per the table, empty segments and "." are dropped and repeated slashes collapse, while ".."
// stays. No segments, or only empty ones, give ".".
TEST(PathText, JoinsSegments) {
  struct Case {
    std::vector<std::string> segments;
    std::string joined;
  };
  const Case cases[] = {
      {{"/home/u/Downloads", "user", "a.jpg"}, "/home/u/Downloads/user/a.jpg"},
      {{"/base/", "/sub/", "f"}, "/base/sub/f"},  // a later absolute segment does not restart the path
      {{"a//b", "./c", "."}, "a/b/c"},
      {{"", "rel", ""}, "rel"},
      {{"/"}, "/"},
      {{"/", ""}, "/"},
      {{}, "."},
      {{"", ""}, "."},
      {{"a", "..", "b"}, "a/../b"},  // kept as written, for the file scope to see
      {{"下载", "x 用户"}, "下载/x 用户"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_paths(c.segments), c.joined) << testing::PrintToString(c.segments);
}

// Trailing slashes are ignored before the split, so "/home/u/dir/" gives "/home/u" and "dir". A
// leading double slash survives in the dirname, as "//a//b//" giving "//a" shows.
TEST(PathText, SplitsTheLastComponent) {
  struct Case {
    std::string path, dirname, basename;
  };
  const Case cases[] = {
      {"/home/u/a.log", "/home/u", "a.log"},
      {"/home/u/dir/", "/home/u", "dir"},
      {"/a", "/", "a"},
      {"/", "/", ""},
      {"//a//b//", "//a", "b"},
      {"a", ".", "a"},
      {"a/b", "a", "b"},
      {"", ".", ""},
      {"./x", ".", "x"},
      {"/x/..", "/x", ".."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_dirname(c.path), c.dirname) << c.path;
    EXPECT_EQ(path_basename(c.path), c.basename) << c.path;
  }
}

// Only a whole component equal to ".." counts. "...", "..a", "a.." and "..b" inside a path do not,
// and neither does ".".
TEST(PathText, FindsParentComponents) {
  for (const char* path : {"..", "../a", "a/..", "/a/../b", "a//..//b", "/..", "../"}) {
    EXPECT_TRUE(has_parent_component(path)) << path;
  }
  for (const char* path : {"", "/", "a", "/a/b", "...", "..a", "a..", "/a/..b/c", "a/.../b", ".", "./a", "a/."}) {
    EXPECT_FALSE(has_parent_component(path)) << path;
  }
}

TEST(PathText, MatchesGlobs) {
  // The glob, the path, whether it matches.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"**", "", true},
      {"**", "/any/path/at/all", true},
      {"*", "name", true},
      {"*", "a/b", false},
      {"/a/*", "/a/b", true},
      {"/a/*", "/a/b/c", false},
      {"/a/**", "/a/b/c", true},
      {"/a/**/c", "/a/b/x/c", true},
      {"/a/**/c", "/a/c", false},
      {"?.txt", "a.txt", true},
      {"?.txt", "/.txt", false},
      {"?.txt", ".txt", false},
      {"a*b*c", "aXbYc", true},
      {"a*b*c", "aXbY", false},
      {"", "", true},
      {"", "a", false},
      {"abc", "abc", true},
      {"abc", "abcd", false},
  };
  for (const auto& [glob, path, matches] : cases) EXPECT_EQ(glob_matches(glob, path), matches) << glob << " " << path;
}

TEST(PathText, ResolvesTheFolderKinds) {
  ::setenv("HOME", "/home/tester", 1);
  ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // appData is XDG_CONFIG_HOME followed by the program name, with the file name appended when one
  // is given. appLog adds "logs" beneath it.
  EXPECT_EQ(resolve_dir("appData", "", "vorlane"), "/cfg/vorlane");
  EXPECT_EQ(resolve_dir("appData", "settings.json", "vorlane"), "/cfg/vorlane/settings.json");
  EXPECT_EQ(resolve_dir("appLog", "", "vorlane"), "/cfg/vorlane/logs");
  EXPECT_EQ(resolve_dir("appLog", "2024-01-01 000000.log", "vorlane"), "/cfg/vorlane/logs/2024-01-01 000000.log");
  // No user-dirs.dirs in /cfg: the default download folder.
  EXPECT_EQ(resolve_dir("download", "", "vorlane"), "/home/tester/Downloads");
  // The program's own folder in the runtime folder, which has no fallback.
  const char* tmpdir = std::getenv("TMPDIR");
  // TMPDIR is saved now because the appTemp steps below overwrite and then unset it.
  const std::optional<std::string> tmpdir_before = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(resolve_dir("appRuntime", "", "vorlane"), "/run/user/1000/vorlane");
  EXPECT_EQ(resolve_dir("appRuntime", "a.conf", "vorlane"), "/run/user/1000/vorlane/a.conf");
  // An empty value and a relative value are both refused, not taken as a folder.
  for (const char* unusable : {"", "run/user/1000"}) {
    ::setenv("XDG_RUNTIME_DIR", unusable, 1);
    EXPECT_THROW(resolve_dir("appRuntime", "", "vorlane"), ServiceError) << unusable;
  }
  ::unsetenv("XDG_RUNTIME_DIR");
  // try/catch is used instead of EXPECT_THROW so the exact message for an unset variable can be
  // compared.
  try {
    resolve_dir("appRuntime", "", "vorlane");
    ADD_FAILURE() << "no runtime folder expected";
  } catch (const ServiceError& e) {
    EXPECT_STREQ(e.what(), "no runtime folder: XDG_RUNTIME_DIR is not set");
  }
  // The program's own folder in the temporary folder, named for the user.
  const std::string uid = std::to_string(::geteuid());
  ::setenv("TMPDIR", "/var/tmp/", 1);
  // A trailing slash in TMPDIR does not double: "/var/tmp/" gives "/var/tmp/vorlane-<uid>".
  EXPECT_EQ(resolve_dir("appTemp", "", "vorlane"), "/var/tmp/vorlane-" + uid);
  ::setenv("TMPDIR", "relative", 1);
  // A relative TMPDIR is ignored and "/tmp" used, the same as when it is unset.
  EXPECT_EQ(resolve_dir("appTemp", "a.conf", "vorlane"), "/tmp/vorlane-" + uid + "/a.conf");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(resolve_dir("appTemp", "", "vorlane"), "/tmp/vorlane-" + uid);
  if (tmpdir_before) ::setenv("TMPDIR", tmpdir_before->c_str(), 1);
  // Kind names are case-sensitive: "AppData" is refused like the empty name.
  EXPECT_THROW(resolve_dir("AppData", "", "vorlane"), ServiceError);
  EXPECT_THROW(resolve_dir("", "", "vorlane"), ServiceError);
  ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace vorlane
