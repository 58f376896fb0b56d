/*
 * Exercises answer_asset_request over a fixture table of Brotli-compressed entries. A URL under
 * the app origin becomes a path, and each candidate lookup decompresses its stream. A miss falls
 * back through further keys and ends at the index page, writing one line to the error stream once
 * fallbacks start. The case table pins the body and content type each URL gets, including when a
 * fallback answers. Every response carries a single Access-Control-Allow-Origin header naming the
 * origin. Further tests cover the decompressor, lossy percent decoding and the extension-to-type
 * table.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "main/assets.h"
#include "url/url.h"

namespace vorlane {
namespace {

// Requests must match this origin to reach a named asset; a URL on another origin maps to the
// empty path and gets the index page. It is also the value expected in each response's one header.
constexpr std::string_view kOrigin = "vorlane://app";
const std::string kHtml = "<!doctype html>\n<html lang=\"zh-CN\"><body><div id=\"root\"></div></body></html>";
const std::string kScript = "console.log('bundle');";
const std::string kStyle = "body{margin:0}";
// The length is given explicitly because the bytes contain NULs, at which the one-argument
// constructor would stop; 16 is the full length of the literal.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Compresses at quality 11 with window 22 in generic mode. EXPECT_TRUE is used rather than
// ASSERT_TRUE because an ASSERT macro cannot return from a function that returns a value.
std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
  std::size_t size = out.size();
  // size goes in as the buffer's capacity, which is the library's worst-case bound plus 64 bytes
  // of slack. It comes back as the number of bytes written, which the resize then keeps.
  EXPECT_TRUE(BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// A table like the real one, plus entries that exercise the fallbacks.
class AssetRequest : public ::testing::Test {
 protected:
  // The path and the stream are stored in parallel vectors that own the data the table entries
  // point into.
  void add(std::string path, const std::vector<std::uint8_t>& stream) {
    paths_.push_back(std::move(path));
    streams_.push_back(stream);
  }
  void SetUp() override {
    add("/index.html", brotli(kHtml));
    add("/assets/index-Qi2vqKRU.js", brotli(kScript));
    add("/assets/index-_o-q0XCK.css", brotli(kStyle));
    add("/assets/128x128-CjvdfJ4M.png", brotli(kPng));
    add("/notes.txt", brotli("just words"));
    add("/picture.svg", brotli("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    add("/docs/index.html", brotli("<p>docs</p>"));
    add("/guide.html", brotli("guide page"));
    add("/data.json.html", brotli("{\"a\":1}"));
    // Cutting the stream in half leaves it undecodable, so /broken.js counts as missing. The four
    // 0xFF bytes make its .html fallback fail as well.
    auto corrupt = brotli(kScript);
    corrupt.resize(corrupt.size() / 2);
    add("/broken.js", corrupt);
    add("/broken.js.html", {0xFF, 0xFF, 0xFF, 0xFF});
    // Entries take data() pointers into streams_, so they are built in one pass after every add,
    // once the vectors have stopped growing.
    for (std::size_t i = 0; i < paths_.size(); ++i) {
      entries_.push_back({paths_[i], streams_[i].data(), streams_[i].size()});
    }
  }

  // The error stream is cleared first so stderr_text reflects only this request. A fresh
  // AssetTable is built over entries_ on each call, so a test that edits entries_ is seen by its
  // next answer.
  AssetResult answer(const std::string& url) {
    err_.str("");
    return answer_asset_request(AssetTable(entries_), url, kOrigin, err_);
  }

  std::string stderr_text() const { return err_.str(); }

  std::vector<std::string> paths_;
  std::vector<std::vector<std::uint8_t>> streams_;
  std::vector<EmbeddedAsset> entries_;
  std::ostringstream err_;
};

TEST_F(AssetRequest, ServesTheRightKeyAndType) {
  struct Case {
    std::string url;
    std::string body;
    std::string type;
    bool stderr_line;
  };
  const Case cases[] = {
      {"vorlane://app", kHtml, "text/html", false},
      {"vorlane://app/", kHtml, "text/html", false},
      {"vorlane://app/index.html?x=1#top", kHtml, "text/html", false},
      {"vorlane://app/index.html#frag?not-a-query", kHtml, "text/html", false},
      {"vorlane://app/assets/index-Qi2vqKRU.js", kScript, "text/javascript", false},
      {"vorlane://app/assets/index%2DQi2vqKRU.js", kScript, "text/javascript", false},
      {"vorlane://app/assets/index-_o-q0XCK.css", kStyle, "text/css", false},
      {"vorlane://app/assets/128x128-CjvdfJ4M.png", kPng, "image/png", false},
      // Plain text is not trusted from sniffing: the extension decides.
      {"vorlane://app/notes.txt", "just words", "text/plain", false},
      {"vorlane://app/picture.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml", false},
      // No asset: the index page, typed by the candidate's extension rule.
      {"vorlane://app/settings", kHtml, "text/html", true},
      {"vorlane://app/assets/", kHtml, "text/html", true},
      {"vorlane://app/docs", "<p>docs</p>", "text/html", true},
      {"vorlane://app/guide", "guide page", "text/html", true},
      // Another origin yields the empty path.
      {"https://example.com/assets/index-Qi2vqKRU.js", kHtml, "text/html", false},
      // The type follows the candidate even when a fallback answers.
      {"vorlane://app/missing.css", kHtml, "text/html", true},
      {"vorlane://app/data.json", "{\"a\":1}", "application/json", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    AssetResult result = answer(c.url);
    // ASSERT ends the whole test on the first URL that gets no response, printing the error text
    // the result carries.
    ASSERT_TRUE(result.response.has_value()) << result.error;
    if (!c.body.empty()) {
      EXPECT_EQ(std::string(result.response->content.begin(), result.response->content.end()), c.body);
    }
    EXPECT_EQ(result.response->content_type, c.type);
    // A line is expected exactly when a fallback had to answer. The root URL and another origin
    // reach the index page without one.
    EXPECT_EQ(!stderr_text().empty(), c.stderr_line) << stderr_text();
    ASSERT_EQ(result.response->headers.size(), 1u);
    EXPECT_EQ(result.response->headers[0].first, "Access-Control-Allow-Origin");
    EXPECT_EQ(result.response->headers[0].second, kOrigin);
  }
}

// The single line names both the requested path and the first fallback candidate, settings.html.
TEST_F(AssetRequest, WritesExactlyOneLineWhenTheFallbacksStart) {
  answer("vorlane://app/settings");
  const std::string text = stderr_text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_NE(text.find("settings"), std::string::npos);
  EXPECT_NE(text.find("settings.html"), std::string::npos);
}

TEST_F(AssetRequest, CorruptStreamsCountAsMissing) {
  // /broken.js and /broken.js.html are both corrupt: the index page answers.
  AssetResult result = answer("vorlane://app/broken.js");
  ASSERT_TRUE(result.response.has_value());
  EXPECT_EQ(std::string(result.response->content.begin(), result.response->content.end()), kHtml);
  EXPECT_EQ(result.response->content_type, "text/html");
  // A stream that fails to decode makes get return no value rather than partial data.
  EXPECT_FALSE(AssetTable(entries_).get("/broken.js").has_value());
}

TEST_F(AssetRequest, FailsWhenAllFourLookupsFail) {
  // The first entry is /index.html because SetUp adds it first, so erasing it removes the final
  // fallback.
  entries_.erase(entries_.begin());  // no /index.html
  AssetResult result = answer("vorlane://app/nothing/here/");
  EXPECT_FALSE(result.response.has_value());
  // The error names the path without its leading or trailing slash. For the root URL it names the
  // index candidate instead.
  EXPECT_EQ(result.error, "asset not found: nothing/here");
  result = answer("vorlane://app/");
  EXPECT_EQ(result.error, "asset not found: index.html");
}

TEST(AssetDecoding, DecompressesLargeStreamsAcrossManySteps) {
  std::string big;
  // The multiplier spreads the letters so the text is not one repeated byte; for example, i = 1
  // gives 7919 % 26 = 15, so the letter is 'p'.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>('a' + (i * 7919) % 26);
  const std::vector<std::uint8_t> stream = brotli(big);
  const auto out = brotli_decompress(stream);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(std::string(out->begin(), out->end()), big);
  std::vector<std::uint8_t> trailing = stream;
  // A complete stream followed by one extra byte is refused, and so is an empty input.
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing).has_value());
  EXPECT_FALSE(brotli_decompress({}).has_value());
}

// Valid escaped UTF-8 is kept. An invalid byte or a truncated sequence becomes one U+FFFD, so the
// cut three-byte prefix yields a single replacement. Malformed escapes such as %zz or a lone %4
// pass through unchanged.
TEST(AssetDecoding, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(url::percent_decode_lossy("/a%20b"), "/a b");
  EXPECT_EQ(url::percent_decode_lossy("/%E4%B8%AD"), "/\xE4\xB8\xAD");
  EXPECT_EQ(url::percent_decode_lossy("/%FF"), "/\xEF\xBF\xBD");
  EXPECT_EQ(url::percent_decode_lossy("/%E4%B8"), "/\xEF\xBF\xBD");
  EXPECT_EQ(url::percent_decode_lossy("/%zz%4"), "/%zz%4");
}

TEST(AssetTypes, ExtensionTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.less", "text/css"},
      {"a.styl", "text/css"},
      {"a.jsonld", "application/ld+json"},
      {"a.csv", "text/csv"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.mp4", "video/mp4"},
      {"a.rtf", "application/rtf"},
      {"a.bin", "application/octet-stream"},
      {"a.png", "text/html"},
      {"README", "text/html"},
      {"a.tar.gz", "text/html"},
      {"js", "text/javascript"},
  };
  // Unknown extensions and names without a dot get text/html, and only the last dot counts, so
  // a.tar.gz is unknown. A bare name like js is read as its own extension. Here png maps to
  // text/html, even though the PNG asset above is served as image/png.
  for (const auto& [name, type] : cases) EXPECT_EQ(content_type_by_extension(name), type) << name;
}

}  // namespace
}  // namespace vorlane
