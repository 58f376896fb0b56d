/*
 * Carries out the page's file services inside the configured file scope. fs_family checks each
 * path against the scope globs before any other work, then calls one of the plain functions here.
 * Each function reports an operating-system failure as a ServiceError carrying the path and the
 * strerror text. A write either replaces a file through a temporary file and a rename, appends, or
 * creates only a new file. A private write or folder gets owner-only mode on the open descriptor,
 * and anything the user does not own is refused. Folder listings skip non-UTF-8 names and come
 * back sorted.
 */
#include "services/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "call/service_family.h"
#include "services/paths.h"
#include "text/base64.h"
#include "text/utf8.h"

namespace vorlane {
namespace {

// Marked noreturn so that callers can end a function with it, as file_exists does.
[[noreturn]] void os_failure(const std::string& what, const std::string& path, int error) {
  throw ServiceError(what + " " + path + ": " + std::strerror(error));
}

// Owns one descriptor and closes it on scope exit, so every throwing path releases it.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now and reports the error of close itself.
  int close() {
    const int r = ::close(fd_);
    fd_ = -1;
    return r == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// 0 or the errno of the failing write.
int write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  // write may take fewer bytes than offered, so it loops until every byte is written, retrying on
  // EINTR.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

void start_sodium() {
  // sodium_init may be called repeatedly, and it must succeed before randombytes_random is used.
  if (sodium_init() < 0) throw ServiceError("libsodium cannot start");
}

std::string decode_base64(const std::string& text) {
  start_sodium();
  std::optional<std::string> bytes = base64_decode(text);
  if (!bytes) throw ServiceError("invalid argument `data` of host service fs_write_file: not Base64 text");
  return std::move(*bytes);
}

// Where a replacement must land: through a symbolic link to the file it
// names, so that the link itself survives.
std::string replacement_target(const std::string& path) {
  struct stat st = {};
  // Anything that is not a symbolic link, or a path that lstat cannot reach, is replaced at the
  // path itself.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  // realpath resolves the whole chain of links, so the final file is the one replaced.
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;  // a dangling link is replaced itself
  std::string target = real;
  std::free(real);
  return target;
}

constexpr mode_t kPrivateFileMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

// 0, or the errno of giving the open file or folder the mode; it must be the user's own.
int make_private(int fd, mode_t mode) {
  struct stat st = {};
  if (::fstat(fd, &st) != 0) return errno;
  // A file or folder owned by another user is refused with EPERM and left unchanged. fchmod is
  // skipped when the mode already matches.
  if (st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) return errno;
  return 0;
}

void create_private_dir(const std::string& path, bool recursive) {
  std::string leaf = path;
  while (leaf.size() > 1 && leaf.back() == '/') leaf.pop_back();
  if (recursive) {
    const std::filesystem::path parent = std::filesystem::path(leaf).parent_path();
    std::error_code ec;
    // Parent folders get the default mode; only the last folder is made private.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    if (ec) throw ServiceError("cannot create the folder " + path + ": " + ec.message());
  }
  // An existing entry is accepted here and checked below by opening it as a folder.
  if (::mkdir(leaf.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    os_failure("cannot create the folder", path, errno);
  }
  // In a folder that is not the user's own or that others may write to (such
  // as /tmp), a link may be anyone's: the folder must be there itself.
  Fd parent(::open(path_dirname(leaf).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) os_failure("cannot create the folder", path, errno);
  struct stat parent_st = {};
  if (::fstat(parent.get(), &parent_st) != 0) os_failure("cannot create the folder", path, errno);
  // The parent counts as shared when someone else owns it or its group or others may write to it.
  const bool shared = parent_st.st_uid != ::geteuid() || (parent_st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  const std::string name = path_basename(leaf);
  // In a shared parent the name is opened without following a link; in the user's own folder a
  // link to a folder is followed.
  Fd dir(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (shared ? O_NOFOLLOW : 0)));
  if (dir.get() < 0) {
    if (shared && (errno == ELOOP || errno == ENOTDIR)) {
      struct stat st = {};
      if (::fstatat(parent.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        throw ServiceError("cannot create the folder " + path + ": a link in a folder that others may write to");
      }
    }
    // ENOTDIR means the name holds something other than a folder, so it is reported as EEXIST.
    os_failure("cannot create the folder", path, errno == ENOTDIR ? EEXIST : errno);
  }
  if (const int error = make_private(dir.get(), kPrivateFolderMode)) {
    os_failure("cannot make the folder private", path, error);
  }
}

}  // namespace

void check_file_scope(const std::vector<std::string>& scope, const std::string& path) {
  // A ".." component is refused regardless of any glob. An empty scope refuses every path.
  if (has_parent_component(path)) {
    throw ServiceError("path not allowed: a path with a \"..\" component is refused: " + path);
  }
  for (const std::string& glob : scope) {
    if (glob_matches(glob, path)) return;
  }
  throw ServiceError("path not allowed on the configured file scope: " + path);
}

bool file_exists(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) == 0) return true;
  // stat follows links, so a dangling link counts as absent. Other errors, such as EACCES, are
  // thrown rather than read as absence.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  os_failure("cannot look for", path, errno);
}

std::string read_text_file(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) os_failure("cannot read the file", path, errno);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      os_failure("cannot read the file", path, errno);
    }
    // The whole file is read before the UTF-8 check, so a multi-byte character split between two
    // reads does no harm.
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!is_valid_utf8(text)) throw ServiceError("the file " + path + " is not valid UTF-8 text");
  return text;
}

