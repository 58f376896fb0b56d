/*
 * Protects texts with XChaCha20-Poly1305 under a key file of the user's own, and offers this to
 * the page as "data_protect_text" and "data_unprotect_text". Each call starts libsodium and reads
 * the key into a KeyBox, which wipes it when it leaves scope. Only protect creates the key when
 * the file is absent. The protected form is kProtectedPrefix followed by base64 of nonce,
 * ciphertext and tag, with the fixed associated data bound in. Every unprotect failure, from a
 * wrong prefix to a bad tag, gives the same refusal message.
 */
#include "services/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "call/service_family.h"
#include "services/paths.h"
#include "shell/folders.h"
#include "text/base64.h"
#include "text/utf8.h"

namespace vorlane {
namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
// Bound into every form, so a form of another format version never opens.
constexpr std::string_view kAssociatedData = "vorlane-protected:v1";

using Key = std::array<unsigned char, kKeyBytes>;

// Wipes the key when it goes out of scope.
struct KeyBox {
  Key key{};
  ~KeyBox() { sodium_memzero(key.data(), key.size()); }
};

// sodium_init returns 1 when libsodium has already started, which is not below 0, so calling this
// for every text does no harm.
void start_sodium() {
  if (sodium_init() < 0) throw ServiceError("libsodium cannot start");
}

[[noreturn]] void key_failure(const std::string& what, const std::string& path, int error) {
  throw ServiceError("cannot " + what + " the protection key " + path + ": " + std::strerror(error));
}

// Reads the key; nothing when the file does not exist.
bool read_key(const std::string& path, Key& key) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return false;
    key_failure("read", path, errno);
  }
  // The buffer holds one byte more than a key, so a longer file is seen as damaged instead of
  // being cut to the key's length. Reading stops when the buffer is full or at the end of the
  // file, and EINTR is retried.
  std::array<unsigned char, kKeyBytes + 1> buffer{};
  std::size_t total = 0;
  while (total < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + total, buffer.size() - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      sodium_memzero(buffer.data(), buffer.size());
      key_failure("read", path, error);
    }
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // Any size other than kKeyBytes fails: with a 32-byte key, a file of 31 or 33 bytes is reported
  // as damaged.
  const bool whole = total == kKeyBytes;
  if (whole) std::memcpy(key.data(), buffer.data(), kKeyBytes);
  // The buffer is wiped whether or not the key was whole.
  sodium_memzero(buffer.data(), buffer.size());
  if (!whole) {
    // Never replaced on our own: every text protected with it would be lost.
    throw ServiceError("the protection key " + path + " is damaged (it must hold exactly " + std::to_string(kKeyBytes) +
                       " bytes)");
  }
  return true;
}

// Makes a fresh key file. Two callers racing each other end up with the
// same key: the file appears under its name only whole, through link(),
// and the loser reads the winner's.
void create_key(const std::string& path, Key& key) {
  const std::string folder = path_dirname(path);
  std::error_code ec;
  // create_directories reports no error for a folder that already exists.
  std::filesystem::create_directories(folder, ec);
  if (ec) throw ServiceError("cannot create the folder " + folder + ": " + ec.message());

  // The array holds 16 hex digits plus the terminator. The random suffix keeps racing callers from
  // picking the same temporary name, and O_EXCL refuses any file already there.
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%08x%08x", randombytes_random(), randombytes_random());
  const std::string temp = path + "." + suffix + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) key_failure("create", path, errno);
  randombytes_buf(key.data(), key.size());
  std::size_t done = 0;
  int error = 0;
  // EINTR is retried; any other error ends the loop and is reported after the descriptor is
  // closed.
  while (done < key.size() && error == 0) {
    const ssize_t n = ::write(fd, key.data() + done, key.size() - done);
    if (n < 0 && errno != EINTR) error = errno;
    if (n > 0) done += static_cast<std::size_t>(n);
  }
  if (error == 0 && ::fchmod(fd, 0600) != 0) error = errno;  // whatever the umask said
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  // Unlike rename, link never replaces an existing path and fails with EEXIST, and that is how the
  // loser of a race finds out. The temporary name is unlinked on every path once the open has
  // succeeded.
  if (error == 0 && ::link(temp.c_str(), path.c_str()) != 0) error = errno;
  ::unlink(temp.c_str());
  // The freshly made key in `key` is overwritten with the winner's. If the winner's file has
  // disappeared by then, the error is reported as ENOENT.
  if (error == EEXIST) {
    if (!read_key(path, key)) key_failure("read", path, ENOENT);
    return;
  }
  if (error != 0) key_failure("create", path, error);
}

}  // namespace

