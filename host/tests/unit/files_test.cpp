/*
 * Tests the file services against a per-test temporary folder. Paths are first checked against a
 * glob scope that always refuses a ".." component. The tests then cover whole-file replacement,
 * appending, exclusive creation, folder creation, existence checks, removal, UTF-8 reading and
 * folder listing, and finally the fs ServiceFamily that maps call arguments onto these operations.
 * Failures surface as ServiceError, whose text a service call returns as the reply value. Mode
 * checks run under umask 022, so default files come out 0644 and folders 0755, while the Private
 * access gives 0600 and 0700.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "call/service_family.h"
#include "main/host_config.h"
#include "services/files.h"
#include "support/recording_channel.h"

namespace vorlane {
namespace {

class Files : public testing::Test {
 protected:
  // The folder name combines the process id and the test name so concurrent runs and different
  // tests do not share a folder. It is removed first in case an earlier run left it behind.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vorlane-files-" + std::to_string(::getpid()) + "-" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string at(const std::string& name) const { return (dir_ / name).string(); }
  static std::string content(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Sorted so comparisons do not depend on directory iteration order.
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) list.push_back(e.path().filename());
    std::sort(list.begin(), list.end());
    return list;
  }
  std::filesystem::path dir_;
};

// The built-in scope refuses only a ".." component. Names that merely contain dots pass, as do
// relative, empty, non-UTF-8 and newline-containing paths.
TEST_F(Files, TheBuiltInScopeRefusesOnlyParentComponents) {
  const std::vector<std::string> scope = build_host_config().file_scope;
  EXPECT_THROW(check_file_scope(scope, "/a/../b"), ServiceError);
  EXPECT_THROW(check_file_scope(scope, ".."), ServiceError);
  for (const char* path : {"/a/..b/c..d/...", "relative/path", "", "/", "/home/u/下载/a b.jpg", "a\nb", "\xFF"})
    EXPECT_NO_THROW(check_file_scope(scope, path)) << path;
}

TEST_F(Files, AScopeReachesOnlyThePathsOfItsGlobs) {
  // "*" matches within one component, so /data/a/b.json is refused. "**" matches any depth,
  // including /logs/ itself. A ".." component gets its own message before the globs are tried, and
  // an empty scope refuses every path.
  const std::vector<std::string> scope = {"/data/*.json", "/logs/**"};
  const std::pair<const char*, const char*> refused[] = {
      {"/data/a/b.json", "path not allowed on the configured file scope: /data/a/b.json"},
      {"/other", "path not allowed on the configured file scope: /other"},
      {"/logs/../etc", "path not allowed: a path with a \"..\" component is refused: /logs/../etc"},
  };
  for (const auto& [path, text] : refused) {
    try {
      check_file_scope(scope, path);
      ADD_FAILURE() << path;
    } catch (const ServiceError& e) {
      EXPECT_STREQ(e.what(), text);
    }
  }
  for (const char* path : {"/data/settings.json", "/logs/", "/logs/a/b/c.log"})
    EXPECT_NO_THROW(check_file_scope(scope, path)) << path;
  EXPECT_THROW(check_file_scope({}, "/data/settings.json"), ServiceError);
}

TEST_F(Files, ReplacesWholeKeepingModeAndLinks) {
  const std::string file = at("settings.json");
  replace_file(file, "first");
  ::chmod(file.c_str(), 0640);
  // The 0640 mode set between the two writes must survive the replacement.
  replace_file(file, "second, longer than the first");
  EXPECT_EQ(content(file), "second, longer than the first");
  struct stat st = {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link the file it names is replaced and the link stays.
  std::filesystem::create_symlink("settings.json", at("link.json"));
  replace_file(at("link.json"), "via link");
  EXPECT_TRUE(std::filesystem::is_symlink(at("link.json")));
  EXPECT_EQ(content(file), "via link");
  // Only the link and its target remain, so no temporary file is left behind.
  EXPECT_EQ(names(), (std::vector<std::string>{"link.json", "settings.json"}));
}

TEST_F(Files, AFailedReplaceLeavesTheOldContentAndNoTemporaryFile) {
  const std::string file = at("state.json");
  replace_file(file, "old");
  std::filesystem::create_directory(at("target-is-a-folder"));
  // A folder at the target and a missing parent both fail without touching the existing file.
  EXPECT_THROW(replace_file(at("target-is-a-folder"), "x"), ServiceError);
  EXPECT_THROW(replace_file(at("missing/state.json"), "x"), ServiceError);
  // A folder that cannot be written: the temporary file cannot be made.
  if (::geteuid() != 0) {
    ::chmod(dir_.c_str(), 0500);
    // The folder is made read-only so the temporary file cannot be created. This is skipped for
    // root, whom permission bits do not stop, and the mode is restored so TearDown can remove the
    // folder.
    EXPECT_THROW(replace_file(file, "new"), ServiceError);
    ::chmod(dir_.c_str(), 0700);
  }
  EXPECT_EQ(content(file), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"state.json", "target-is-a-folder"}));
}

TEST_F(Files, AppendsCreatingAMissingFile) {
  const std::string log = at("run.log");
  append_file(log, "a\n");
  append_file(log, "b\n");
  EXPECT_EQ(content(log), "a\nb\n");
  EXPECT_THROW(append_file(at("missing/run.log"), "x"), ServiceError);
}

// Invalid UTF-8, a missing file and a folder are all refused; an empty file reads as the empty
// string.
TEST_F(Files, ReadsOnlyUtf8Text) {
  replace_file(at("ok.txt"), "名字 \xF0\x9F\x98\x80");
  EXPECT_EQ(read_text_file(at("ok.txt")), "名字 \xF0\x9F\x98\x80");
  replace_file(at("bad.txt"), "caf\xE9");
  EXPECT_THROW(read_text_file(at("bad.txt")), ServiceError);
  EXPECT_THROW(read_text_file(at("none.txt")), ServiceError);
  EXPECT_THROW(read_text_file(dir_.string()), ServiceError);
  replace_file(at("empty.txt"), "");
  EXPECT_EQ(read_text_file(at("empty.txt")), "");
}

TEST_F(Files, CreatesFoldersWithOrWithoutParents) {
  // Without parents, a missing parent or an existing folder fails. With parents, an existing
  // folder is accepted, but a file in the way still fails.
  EXPECT_THROW(create_dir(at("a/b"), false), ServiceError);
  create_dir(at("a/b"), true);
  create_dir(at("a/b"), true);  // already there
  EXPECT_THROW(create_dir(at("a/b"), false), ServiceError);
  create_dir(at("a/c"), false);
  EXPECT_TRUE(std::filesystem::is_directory(at("a/c")));
  replace_file(at("plain"), "x");
  EXPECT_THROW(create_dir(at("plain"), true), ServiceError);
}

TEST_F(Files, ExistsAndRemove) {
  EXPECT_FALSE(file_exists(at("x")));
  EXPECT_FALSE(file_exists(at("x/y")));
  replace_file(at("x"), "1");
  EXPECT_TRUE(file_exists(at("x")));
  // A path that continues through a regular file reports false rather than throwing.
  EXPECT_FALSE(file_exists(at("x/y")));  // through a file: not there
  EXPECT_TRUE(file_exists(dir_.string()));
  remove_file(at("x"));
  EXPECT_FALSE(file_exists(at("x")));
  EXPECT_THROW(remove_file(at("x")), ServiceError);
  EXPECT_THROW(remove_file(dir_.string()), ServiceError);  // folders are not files
}

// lstat reports a link's own mode rather than its target's. 07777 keeps the setuid, setgid and
// sticky bits, and 0 means the path could not be examined.
mode_t mode_of(const std::string& path) {
  struct stat st = {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Runs the body with the umask given and puts the old one back.
template <typename Body>
void with_umask(mode_t mask, Body body) {
  // umask returns the previous mask, which is put back after the body has run.
  const mode_t before = ::umask(mask);
  body();
  ::umask(before);
}

// Private files are 0600 however they are written, whatever the umask and
// whatever mode an earlier version left them with.
TEST_F(Files, PrivateFilesAreOwnerOnlyFromTheStartAndTakeTheModeAtTheirNextWrite) {
  // Under umask 022 a default write gives 0644, and a private write gives 0600 for each of the
  // three ways of writing.
  with_umask(022, [&] {
    const std::pair<const char*, std::function<void(const std::string&, const std::string&, Access)>> writes[] = {
        {"replace", [](const std::string& p, const std::string& b, Access a) { replace_file(p, b, a); }},
        {"append", [](const std::string& p, const std::string& b, Access a) { append_file(p, b, a); }},
        {"create new", [](const std::string& p, const std::string& b, Access a) { create_new_file(p, b, a); }},
    };
    for (const auto& [how, write] : writes) {
      const std::string fresh = at(std::string("fresh ") + how);
      write(fresh, "secret", Access::Private);
      EXPECT_EQ(mode_of(fresh), 0600u) << how;
      EXPECT_EQ(content(fresh), "secret") << how;
      const std::string plain = at(std::string("plain ") + how);
      write(plain, "x", Access::Default);
      EXPECT_EQ(mode_of(plain), 0644u) << how;
    }
    // Files of an earlier version, 0644: a private write makes them 0600.
    for (const auto& [how, write] : writes) {
      // Exclusive creation is skipped here because it refuses a path that already exists.
      if (std::string(how) == "create new") continue;
      const std::string old = at(std::string("old ") + how);
      replace_file(old, "old,");
      ASSERT_EQ(mode_of(old), 0644u);
      write(old, "new", Access::Private);
      EXPECT_EQ(mode_of(old), 0600u) << how;
    }
    // Appending privately keeps the old content while changing the mode.
    EXPECT_EQ(content(at("old append")), "old,new");
  });
}

// Exclusive creation refuses any existing entry, including a dangling link, and never creates the
// link's target.
TEST_F(Files, ANewFileIsNeverMadeOverAnythingAtItsPath) {
  const std::string file = at("secret.conf");
  create_new_file(file, "first", Access::Private);
  EXPECT_THROW(create_new_file(file, "second", Access::Private), ServiceError);
  EXPECT_EQ(content(file), "first");
  // A link planted at the path, even a dangling one, is not followed.
  std::filesystem::create_symlink(at("elsewhere"), at("planted.conf"));
  EXPECT_THROW(create_new_file(at("planted.conf"), "secret", Access::Private), ServiceError);
  EXPECT_FALSE(std::filesystem::exists(at("elsewhere")));
  EXPECT_THROW(create_new_file(at("missing/secret.conf"), "x", Access::Private), ServiceError);
}

TEST_F(Files, PrivateFoldersAreOwnerOnlyAndAnExistingOneIsMadeSo) {
  with_umask(022, [&] {
    // A private folder is 0700 whatever the umask. With parents, the intermediate folders are made
    // 0755 and only the last one is private; a trailing slash is accepted.
    create_dir(at("made"), false, Access::Private);
    EXPECT_EQ(mode_of(at("made")), 0700u);
    // Parents are made as usual; the folder itself is private.
    create_dir(at("a/b/private/"), true, Access::Private);
    EXPECT_EQ(mode_of(at("a/b")), 0755u);
    EXPECT_EQ(mode_of(at("a/b/private")), 0700u);
    // A folder of an earlier version is no failure, with or without parents.
    for (const bool recursive : {false, true}) {
      const std::string old = at(recursive ? "old-recursive" : "old");
      create_dir(old, false);
      ASSERT_EQ(mode_of(old), 0755u);
      // An existing 0755 folder is made 0700 with or without parents, rather than being refused as
      // already there.
      create_dir(old, recursive, Access::Private);
      EXPECT_EQ(mode_of(old), 0700u) << recursive;
    }
    replace_file(at("plain"), "x");
    EXPECT_THROW(create_dir(at("plain"), false, Access::Private), ServiceError);
    EXPECT_THROW(create_dir(at("plain"), true, Access::Private), ServiceError);
    EXPECT_THROW(create_dir(at("missing/private"), false, Access::Private), ServiceError);
    // A file in the way or a missing parent fails, and the file's mode is left as it was.
    EXPECT_EQ(mode_of(at("plain")), 0644u);
  });
}

// A folder where others may add entries, like /tmp: a private folder there
// must be a folder of the user's own, never a link that anyone may have put
// there. In the user's own folders a link stays usable.
TEST_F(Files, APrivateFolderWhereOthersMayWriteIsNoLinkAndTheUsersOwn) {
  // Returns the error text of a private create, or the empty string when it succeeds.
  const auto error_of = [&](const std::string& path) {
    try {
      create_dir(path, false, Access::Private);
      return std::string();
    } catch (const ServiceError& e) {
      return std::string(e.what());
    }
  };
  with_umask(022, [&] {
    create_dir(at("target"), false);
    create_dir(at("shared"), false);
    // 01777 is world-writable with the sticky bit, the same mode as /tmp.
    ASSERT_EQ(::chmod(at("shared").c_str(), 01777), 0);
    std::filesystem::create_directory_symlink(at("target"), at("shared/linked"));
    std::filesystem::create_directory_symlink(at("missing"), at("shared/dangling"));
    const std::string refused = ": a link in a folder that others may write to";
    EXPECT_EQ(error_of(at("shared/linked")), "cannot create the folder " + at("shared/linked") + refused);
    EXPECT_EQ(error_of(at("shared/dangling")), "cannot create the folder " + at("shared/dangling") + refused);
    // A refused link changes nothing: its target keeps 0755, and a dangling link's target is not
    // created.
    EXPECT_EQ(mode_of(at("target")), 0755u);
    EXPECT_FALSE(std::filesystem::exists(at("missing")));
    // A folder made there, or already there and the user's own, is taken.
    EXPECT_EQ(error_of(at("shared/made")), "");
    EXPECT_EQ(mode_of(at("shared/made")), 0700u);
    // A parent that only its group may write to is shared as well.
    create_dir(at("group"), false);
    // A parent that its group may write to counts as shared, so a link in it is refused the same
    // way.
    ASSERT_EQ(::chmod(at("group").c_str(), 0775), 0);
    std::filesystem::create_directory_symlink(at("target"), at("group/linked"));
    EXPECT_EQ(error_of(at("group/linked")), "cannot create the folder " + at("group/linked") + refused);
    // In a folder of the user's own that nobody else may write to, the link is followed.
    std::filesystem::create_directory_symlink(at("target"), at("linked"));
    // In the user's own 0755 folder the link is followed, and its target becomes 0700.
    EXPECT_EQ(error_of(at("linked")), "");
    EXPECT_EQ(mode_of(at("target")), 0700u);
  });
  // The rest needs root, because only root can give a folder to another user with chown.
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  // Another user's folder of that name, and a link in another user's folder.
  create_dir(at("shared/foreign"), false);
  ASSERT_EQ(::chown(at("shared/foreign").c_str(), 4321, 4321), 0);
  // The folder is taken, but making it private fails with the system's error text, and its mode
  // stays 0755.
  EXPECT_EQ(error_of(at("shared/foreign")),
            "cannot make the folder private " + at("shared/foreign") + ": Operation not permitted");
  EXPECT_EQ(mode_of(at("shared/foreign")), 0755u);
  create_dir(at("theirs"), false);
  std::filesystem::create_directory_symlink(at("target"), at("theirs/linked"));
  ASSERT_EQ(::chown(at("theirs").c_str(), 4321, 4321), 0);
  // A parent owned by another user is treated like one others may write to, so a link in it is
  // refused even though its mode is 0755.
  EXPECT_EQ(error_of(at("theirs/linked")),
            "cannot create the folder " + at("theirs/linked") + ": a link in a folder that others may write to");
}

TEST_F(Files, ReadsTheNamesOfAFolder) {
  replace_file(at("b.conf"), "x");
  replace_file(at("a.conf"), "x");
  create_dir(at("sub"), false);
  replace_file(at("sub/inner"), "x");
  replace_file(at("bad\xFF"), "x");
  // The result is sorted, lists subfolders by name without their contents, and leaves out the name
  // containing the 0xFF byte.
  EXPECT_EQ(read_dir_names(dir_.string()), (std::vector<std::string>{"a.conf", "b.conf", "sub"}));
  EXPECT_EQ(read_dir_names(at("sub")), std::vector<std::string>{"inner"});
  EXPECT_THROW(read_dir_names(at("missing")), ServiceError);
  EXPECT_THROW(read_dir_names(at("a.conf")), ServiceError);

  const ServiceFamily family = fs_family(build_host_config());
  auto channel = std::make_shared<RecordingChannel>();
  // Through the service family, a listing replies with a JSON array. A failure replies with the
  // error text, which ends in the system's message.
  family.handle(ServiceCall{"fs", "fs_read_dir", {{"path", at("sub")}}, CommandReply(channel, "1"), channel});
  ASSERT_TRUE(channel->replies.back().ok);
  EXPECT_EQ(channel->replies.back().value, Json::array({"inner"}));
  family.handle(ServiceCall{"fs", "fs_read_dir", {{"path", at("missing")}}, CommandReply(channel, "2"), channel});
  EXPECT_EQ(channel->replies.back().value, "cannot read the folder " + at("missing") + ": No such file or directory");
}

TEST_F(Files, TheServicesTakeThePrivateAndCreateNewFlags) {
  const ServiceFamily family = fs_family(build_host_config());
  auto channel = std::make_shared<RecordingChannel>();
  // The reply's error text, or "" when the call succeeded.
  const auto call = [&](const std::string& service, Json args) {
    family.handle(ServiceCall{"fs", service, std::move(args), CommandReply(channel, "1"), channel});
    const Recorded reply = channel->replies.back();
    return reply.ok ? std::string() : reply.value.get<std::string>();
  };
  with_umask(022, [&] {
    EXPECT_EQ(call("fs_create_dir", {{"path", at("data")}, {"recursive", true}, {"private", true}}), "");
    EXPECT_EQ(mode_of(at("data")), 0700u);
    // The data argument is base64: the content check below shows "e30=" written as {}.
    EXPECT_EQ(call("fs_write_file", {{"path", at("data/s.json")}, {"data", "e30="}, {"private", true}}), "");
    EXPECT_EQ(mode_of(at("data/s.json")), 0600u);
    const Json create = {{"path", at("data/k.conf")}, {"data", "e30="}, {"private", true}, {"createNew", true}};
    EXPECT_EQ(call("fs_write_file", create), "");
    EXPECT_EQ(content(at("data/k.conf")), "{}");
    EXPECT_EQ(mode_of(at("data/k.conf")), 0600u);
    // A repeated exclusive create fails with the system's "File exists" text and leaves the first
    // content.
    EXPECT_EQ(call("fs_write_file", create), "cannot create the file " + at("data/k.conf") + ": File exists");
    EXPECT_EQ(call("fs_write_file", {{"path", at("data/l")}, {"data", ""}, {"createNew", true}, {"append", true}}),
              "invalid arguments of host service fs_write_file: `append` and `createNew` exclude each other");
    EXPECT_FALSE(std::filesystem::exists(at("data/l")));
    // Without the private flag the file gets the default 0644.
    EXPECT_EQ(call("fs_write_file", {{"path", at("data/plain")}, {"data", "e30="}}), "");
    EXPECT_EQ(mode_of(at("data/plain")), 0644u);
  });
}

}  // namespace
}  // namespace vorlane