void replace_file(const std::string& path, const std::string& bytes, Access access) {
  const std::string target = replacement_target(path);
  const std::string folder = path_dirname(target);
  const std::string name = path_basename(target);
  // A path with no file name part cannot be replaced: an empty path gives ENOENT, and any other
  // gives EISDIR.
  if (name.empty()) os_failure("cannot write the file", path, path.empty() ? ENOENT : EISDIR);
  start_sodium();

  struct stat existing = {};
  const bool had_target = ::stat(target.c_str(), &existing) == 0;
  // stat follows links, so it sees the file itself. A folder there is refused before any temporary
  // file is made.
  if (had_target && S_ISDIR(existing.st_mode)) os_failure("cannot write the file", path, EISDIR);

  std::string temp;
  int fd_number = -1;
  // The temporary file sits beside the target so that the rename stays within one filesystem. Its
  // name, such as ".data.json.0123abcd4567ef89.tmp", is created with O_EXCL and retried with new
  // random digits up to 16 times while it exists.
  for (int attempt = 0; attempt < 16 && fd_number < 0; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%08x%08x", randombytes_random(), randombytes_random());
    // For a file in "/", the folder part is left empty so the name does not start with "//".
    temp = (folder == "/" ? std::string() : folder) + "/." + name + "." + suffix + ".tmp";
    fd_number = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                       access == Access::Private ? kPrivateFileMode : 0666);
    if (fd_number < 0 && errno != EEXIST) os_failure("cannot write the file", path, errno);
  }
  if (fd_number < 0) os_failure("cannot write the file", path, EEXIST);
  Fd fd(fd_number);
  const auto fail = [&](int error) {
    ::unlink(temp.c_str());
    os_failure("cannot write the file", path, error);
  };
  if (access == Access::Private) {
    if (const int error = make_private(fd.get(), kPrivateFileMode)) fail(error);
  } else if (had_target && ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
    fail(errno);  // the new file keeps the mode of the one it replaces
  }
  // Write, fsync, close and rename come in this order so the name only ever points to complete
  // data. A failure at any step unlinks the temporary file and leaves the old file untouched.
  if (const int error = write_all(fd.get(), bytes)) fail(error);
  if (::fsync(fd.get()) != 0) fail(errno);
  if (const int error = fd.close()) fail(error);
  if (::rename(temp.c_str(), target.c_str()) != 0) fail(errno);
  // Make the rename itself durable; a folder that cannot be synced is no failure.
  if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

void append_file(const std::string& path, const std::string& bytes, Access access) {
  const bool owner_only = access == Access::Private;
  // The creation mode applies only to a new file; an existing file keeps its mode unless the write
  // is private.
  Fd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, owner_only ? kPrivateFileMode : 0666));
  if (fd.get() < 0) os_failure("cannot write the file", path, errno);
  // A file of an earlier run that others could read takes the mode before the new bytes go in.
  if (owner_only) {
    if (const int error = make_private(fd.get(), kPrivateFileMode)) os_failure("cannot write the file", path, error);
  }
  if (const int error = write_all(fd.get(), bytes)) os_failure("cannot write the file", path, error);
  if (const int error = fd.close()) os_failure("cannot write the file", path, error);
}

void create_new_file(const std::string& path, const std::string& bytes, Access access) {
  const bool owner_only = access == Access::Private;
  // O_EXCL with O_NOFOLLOW fails if anything, even a link, already holds the name. The file is
  // removed again when a later step fails.
  Fd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, owner_only ? kPrivateFileMode : 0666));
  if (fd.get() < 0) os_failure("cannot create the file", path, errno);
  const auto fail = [&](int error) {
    ::unlink(path.c_str());
    os_failure("cannot create the file", path, error);
  };
  if (owner_only) {
    if (const int error = make_private(fd.get(), kPrivateFileMode)) fail(error);
  }
  if (const int error = write_all(fd.get(), bytes)) fail(error);
  if (const int error = fd.close()) fail(error);
}

