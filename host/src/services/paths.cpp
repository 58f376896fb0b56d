/*
 * Works on path text for the page without touching the file system: joining, dirname, basename,
 * finding ".." and glob matching. resolve_dir maps a folder kind to its per-user base, which comes
 * from the folder helpers. components() is the shared splitter that join_paths and
 * has_parent_component rely on, and it drops empty pieces, so repeated, leading and trailing
 * slashes disappear. path_family runs resolve_dir on a spawned task and answers the three text
 * operations directly on the main thread.
 */
#include "services/paths.h"

#include <unistd.h>

#include <memory>

#include "call/service_family.h"
#include "shell/folders.h"

namespace vorlane {
namespace {

// Splits on "/" and keeps only non-empty pieces: "/a//b/" gives {"a","b"} and "" gives nothing.
// The loop runs while start <= size, so the piece after the last slash is taken before the break.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    if (end > start) parts.push_back(path.substr(start, end - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

std::string join_paths(const std::vector<std::string>& segments) {
  bool absolute = false;
  bool seen_text = false;
  std::string out;
  // Only the first non-empty segment decides whether the result is absolute: {"", "/x"} gives
  // "/x", while {"a", "/b"} gives "a/b".
  for (const std::string& segment : segments) {
    if (!seen_text && !segment.empty()) {
      absolute = segment.front() == '/';
      seen_text = true;
    }
    for (std::string_view part : components(segment)) {
      if (part == ".") continue;
      if (!out.empty()) out += '/';
      out += part;
    }
  }
  // An absolute input of separators alone leaves out empty, so the result is "/".
  if (absolute) return "/" + out;
  return out.empty() ? "." : out;
}

std::string path_dirname(std::string_view path) {
  if (path.empty()) return ".";
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // trailing separators
  // For "a/b/", end becomes 3, rfind from index 2 finds the slash at 1, cut stays 1, and the
  // result is "a".
  const std::size_t slash = path.rfind('/', end - 1);
  if (slash == std::string_view::npos) return ".";
  std::size_t cut = slash;
  while (cut > 0 && path[cut - 1] == '/') --cut;
  return cut == 0 ? "/" : std::string(path.substr(0, cut));
}

std::string path_basename(std::string_view path) {
  std::size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  // An empty or all-slash input leaves end at 0, which makes the result "".
  const std::size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
  const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(start, end - start));
}

bool has_parent_component(std::string_view path) {
  for (std::string_view part : components(path)) {
    if (part == "..") return true;
  }
  return false;
}

bool glob_matches(std::string_view glob, std::string_view path) {
  // Matches recursively, one glob item at a time. Each star tries every split of the remaining
  // path, so the work grows with the path length for each star.
  if (glob.empty()) return path.empty();
  if (glob.starts_with("**")) {
    for (std::size_t at = 0; at <= path.size(); ++at)
      if (glob_matches(glob.substr(2), path.substr(at))) return true;
    return false;
  }
  if (glob.front() == '*') {
    for (std::size_t at = 0; at <= path.size(); ++at) {
      if (glob_matches(glob.substr(1), path.substr(at))) return true;
      // A single "*" may cover text up to a slash but not past it: the split at the slash is still
      // tried, then the loop stops. For "*.txt" against "d/x.txt", neither split before the slash
      // matches, so the match fails.
      if (at < path.size() && path[at] == '/') return false;
    }
    return false;
  }
  if (path.empty()) return false;
  // "?" matches any byte except "/"; any other glob byte must equal the path byte.
  if (glob.front() == '?' ? path.front() == '/' : glob.front() != path.front()) return false;
  return glob_matches(glob.substr(1), path.substr(1));
}

std::string resolve_dir(const std::string& kind, const std::string& sub_path, const std::string& identifier) {
  std::string base;
  if (kind == "appData") {
    base = join_paths({roaming_app_data_dir(), identifier});
  } else if (kind == "appLog") {
    base = join_paths({roaming_app_data_dir(), identifier, "logs"});
  } else if (kind == "appRuntime") {
    const std::optional<std::string> runtime = runtime_dir();
    if (!runtime) throw ServiceError("no runtime folder: XDG_RUNTIME_DIR is not set");
    base = join_paths({*runtime, identifier});
  } else if (kind == "appTemp") {
    // Named for the user: another user's folder of that name is refused when it is made private.
    base = join_paths({temp_dir(), identifier + "-" + std::to_string(::geteuid())});
  } else if (kind == "download") {
    base = download_dir();
  } else {
    throw ServiceError("unknown folder kind: " + kind);
  }
  // An empty sub_path returns the base as it is. Otherwise join_paths drops the empty and "."
  // pieces of the sub-path but keeps "..".
  return sub_path.empty() ? base : join_paths({base, sub_path});
}

ServiceFamily path_family(const HostConfig& config) {
  ServiceTable table;
  // Reads the user's folder settings: on a worker, like every file access.
  table.async["path_resolve_dir"] = [identifier = config.identifier](ServiceCall call) {
    // The call is moved into a shared box so that the spawned task owns it and can reply through
    // it.
    auto box = std::make_shared<ServiceCall>(std::move(call));
    spawn_call_task(box->reply, "host service path.path_resolve_dir", [identifier, box] {
      const ServiceCall& call = *box;
      const std::string kind = arg_string(call, "kind");
      call.reply.resolve(Json(resolve_dir(kind, arg_optional_string(call, "subPath").value_or(""), identifier)));
    });
  };
  table.sync["path_join"] = [](const ServiceCall& call) { return Json(join_paths(arg_string_list(call, "segments"))); };
  table.sync["path_dirname"] = [](const ServiceCall& call) { return Json(path_dirname(arg_string(call, "path"))); };
  table.sync["path_basename"] = [](const ServiceCall& call) { return Json(path_basename(arg_string(call, "path"))); };
  // The rest is text work of microseconds: answered where the message
  // arrives, without two thread hand-offs (a crawl asks thousands).
  return make_family(RunOn::MainThread, std::move(table));
}

}  // namespace vorlane