std::string protection_key_path(const std::string& identifier) {
  return join_paths({local_app_data_dir(), identifier, "text-protection.key"});
}

std::string protect_text(const std::string& text, const std::string& key_path) {
  start_sodium();
  KeyBox box;
  if (!read_key(key_path, box.key)) create_key(key_path, box.key);
  // The buffer has room for nonce, ciphertext (as long as the text) and tag. The nonce written at
  // the front is also passed as the npub argument.
  std::string sealed(kNonceBytes + text.size() + kTagBytes, '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, kNonceBytes);
  unsigned long long sealed_length = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out + kNonceBytes, &sealed_length,
                                             reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                             reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                                             kAssociatedData.size(), nullptr, out, box.key.data());
  // sealed_length is ciphertext plus tag, so form_length equals the buffer size, and substr keeps
  // exactly the bytes that were written.
  const std::size_t form_length = kNonceBytes + static_cast<std::size_t>(sealed_length);
  return kProtectedPrefix + base64_encode(std::string_view(sealed).substr(0, form_length));
}

std::string unprotect_text(const std::string& form, const std::string& key_path) {
  start_sodium();
  const std::string_view prefix = kProtectedPrefix;
  // rfind starting at position 0 works as a prefix test.
  if (form.rfind(prefix, 0) != 0) throw ServiceError(kUnprotectRefusal);
  const std::optional<std::string> sealed = base64_decode(std::string_view(form).substr(prefix.size()));
  // Anything shorter than nonce plus tag cannot hold even an empty text.
  if (!sealed || sealed->size() < kNonceBytes + kTagBytes) throw ServiceError(kUnprotectRefusal);
  KeyBox box;
  if (!read_key(key_path, box.key)) throw ServiceError(kUnprotectRefusal);  // no key, nothing it could open
  const auto* in = reinterpret_cast<const unsigned char*>(sealed->data());
  // The output is sized for the ciphertext without its tag; text_length then gives the length that
  // was actually written.
  std::string text(sealed->size() - kNonceBytes - kTagBytes, '\0');
  unsigned long long text_length = 0;
  // The tag covers the associated data, so a wrong key, altered bytes or a form of another version
  // all fail here. A decrypted text that is not valid UTF-8 is refused as well.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(text.data()), &text_length, nullptr,
                                                 in + kNonceBytes, sealed->size() - kNonceBytes,
                                                 reinterpret_cast<const unsigned char*>(kAssociatedData.data()),
                                                 kAssociatedData.size(), in, box.key.data()) != 0 ||
      !is_valid_utf8(text)) {
    throw ServiceError(kUnprotectRefusal);
  }
  text.resize(static_cast<std::size_t>(text_length));
  return text;
}

ServiceFamily data_family(const HostConfig& config) {
  ServiceTable table;
  const std::string identifier = config.identifier;
  // The key path is built at each call from the identifier captured by value.
  table.sync["data_protect_text"] = [identifier](const ServiceCall& call) {
    return Json(protect_text(arg_string(call, "text"), protection_key_path(identifier)));
  };
  table.sync["data_unprotect_text"] = [identifier](const ServiceCall& call) {
    return Json(unprotect_text(arg_string(call, "text"), protection_key_path(identifier)));
  };
  return make_family(RunOn::TaskRuntime, std::move(table));
}

}  // namespace vorlane