void create_dir(const std::string& path, bool recursive, Access access) {
  if (access == Access::Private) {
    create_private_dir(path, recursive);
    return;
  }
  if (!recursive) {
    // Without recursion, an existing folder is an error (EEXIST).
    if (::mkdir(path.c_str(), 0777) != 0) os_failure("cannot create the folder", path, errno);
    return;
  }
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw ServiceError("cannot create the folder " + path + ": " + ec.message());
  // create_directories reports no error for an existing file of that name.
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) os_failure("cannot create the folder", path, EEXIST);
}

void remove_file(const std::string& path) {
  // unlink does not remove folders, so a folder path fails with the system's error.
  if (::unlink(path.c_str()) != 0) os_failure("cannot remove the file", path, errno);
}

std::vector<std::string> read_dir_names(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) os_failure("cannot read the folder", path, errno);
  std::vector<std::string> names;
  // errno is cleared so that after the loop a nonzero value tells a readdir failure apart from the
  // end of the folder.
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Names that are not valid UTF-8 are left out silently.
    if (name != "." && name != ".." && is_valid_utf8(name)) names.push_back(name);
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) os_failure("cannot read the folder", path, error);
  // std::sort orders names by byte value, so "B" comes before "a".
  std::sort(names.begin(), names.end());
  return names;
}

void rename_file(const std::string& path, const std::string& new_path) {
  // RENAME_NOREPLACE fails with EEXIST instead of overwriting an existing new_path.
  if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) != 0) {
    os_failure("cannot rename the file", path, errno);
  }
}

ServiceFamily fs_family(const HostConfig& config) {
  // Each service reads its path first and checks it before anything else.
  const auto in_scope = [scope = std::make_shared<const std::vector<std::string>>(config.file_scope)](
                            const std::string& path) { check_file_scope(*scope, path); };
  const auto scoped_path = [in_scope](const ServiceCall& call) {
    std::string path = arg_string(call, "path");
    in_scope(path);
    return path;
  };
  ServiceTable table;
  table.sync["fs_exists"] = [scoped_path](const ServiceCall& call) { return Json(file_exists(scoped_path(call))); };
  table.sync["fs_read_text_file"] = [scoped_path](const ServiceCall& call) {
    return Json(read_text_file(scoped_path(call)));
  };
  const auto access = [](const ServiceCall& call) {
    return arg_optional_bool(call, "private", false) ? Access::Private : Access::Default;
  };
  table.sync["fs_write_file"] = [scoped_path, access](const ServiceCall& call) {
    const std::string path = scoped_path(call);
    // The data is decoded before the flags are checked, so bad Base64 is reported even when the
    // flags conflict.
    const std::string bytes = decode_base64(arg_string(call, "data"));
    const bool append = arg_optional_bool(call, "append", false);
    const bool create_new = arg_optional_bool(call, "createNew", false);
    // Setting both flags is refused before any file is touched.
    if (append && create_new) {
      throw ServiceError(
          "invalid arguments of host service fs_write_file: `append` and `createNew` exclude each other");
    }
    if (append) {
      append_file(path, bytes, access(call));
    } else if (create_new) {
      create_new_file(path, bytes, access(call));
    } else {
      replace_file(path, bytes, access(call));
    }
    return Json(nullptr);
  };
  table.sync["fs_create_dir"] = [scoped_path, access](const ServiceCall& call) {
    const std::string path = scoped_path(call);
    create_dir(path, arg_optional_bool(call, "recursive", false), access(call));
    return Json(nullptr);
  };
  table.sync["fs_remove_file"] = [scoped_path](const ServiceCall& call) {
    remove_file(scoped_path(call));
    return Json(nullptr);
  };
  table.sync["fs_read_dir"] = [scoped_path](const ServiceCall& call) {
    Json names = Json::array();
    for (std::string& name : read_dir_names(scoped_path(call))) names.push_back(std::move(name));
    return names;
  };
  table.sync["fs_rename"] = [scoped_path, in_scope](const ServiceCall& call) {
    const std::string path = scoped_path(call);
    const std::string new_path = arg_string(call, "newPath");
    // The new path must pass the scope check as well as the old one.
    in_scope(new_path);
    rename_file(path, new_path);
    return Json(nullptr);
  };
  // These services run on the task runtime, unlike the dialog and clipboard families, which run on
  // the main thread.
  return make_family(RunOn::TaskRuntime, std::move(table));
}

}  // namespace vorlane
