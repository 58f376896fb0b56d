/*
 * Serves the app's embedded files: answer_asset_request turns a URL into a table key, tries it and
 * three fallbacks through AssetTable::get, which decompresses the matching Brotli entry, then
 * picks a content type by sniffing the bytes or by the requested name's extension. Each answer
 * carries an Access-Control-Allow-Origin header of the given origin; a miss on all four keys gives
 * no response and a message.
 */
#include "main/assets.h"

#include <algorithm>
#include <array>
#include <cctype>

#include <brotli/decode.h>

#include "url/url.h"

namespace vorlane {

// Feeds at most 4096 input bytes per call and collects output 4096 bytes at a time; returns
// nothing if the decoder cannot be made, on a decode error, on input that ends mid-stream, or when
// bytes are left after the stream ends.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  constexpr std::size_t kStep = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  const std::uint8_t* next_in = stream.data();
  std::size_t remaining = stream.size();
  std::array<std::uint8_t, kStep> chunk{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  for (;;) {
    std::size_t avail_in = std::min(remaining, kStep);
    const std::size_t offered = avail_in;
    std::uint8_t* next_out = chunk.data();
    std::size_t avail_out = chunk.size();
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // avail_in comes back as the unread part of what was offered, so offered minus it is what the
    // decoder consumed.
    remaining -= offered - avail_in;
    // next_out has moved past the bytes written this round, so only those are kept.
    out.insert(out.end(), chunk.data(), next_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS || result == BROTLI_DECODER_RESULT_ERROR) break;
    // Needing more input with none left means the stream was cut short; needing more output just
    // loops with a fresh chunk.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && remaining == 0) break;  // truncated
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS || remaining != 0) return std::nullopt;
  return out;
}

// A linear search: the first entry with an equal path wins, and each hit decompresses afresh.
std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  for (const EmbeddedAsset& asset : assets_) {
    if (asset.path == key) return brotli_decompress({asset.compressed_content, asset.compressed_size});
  }
  return std::nullopt;
}

namespace {

bool starts_with_ci(std::span<const std::uint8_t> data, std::size_t at, std::string_view pattern) {
  // at never passes data.size() here, since the white-space skip stops at the end, so the
  // subtraction cannot wrap.
  if (data.size() - at < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Data bytes are upper-cased and compared with the upper-case pattern, so "<html" matches
    // "<HTML".
    if (std::toupper(data[at + i]) != static_cast<unsigned char>(pattern[i])) return false;
  }
  return true;
}

bool starts_with_bytes(std::span<const std::uint8_t> data, std::string_view pattern, std::size_t at = 0) {
  if (data.size() < at + pattern.size()) return false;
  return std::equal(pattern.begin(), pattern.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char p, std::uint8_t b) { return static_cast<std::uint8_t>(p) == b; });
}

}  // namespace

// Takes the text after the last dot, or the whole name if there is none, and compares it
// case-sensitively: "a.JS" and unknown extensions give text/html.
std::string content_type_by_extension(std::string_view candidate) {
  const std::size_t dot = candidate.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? candidate : candidate.substr(dot + 1);
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"csv", "text/csv"},
      {"txt", "text/plain"},
      {"svg", "image/svg+xml"},
      {"ico", "image/vnd.microsoft.icon"},
      {"mp4", "video/mp4"},
      {"rtf", "application/rtf"},
      {"bin", "application/octet-stream"},
  };
  for (const auto& [name, type] : kTable) {
    if (name == ext) return std::string(type);
  }
  return "text/html";
}

