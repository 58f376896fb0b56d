/*
 * Tests protect_text and unprotect_text, which turn a text into a form starting with
 * kProtectedPrefix and back, using a key file named by path. The fixture gives each test its own
 * folder under the system temporary folder, named by process id and test name, and removes it
 * before and after, so key files never pass between tests. key() places a key inside that folder,
 * by default in a "vorlane" subfolder. refusal() turns a failed unprotect into its message, so bad
 * forms compare directly with kUnprotectRefusal.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "call/service_family.h"
#include "services/protect.h"

namespace vorlane {
namespace {

class ProtectedText : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vorlane-protect-" + std::to_string(::getpid()) + "-" +
                                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removing first clears what an interrupted earlier run with the same pid and name may have
    // left.
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string key(const char* name = "vorlane/text-protection.key") const { return (dir_ / name).string(); }

  std::string refusal(const std::string& form, const std::string& key_path) const {
    try {
      unprotect_text(form, key_path);
    } catch (const ServiceError& e) {
      return e.what();
    }
    // A form that wrongly restores yields this marker, which never equals the refusal text, so the
    // mismatch shows plainly.
    return "(restored)";
  }

  std::filesystem::path dir_;
};

TEST_F(ProtectedText, RoundTripsEveryText) {
  for (const std::string& text : {std::string(), std::string("auth_token=abc;ct0=def"), std::string("用户 ✓"),
                                  std::string(5000, 'x'), std::string("nul\0inside", 10)}) {
    const std::string form = protect_text(text, key());
    // rfind with position 0 finds a match only at the start, so 0 means the form begins with the
    // prefix.
    EXPECT_EQ(form.rfind(kProtectedPrefix, 0), 0u);
    EXPECT_EQ(form.find('"'), std::string::npos);
    EXPECT_EQ(unprotect_text(form, key()), text);
  }
  // A fresh nonce each time: the same text never gives the same form.
  EXPECT_NE(protect_text("same", key()), protect_text("same", key()));
}

TEST_F(ProtectedText, CreatesTheKeyOnFirstUseForTheUserOnly) {
  EXPECT_FALSE(std::filesystem::exists(key()));
  protect_text("x", key());
  struct stat st = {};
  ASSERT_EQ(::stat(key().c_str(), &st), 0);
  // Only the owner's read and write bits are set; 0777 masks out the file-type bits of st_mode.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  EXPECT_EQ(std::filesystem::directory_iterator(dir_ / "vorlane")->path().filename(), "text-protection.key");
}

TEST_F(ProtectedText, UnprotectCreatesNothing) {
  // The form comes from a different key, so unprotecting with the default path finds no key. It is
  // refused with the usual text, and no key is created there.
  const std::string form = protect_text("x", key("other/k"));
  EXPECT_EQ(refusal(form, key()), kUnprotectRefusal);
  EXPECT_FALSE(std::filesystem::exists(key()));
}

TEST_F(ProtectedText, RefusesForeignDamagedAndPlainFormsWithOneText) {
  const std::string form = protect_text("auth_token=abc;ct0=def", key());
  const std::string foreign = protect_text("auth_token=abc;ct0=def", key("someone-else.key"));
  std::string flipped = form;
  // Changing 'A' to 'B' and anything else to 'A' guarantees the byte differs from the original.
  flipped[flipped.size() - 3] = flipped[flipped.size() - 3] == 'A' ? 'B' : 'A';
  // Foreign, flipped, cut, extended, plain, empty, prefix-only, other-version and non-base64 forms
  // all get one identical message, so the text never reveals which check failed.
  const std::string bad[] = {
      foreign,
      flipped,
      form.substr(0, form.size() - 4),
      form + "AAAA",
      "auth_token=abc;ct0=def",
      "",
      kProtectedPrefix,
      std::string(kProtectedPrefix) + "AAAA",
      std::string("vorlane-protected:v2:") + form.substr(std::string(kProtectedPrefix).size()),
      std::string(kProtectedPrefix) + "not base64!",
  };
  for (const std::string& text : bad) EXPECT_EQ(refusal(text, key()), kUnprotectRefusal) << text;
}

TEST_F(ProtectedText, KeepsADamagedKeyAndSaysSo) {
  std::filesystem::create_directories(dir_ / "vorlane");
  std::ofstream(key()) << "short";
  try {
    protect_text("x", key());
    FAIL() << "protected with a damaged key";
  } catch (const ServiceError& e) {
    EXPECT_NE(std::string(e.what()).find("damaged"), std::string::npos) << e.what();
  }
  // The 5-byte file is still there after the failure: a damaged key is reported, not replaced.
  EXPECT_EQ(std::filesystem::file_size(key()), 5u);
}

// Eight threads make their first protect call at once with no key present. Each form must
// unprotect with the single key that remains, and the folder must hold nothing else.
TEST_F(ProtectedText, ConcurrentFirstUsesShareOneKey) {
  std::vector<std::string> forms(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    // i is captured by value. Each thread writes only its own slot of forms, so the vector needs
    // no lock.
    threads.emplace_back([&, i] { forms[i] = protect_text("text " + std::to_string(i), key()); });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < forms.size(); ++i)
    EXPECT_EQ(unprotect_text(forms[i], key()), "text " + std::to_string(i));
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_ / "vorlane")) names.insert(entry.path().filename());
  EXPECT_EQ(names, std::set<std::string>{"text-protection.key"});
}

}  // namespace
}  // namespace vorlane
