// Path text for the page: the per-user folders and splitting and joining
// paths. Nothing here touches the file system.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "call/service_registry.h"
#include "main/host_config.h"

namespace vorlane {

// Segments joined by "/"; empty and "." components are dropped, ".." is kept
// as written. An absolute first segment keeps the path absolute; no segment
// at all, or only empty ones, gives ".".
std::string join_paths(const std::vector<std::string>& segments);
// The path without its last component: "/a/b" -> "/a", "/a" -> "/", "a" -> ".".
std::string path_dirname(std::string_view path);
// The last component: "/a/b.txt" -> "b.txt", "/a/b/" -> "b", "/" -> "".
std::string path_basename(std::string_view path);
// Whether one of the path's components is "..".
bool has_parent_component(std::string_view path);
// Whether the whole path matches the glob: "**" stands for any text, "*" for
// any text without "/", "?" for one byte but "/"; every other byte for itself.
bool glob_matches(std::string_view glob, std::string_view path);

// The folder of a kind for the identifier, followed by the sub-path when
// there is one: "appData", "appLog", "download", "appRuntime" (in
// $XDG_RUNTIME_DIR; throws ServiceError when that is not set) and "appTemp"
// (in the system's temporary folder, named for the user's id). Throws
// ServiceError for an unknown kind.
std::string resolve_dir(const std::string& kind, const std::string& sub_path, const std::string& identifier);

ServiceFamily path_family(const HostConfig& config);

}  // namespace vorlane