std::optional<std::string> sniff_content_type(std::span<const std::uint8_t> content) {
  // Binary signatures first.
  struct Signature {
    std::string_view bytes;
    std::size_t offset;
    std::string_view type;
  };
  static constexpr Signature kSignatures[] = {
      {"\x89PNG\r\n\x1a\n", 0, "image/png"},
      {"\xFF\xD8\xFF", 0, "image/jpeg"},
      {"GIF87a", 0, "image/gif"},
      {"GIF89a", 0, "image/gif"},
      {"BM", 0, "image/bmp"},
      {std::string_view("\x00\x00\x01\x00", 4), 0, "image/vnd.microsoft.icon"},
      {"%PDF-", 0, "application/pdf"},
      {"PK\x03\x04", 0, "application/zip"},
      {"\x1F\x8B\x08", 0, "application/gzip"},
      {"wOFF", 0, "font/woff"},
      {"wOF2", 0, "font/woff2"},
      {std::string_view("\x00"
                        "asm",
                        4),
       0, "application/wasm"},
      {"\x1A\x45\xDF\xA3", 0, "video/webm"},
      {"OggS", 0, "audio/ogg"},
      {"ID3", 0, "audio/mpeg"},
      {"ftyp", 4, "video/mp4"},
  };
  for (const Signature& sig : kSignatures) {
    if (starts_with_bytes(content, sig.bytes, sig.offset)) return std::string(sig.type);
  }
  // WebP needs two checks: RIFF at 0 and WEBP at 8, with the size bytes between left unchecked.
  if (starts_with_bytes(content, "RIFF") && starts_with_bytes(content, "WEBP", 8)) return "image/webp";

  // HTML: after leading white space, one of the tags, then a blank or ">".
  std::size_t at = 0;
  while (at < content.size() && (content[at] == ' ' || content[at] == '\t' || content[at] == '\n' ||
                                 content[at] == '\r' || content[at] == '\f')) {
    ++at;
  }
  static constexpr std::string_view kHtmlTags[] = {
      "<!DOCTYPE HTML", "<HTML",  "<HEAD", "<SCRIPT", "<IFRAME", "<H1", "<DIV", "<FONT", "<TABLE", "<A",
      "<STYLE",         "<TITLE", "<B",    "<BODY",   "<BR",     "<P",  "<!--"};
  for (std::string_view tag : kHtmlTags) {
    if (!starts_with_ci(content, at, tag)) continue;
    const std::size_t end = at + tag.size();
    // A tag counts only when a space or ">" follows, so "<Bold" is not "<B"; "<!--" needs nothing
    // after it, and any other tag at the very end of the data does not count.
    if (tag == "<!--" || (end < content.size() && (content[end] == ' ' || content[end] == '>'))) {
      return "text/html";
    }
  }
  if (starts_with_ci(content, at, "<?XML")) return "text/xml";
  return std::nullopt;
}

AssetResult answer_asset_request(const AssetTable& table, std::string_view url, std::string_view origin,
                                 std::ostream& err) {
  // 1. Query and fragment are ignored.
  std::string_view path = url.substr(0, url.find_first_of("?#"));
  // 2. The origin comes off the front; anything else gives the empty path.
  path = path.starts_with(origin) ? path.substr(origin.size()) : std::string_view();
  // 3. One trailing slash goes.
  if (path.ends_with('/')) path.remove_suffix(1);
  // 4. Percent-decoding, lossy.
  const std::string decoded = url::percent_decode_lossy(path);
  // 5. The candidate.
  const std::string candidate = decoded.empty() ? std::string("index.html") : decoded.substr(1);

  // 6. The lookup and its fallbacks.
  std::optional<std::vector<std::uint8_t>> content = table.get("/" + candidate);
  // For "about" the keys tried are /about, /about.html, /about/index.html, then /index.html; only
  // the first miss is logged.
  if (!content) {
    err << "asset " << candidate << " not found; falling back to " << candidate << ".html" << std::endl;
    content = table.get("/" + candidate + ".html");
  }
  if (!content) content = table.get("/" + candidate + "/index.html");
  if (!content) content = table.get("/index.html");
  // 7.
  if (!content) return {std::nullopt, "asset not found: " + candidate};

  // 9. The content type, named by the candidate, not by the fallback found.
  std::string type;
  // SVG is never sniffed, so one starting with "<?xml" still gets image/svg+xml rather than
  // text/xml.
  if (candidate.ends_with(".svg")) {
    type = content_type_by_extension(candidate);
  } else {
    std::optional<std::string> sniffed = sniff_content_type(*content);
    // Without a sniffed type the candidate's extension decides: a request for "about" served from
    // /about.html gets text/html, as does any unknown extension.
    type = sniffed && *sniffed != "text/plain" ? *sniffed : content_type_by_extension(candidate);
  }
  AssetResponse response{std::move(*content), std::move(type), {}};
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
  return {std::move(response), {}};
}

}  // namespace vorlane
