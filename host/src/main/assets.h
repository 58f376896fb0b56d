// The embedded front end: a table of Brotli streams and the answer to one
// request of the web view at the application origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlane {

struct EmbeddedAsset {
  std::string_view path;  // "/" + path inside the build output
  const std::uint8_t* compressed_content;
  std::size_t compressed_size;
};

class AssetTable {
 public:
  explicit AssetTable(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  // The decompressed bytes of the entry with exactly this key; nothing when
  // there is none or its stream does not decompress.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  std::span<const EmbeddedAsset> entries() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;
};

// The table compiled into the executable.
AssetTable embedded_assets();

struct AssetResponse {
  std::vector<std::uint8_t> content;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct AssetResult {
  std::optional<AssetResponse> response;
  std::string error;  // set when there is no response
};

// Answers one request URL. The one "not found, trying .html" line goes to err.
AssetResult answer_asset_request(const AssetTable& table, std::string_view url, std::string_view origin,
                                 std::ostream& err);

// Building blocks, exposed for tests.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);
std::string content_type_by_extension(std::string_view candidate);
std::optional<std::string> sniff_content_type(std::span<const std::uint8_t> content);

}  // namespace vorlane
