// Times the answer to one request for the script bundle, decompression
// included, over the real embedded table; prints the median and the size of
// the executable named on the command line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <vector>

#include "main/assets.h"

int main(int argc, char** argv) {
  const vorlane::AssetTable table = vorlane::embedded_assets();
  std::string bundle;
  for (const vorlane::EmbeddedAsset& asset : table.entries()) {
    if (asset.path.starts_with("/assets/index-") && asset.path.ends_with(".js")) bundle = asset.path;
  }
  if (bundle.empty()) {
    std::fprintf(stderr, "no script bundle in the table\n");
    return 1;
  }
  const std::string url = "vorlane://app" + bundle;
  std::vector<double> ms;
  std::size_t bytes = 0;
  for (int i = 0; i < 200; ++i) {
    std::ostringstream err;
    const auto start = std::chrono::steady_clock::now();
    const vorlane::AssetResult result = vorlane::answer_asset_request(table, url, "vorlane://app", err);
    const auto end = std::chrono::steady_clock::now();
    if (!result.response) return 1;
    bytes = result.response->content.size();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("script bundle: %s, %zu bytes\n", bundle.c_str(), bytes);
  std::printf("median time per bundle request: %.3f ms (min %.3f, max %.3f, %zu runs)\n", ms[ms.size() / 2], ms.front(),
              ms.back(), ms.size());
  if (argc > 1) {
    std::printf("executable size: %ju bytes (%s)\n", static_cast<std::uintmax_t>(std::filesystem::file_size(argv[1])),
                argv[1]);
  }
  return 0;
}
