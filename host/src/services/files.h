// The file-system family: the paths of the configured file scope are
// reachable, except one with a ".." component, which is refused before
// anything is touched.
#pragma once

#include <string>
#include <vector>

#include "call/service_registry.h"
#include "main/host_config.h"

namespace vorlane {

// Throws ServiceError when the path has a ".." component or matches none of
// the scope's globs.
void check_file_scope(const std::vector<std::string>& scope, const std::string& path);

bool file_exists(const std::string& path);
std::string read_text_file(const std::string& path);
// How a file or folder is made. A private file is 0600 and a private folder
// 0700 from the moment it exists; one that is already there takes that mode.
enum class Access { Default, Private };

// Replaces the file through a temporary file beside it that is renamed over
// the target, so the target holds either the old or the new content. By
// default the new file keeps the mode of the one it replaces.
void replace_file(const std::string& path, const std::string& bytes, Access access = Access::Default);
// Adds the bytes at the end; a missing file is created.
void append_file(const std::string& path, const std::string& bytes, Access access = Access::Default);
// Makes a new file with the bytes; anything already at the path, a link
// included, is a failure and stays as it was.
void create_new_file(const std::string& path, const std::string& bytes, Access access = Access::Default);
// A private folder that exists already is no failure: it is made 0700, and
// must be the user's own. Where the parent folder is not the user's own or
// others may write to it, a link in the folder's place is refused.
void create_dir(const std::string& path, bool recursive, Access access = Access::Default);
void remove_file(const std::string& path);
// The names in the folder, sorted, without "." and ".."; a name that is not
// UTF-8 is left out.
std::vector<std::string> read_dir_names(const std::string& path);
// Gives the file a new name in place; an existing file of that name is never replaced.
void rename_file(const std::string& path, const std::string& new_path);

ServiceFamily fs_family(const HostConfig& config);

}  // namespace vorlane
