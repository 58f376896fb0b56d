// The file-system family: the paths of the configured file scope are
// reachable, except one with a ".." component, which is refused before
// anything is touched.
#pragma once

#include <string>
#include <vector>

#include "main/host_config.h"
#include "shell/services.h"

namespace vorlane {

// Throws ServiceError when the path has a ".." component or matches none of
// the scope's globs.
void check_file_scope(const std::vector<std::string>& scope, const std::string& path);

bool file_exists(const std::string& path);
std::string read_text_file(const std::string& path);
// Replaces the file through a temporary file beside it that is renamed over
// the target, so the target holds either the old or the new content.
void replace_file(const std::string& path, const std::string& bytes);
// Adds the bytes at the end; a missing file is created.
void append_file(const std::string& path, const std::string& bytes);
void create_dir(const std::string& path, bool recursive);
void remove_file(const std::string& path);
// Gives the file a new name in place; an existing file of that name is never replaced.
void rename_file(const std::string& path, const std::string& new_path);

ServiceFamily fs_family(const HostConfig& config);

}  // namespace vorlane
