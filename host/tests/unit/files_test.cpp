#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "main/host_config.h"
#include "services/files.h"
#include "services/service_family.h"

namespace vorlane {
namespace {

class Files : public testing::Test {
 protected:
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
  std::vector<std::string> names() const {
    std::vector<std::string> list;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) list.push_back(e.path().filename());
    std::sort(list.begin(), list.end());
    return list;
  }
  std::filesystem::path dir_;
};

TEST_F(Files, TheBuiltInScopeRefusesOnlyParentComponents) {
  const std::vector<std::string> scope = build_host_config().file_scope;
  EXPECT_THROW(check_file_scope(scope, "/a/../b"), ServiceError);
  EXPECT_THROW(check_file_scope(scope, ".."), ServiceError);
  for (const char* path : {"/a/..b/c..d/...", "relative/path", "", "/", "/home/u/下载/a b.jpg", "a\nb", "\xFF"})
    EXPECT_NO_THROW(check_file_scope(scope, path)) << path;
}

TEST_F(Files, AScopeReachesOnlyThePathsOfItsGlobs) {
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
  replace_file(file, "second, longer than the first");
  EXPECT_EQ(content(file), "second, longer than the first");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // Through a link the file it names is replaced and the link stays.
  std::filesystem::create_symlink("settings.json", at("link.json"));
  replace_file(at("link.json"), "via link");
  EXPECT_TRUE(std::filesystem::is_symlink(at("link.json")));
  EXPECT_EQ(content(file), "via link");
  EXPECT_EQ(names(), (std::vector<std::string>{"link.json", "settings.json"}));
}

TEST_F(Files, AFailedReplaceLeavesTheOldContentAndNoTemporaryFile) {
  const std::string file = at("state.json");
  replace_file(file, "old");
  std::filesystem::create_directory(at("target-is-a-folder"));
  EXPECT_THROW(replace_file(at("target-is-a-folder"), "x"), ServiceError);
  EXPECT_THROW(replace_file(at("missing/state.json"), "x"), ServiceError);
  // A folder that cannot be written: the temporary file cannot be made.
  if (::geteuid() != 0) {
    ::chmod(dir_.c_str(), 0500);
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
  EXPECT_FALSE(file_exists(at("x/y")));  // through a file: not there
  EXPECT_TRUE(file_exists(dir_.string()));
  remove_file(at("x"));
  EXPECT_FALSE(file_exists(at("x")));
  EXPECT_THROW(remove_file(at("x")), ServiceError);
  EXPECT_THROW(remove_file(dir_.string()), ServiceError);  // folders are not files
}

}  // namespace
}  // namespace vorlane
