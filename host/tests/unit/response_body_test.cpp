// The fast JSON reader must give what building a document with
// nlohmann::json and dumping it gives, byte for byte; both readers give the
// expected verdict on each body.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "network/response_body.h"
#include "network/streamed_json.h"
#include "network/work_pool.h"
#include "support/json_samples.h"

namespace vorlane {
namespace {

using Json = nlohmann::json;
using namespace std::string_literals;

// Random JSON object texts: white space, every kind of value, repeated and
// unsorted names, escapes, numbers of every form.
class DocumentMaker {
 public:
  explicit DocumentMaker(std::uint32_t seed) : rng_(seed) {}

  std::string object(int depth = 1) {
    std::string text = "{" + space();
    const int members = static_cast<int>(rng_() % (depth > 4 ? 2 : 6));
    for (int i = 0; i < members; ++i) {
      if (i > 0) text += "," + space();
      text += name() + space() + ":" + space() + value(depth) + space();
    }
    return text + "}";
  }

 private:
  std::string space() {
    static const char* spaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
    return spaces[rng_() % std::size(spaces)];
  }

  std::string name() {
    static const char* names[] = {"\"a\"",
                                  "\"b\"",
                                  "\"id\"",
                                  "\"A\"",
                                  "\"\"",
                                  "\"a\\u0000\"",
                                  "\"\\u00e9\"",
                                  "\"\xC3\xA9\"",
                                  "\"\\\"q\"",
                                  "\"ab\"",
                                  "\"\\ud83d\\ude00\"",
                                  "\"z\""};
    return names[rng_() % std::size(names)];
  }

  std::string value(int depth) {
    static const char* atoms[] = {"0",
                                  "-0",
                                  "1",
                                  "-1",
                                  "42",
                                  "1.5",
                                  "-0.0",
                                  "1e2",
                                  "1E+2",
                                  "2.5e-3",
                                  "0.1",
                                  "1e400",
                                  "-1e400",
                                  "1e-400",
                                  "123456789012345678901234567890",
                                  "18446744073709551615",
                                  "18446744073709551616",
                                  "-9223372036854775808",
                                  "-9223372036854775809",
                                  "9007199254740993",
                                  "true",
                                  "false",
                                  "null",
                                  "\"\"",
                                  "\"text\"",
                                  "\"\\n\\t\\\\\\/\\b\\f\\r\"",
                                  "\"\\u0001\\u001f\"",
                                  "\"\\u00e9\\u20ac\"",
                                  "\"\\ud83d\\ude00\"",
                                  "\"\xE2\x82\xAC\"",
                                  "\"`${}$\""};
    const unsigned kind = rng_() % (depth >= 6 ? 1 : 4);
    if (kind == 1) return object(depth + 1);
    if (kind == 2) {
      std::string text = "[" + space();
      const int items = static_cast<int>(rng_() % 4);
      for (int i = 0; i < items; ++i) text += (i > 0 ? "," : "") + space() + value(depth + 1) + space();
      return text + "]";
    }
    return atoms[rng_() % std::size(atoms)];
  }

  std::mt19937 rng_;
};

// The code unit of the escape "\uXXXX" at `at`, if there is one.
std::optional<unsigned> escaped_unit(const std::string& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

// The reference reading, without the host's readers: the document built
// with nlohmann::json and dumped, or the failure text. nlohmann::json takes
// no lone surrogate escape, so each stands in as the private-use escape of
// the same length ("\ud800" as "\ue800"; no body here holds one of those)
// and is put back in the text and in the failure text.
std::string slow_reading(const std::string& body) {
  std::string marked = body;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    if (marked[i] != '\\') continue;
    const auto unit = escaped_unit(marked, i);
    if (!unit || *unit < 0xD800 || *unit > 0xDFFF) {
      ++i;  // the escaped character
      continue;
    }
    const auto next = escaped_unit(marked, i + 6);
    if (*unit < 0xDC00 && next && *next >= 0xDC00 && *next <= 0xDFFF) {
      i += 11;  // a pair
      continue;
    }
    marked[i + 2] = marked[i + 2] == 'D' ? 'E' : 'e';
    i += 5;
  }
  std::string error;
  const auto document = parse_json_object(marked, error);
  if (!document) {
    for (std::size_t at = 0; (at = error.find("\\u", at)) != std::string::npos; at += 2)
      if (const auto unit = escaped_unit(error, at); unit && *unit >= 0xE800 && *unit <= 0xEFFF)
        error[at + 2] = error[at + 2] == 'E' ? 'D' : 'd';
    return "failure: " + error;
  }
  const std::string dumped = document->dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string text;
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(dumped[k]); };
    // U+E800 to U+EFFF in UTF-8: EE A0 80 to EE BF BF.
    if (byte(i) == 0xEE && i + 2 < dumped.size() && byte(i + 1) >= 0xA0 && byte(i + 1) <= 0xBF) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", 0xD000u + ((byte(i + 1) & 0x3Fu) << 6) + (byte(i + 2) & 0x3Fu));
      text += escape;
      i += 2;
    } else {
      text += dumped[i];
    }
  }
  return text;
}

std::string reading(const std::string& body) {
  std::string error;
  const auto text = json_object_text(body, error);
  return text ? text->text : "failure: " + error;
}

// The same after the beginning of a reply, which is then taken off again.
std::string reading_after_a_beginning(const std::string& body) {
  static constexpr std::string_view before = "{\"body\":";
  std::string error;
  const auto text = json_object_text(body, error, before);
  if (!text) return "failure: " + error;
  if (!text->text.starts_with(before)) return "no beginning: " + text->text;
  return text->text.substr(before.size());
}

TEST(JsonReader, FastPathAgreesWithTheDocumentReader) {
  DocumentMaker maker(3);
  std::mt19937 rng(5);
  int fast = 0;
  for (int i = 0; i < 5000; ++i) {
    const std::string document = " " + maker.object() + "\n";
    std::string copy = document;
    if (const auto text = fast_json_object_text(copy)) {
      ++fast;
      ASSERT_EQ(text->text, slow_reading(document)) << document;
    }
    ASSERT_EQ(reading(document), slow_reading(document)) << document;
    // Broken in one byte: both refuse it, or both read it alike.
    std::string broken = document;
    static const char bytes[] = {'{', '}', '[', ']', ',', ':', '"', '\\', 'x', '\0', '\x01', '\xFF', ' ', '0'};
    broken[rng() % broken.size()] = bytes[rng() % std::size(bytes)];
    copy = broken;
    if (const auto text = fast_json_object_text(copy)) {
      ASSERT_EQ(text->text, slow_reading(broken)) << broken;
    }
    ASSERT_EQ(reading(broken), slow_reading(broken)) << broken;
    // No JSON text holds a raw NUL byte.
    if (broken.find('\0') != std::string::npos) ASSERT_EQ(reading(broken).rfind("failure: ", 0), 0u) << broken;
  }
  // The fast path takes most of them, or the comparison says little.
  EXPECT_GT(fast, 2500);
}

TEST(JsonReader, FastPathAgreesOnArraysOfObjectsAlike) {
  // The objects of an array mostly share their names and order; some here
  // repeat a name, leave one out or add one.
  static const char* layouts[] = {"{\"b\":1,\"a\":2,\"c\":[]}",        "{\"b\":3,\"a\":4,\"c\":{\"y\":1,\"x\":2}}",
                                  "{\"b\":1,\"b\":2,\"a\":3,\"c\":0}", "{\"b\":1,\"a\":2}",
                                  "{\"a\":1,\"b\":2,\"c\":3}",         "{}",
                                  "{\"b\":5,\"a\":6,\"c\":7,\"d\":8}", "{\"\\u0062\":1,\"a\":2,\"c\":3}"};
  std::mt19937 rng(17);
  for (int i = 0; i < 500; ++i) {
    std::string body = "{\"items\":[";
    const int count = static_cast<int>(rng() % 12);
    for (int k = 0; k < count; ++k) {
      if (k > 0) body += ",";
      body += layouts[rng() % (rng() % 2 == 0 ? 2 : std::size(layouts))];
    }
    body += "],\"z\":1,\"a\":0}";
    std::string copy = body;
    const auto text = fast_json_object_text(copy);
    ASSERT_TRUE(text.has_value()) << body;
    ASSERT_EQ(text->text, slow_reading(body)) << body;
  }
}

// The verdict on each body: the object's text, or the failure text. Each
// reader gives it, the fast one only where it takes the body at all.
TEST(JsonReader, BothReadersGiveTheVerdictOfEachBody) {
  // Objects and arrays by turns, the innermost empty or not.
  const auto nested = [](int levels, bool empty, bool arrays) {
    std::string text;
    for (int i = 0; i < levels - 1; ++i) text += arrays && i % 2 == 1 ? "[" : "{\"k\":";
    text += empty ? (arrays ? "[]" : "{}") : "{\"k\":1}";
    for (int i = levels - 2; i >= 0; --i) text += arrays && i % 2 == 1 ? "]" : "}";
    return text;
  };
  std::vector<std::pair<std::string, std::string>> cases = {
      {" \r\n{\"b\":1,\"a\":2}\t\n"s, "{\"a\":2,\"b\":1}"},
      {"{\"a\":1,\"a\":2}"s, "{\"a\":2}"},
      {"{\"a\\u0000\":\"x\\u0000\"}"s, "{\"a\\u0000\":\"x\\u0000\"}"},
      {"\xEF\xBB\xBF{}"s, "failure: expected a JSON object at line 1 column 1"},
      {"{} x"s,
       "failure: syntax error while parsing value - invalid literal; last read: '{} x'; expected end of input at line 1 column 4"},
      {"{}{}"s, "failure: syntax error while parsing value - unexpected '{'; expected end of input at line 1 column 3"},
      {"[]"s, "failure: expected a JSON object at line 1 column 1"},
      {""s, "failure: unexpected end of input; expected a JSON object at line 1 column 1"},
      {"{\"a\":\"\\ud800\"}"s, "{\"a\":\"\\ud800\"}"},
      {"{\"a\":\"\x01\"}"s,
       "failure: syntax error while parsing value - invalid string: control character U+0001 (SOH) must be escaped to "
       "\\u0001; last read: '\"<U+0001>' at line 1 column 7"},
      // A NUL byte is no white space and no end of the text.
      {"{\"a\":1}\0"s, "failure: invalid character U+0000 (NUL) at line 1 column 8"},
      {"{\"a\":1}\0garbage"s, "failure: invalid character U+0000 (NUL) at line 1 column 8"},
      {"{\"a\":1}\n\0 "s, "failure: invalid character U+0000 (NUL) at line 2 column 1"},
      {"{\"a\":\0 1}"s, "failure: invalid character U+0000 (NUL) at line 1 column 6"},
      {"{\"a\":\"x\0y\"}"s, "failure: invalid character U+0000 (NUL) at line 1 column 8"},
      {"{\"a\":1\0}"s, "failure: invalid character U+0000 (NUL) at line 1 column 7"},
      {" \0{}"s, "failure: expected a JSON object at line 1 column 2"},
      // A failure before the NUL byte is the body's own.
      {"{\"a\":x}\0"s,
       "failure: syntax error while parsing value - invalid literal; last read: '\"a\":x' at line 1 column 6"},
  };
  for (const int levels : {126, 127, 128, 129})
    for (const bool empty : {false, true})
      for (const bool arrays : {false, true}) {
        const std::string body = nested(levels, empty, arrays);
        // Past the limit, the failure points at the container that opens level 128.
        std::size_t at = 0;
        for (int opened = 0; opened < 128 && at < body.size(); ++at)
          if (body[at] == '{' || body[at] == '[') ++opened;
        cases.push_back(
            {body, levels <= 127 ? body : "failure: recursion limit exceeded at line 1 column " + std::to_string(at)});
      }
  for (const auto& [body, verdict] : cases) {
    const std::string shown = testing::PrintToString(body.substr(0, 60));
    EXPECT_EQ(reading(body), verdict) << shown;
    EXPECT_EQ(reading_after_a_beginning(body), verdict) << shown;
    EXPECT_EQ(slow_reading(body), verdict) << shown;
    std::string copy = body;
    if (const auto fast = fast_json_object_text(copy)) {
      EXPECT_EQ(fast->text, verdict) << shown;
    }
  }
  // The deepest nesting allowed is read the fast way.
  for (const bool arrays : {false, true}) {
    std::string deepest = nested(127, true, arrays);
    EXPECT_TRUE(fast_json_object_text(deepest).has_value());
  }
}

// A lone surrogate escape is valid JSON, and the page's JSON.parse takes it:
// the text given has the same escape where UTF-8 cannot hold it, so that
// JSON.parse of it gives what JSON.parse of the body gives. Every other
// verdict stays.
TEST(JsonReader, LoneSurrogateEscapesComeBackAsTheSameEscapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":"\ud800"})", R"({"a":"\ud800"})"},
      {R"({"a":"\udc00"})", R"({"a":"\udc00"})"},
      // A pair the wrong way round is two lone ones.
      {R"({"a":"\udc00\ud800"})", R"({"a":"\udc00\ud800"})"},
      // A text cut in the middle of an emoji.
      {R"({"text":"cut \ud83d"})", R"({"text":"cut \ud83d"})"},
      {R"({"a":"\uD800\u0041"})", R"({"a":"\ud800A"})"},
      {R"({"a":"\ud800\ud83d\ude00"})", "{\"a\":\"\\ud800\xF0\x9F\x98\x80\"}"},
      {R"({"a":"\ud83d\ude00"})", "{\"a\":\"\xF0\x9F\x98\x80\"}"},
      {R"({"\ud800":[{"x":"\udfff","y":"\ud800\udbff"}]})", R"({"\ud800":[{"x":"\udfff","y":"\ud800\udbff"}]})"},
      // The body holds the first code points that could stand in for one.
      {R"({"a":"\udb80\udc00","b":"\ud800","c":")"
       "\xF3\xB0\x80\x81\"}",
       "{\"a\":\"\xF3\xB0\x80\x80\",\"b\":\"\\ud800\",\"c\":\"\xF3\xB0\x80\x81\"}"},
      // An escaped backslash before the letters.
      {R"({"a":"\\ud800","b":"\\\ud800"})", R"({"a":"\\ud800","b":"\\\ud800"})"},
      // Still refused, the positions those of the body.
      {R"({"a":"\ud800",})",
       "failure: syntax error while parsing object key - unexpected '}'; expected string literal at line 1 column 15"},
      {R"({"a":"\ud800"} x)",
       "failure: syntax error while parsing value - invalid literal; last read: '\"\\ud800\"} x'; expected end of input "
       "at line 1 column 16"},
      {R"({"\ud800":"\udc00" "b":1})",
       "failure: syntax error while parsing object - unexpected string literal; expected '}' at line 1 column 22"},
      // Outside a string: refused, whatever the reader's words.
      {R"({\ud800:1})", "failure"},
      {R"(["\ud800"])", "failure: expected a JSON object at line 1 column 1"},
      {R"("\ud800")", "failure: expected a JSON object at line 1 column 1"},
      {R"({"a":"\ud80"})",
       "failure: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits; last read: "
       "'\"\\ud80\"' at line 1 column 12"},
      {R"({"a":"\ud800\x"})",
       "failure: syntax error while parsing value - invalid string: forbidden character after backslash; last read: "
       "'\"\\ud800\\x' at line 1 column 14"},
      {R"({"a":"\uZZZZ\ud800"})",
       "failure: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits; last read: "
       "'\"\\uZ' at line 1 column 9"},
      // UTF-8 cannot hold a surrogate.
      {"{\"a\":\"\xED\xA0\x80\"}",
       "failure: syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\xED\xA0' at "
       "line 1 column 8"},
  };
  for (const auto& [body, verdict] : cases) {
    const std::string shown = testing::PrintToString(body);
    const auto as_verdict = [&](const std::string& text) { return verdict == "failure" ? text.substr(0, 7) : text; };
    EXPECT_EQ(as_verdict(reading(body)), verdict) << shown;
    EXPECT_EQ(as_verdict(reading_after_a_beginning(body)), verdict) << shown;
    EXPECT_EQ(as_verdict(slow_reading(body)), verdict) << shown;
    std::string copy = body;
    if (const auto fast = fast_json_object_text(copy)) {
      EXPECT_EQ(fast->text, verdict) << shown;
    }
  }
}

// Past 256 kB, the largest array is read in runs of items side by side;
// what the reader gives must stay what reading it whole gives.
// Large bodies: the first nine have an array that is read in parts, the
// tenth has none that covers half of it; broken and deep ones follow.
std::vector<std::string> large_bodies() {
  // `count` items, each made by `item`, as an array's text.
  const auto array_of = [](int count, const std::function<std::string(int)>& item) {
    std::string text = "[";
    for (int i = 0; i < count; ++i) text += (i > 0 ? "," : "") + item(i);
    return text + "]";
  };
  const auto media = [](int i) {
    return "{\"id\":\"" + std::to_string(1'000'000'000 + i) + "\",\"text\":\"caf\\u00e9 \xE2\x82\xAC \\\"" +
           std::to_string(i) + "\\\"\\n\",\"views\":" + std::to_string(i * 37) + ",\"ratio\":" + std::to_string(i) +
           ".25,\"sensitive\":" + (i % 3 == 0 ? "true" : "false") + ",\"b\":null}";
  };
  // Layouts that change from item to item, names repeated and out of order.
  const auto mixed = [](int i) {
    switch (i % 5) {
      case 0: return "{\"b\":1,\"a\":[" + std::to_string(i) + ",-0.0,1e2],\"c\":{}}";
      case 1: return "{\"a\":1,\"a\":" + std::to_string(i) + ",\"\\u0062\":\"x\"}";
      case 2: return "[[],{},[{\"z\":[1,[2,[3]]]}],\"[\\\"{,]\"]"s;
      case 3: return "\"\\ud83d\\ude00 [,] {:}\""s;
      default: return "{ \"k\" : [ 1 , 2 ] ,\n\t\"j\" : 18446744073709551615 }"s;
    }
  };
  const std::string items = array_of(4000, media);
  const std::string deep_items = array_of(10000, mixed);
  std::vector<std::string> bodies = {
      "{\"items\":" + items + "}",
      " \n{\"z\":0,\"items\":" + deep_items + ",\"a\":[1,[2]]}\n ",
      // Arrays and brackets in strings before the one that is parted.
      "{\"s\":\"[[[\",\"t\":[[],[1,[2]]],\"u\":{\"v\":[]},\"items\":" + items + ",\"w\":[3]}",
      // Deep within objects and arrays, beside smaller ones.
      "{\"data\":{\"user\":{\"result\":{\"timeline\":{\"instructions\":[{\"type\":\"clear\"},{\"entries\":" + items +
          "}]}}}},\"errors\":[]}",
      // The name given twice: the last one read is kept.
      "{\"items\":" + items + ",\"items\":" + array_of(3000, mixed) + "}",
      "{\"items\":" + array_of(3000, mixed) + ",\"items\":" + items + "}",
      // A few large items, and many small ones.
      "{\"a\":" + array_of(3, [&](int) { return items; }) + "}",
      "{\"n\":" + array_of(100000, [](int i) { return std::to_string(i % 7 == 0 ? -i : i); }) + "}",
      "{\"e\":" + array_of(120000, [](int i) { return i % 2 == 0 ? "{}"s : "[]"s; }) + "}",
      // The array covers less than half of the body: read in one piece.
      "{\"a\":" + array_of(1500, media) + ",\"b\":" + array_of(1500, media) + ",\"c\":" + array_of(1500, media) + "}",
  };
  // Broken in one place: the slices must not let any of it through.
  const std::string good = bodies[0];
  const std::size_t middle = good.find("},{", good.size() / 2) + 1;
  for (const auto& [at, replacement] : std::vector<std::pair<std::size_t, std::string>>{
           {middle, ",,"},
           {middle, "]"},
           {middle, "\""},
           {middle, "\\"},
           {middle, "\x01"},
           {middle, "\xC3"},
           {good.size() - 2, ","},
           {good.size() - 2, ""},
           {good.size() - 1, "} x"},
           {10, "["},
           {good.size() / 3, "\0"s},
       }) {
    std::string broken = good;
    broken.replace(at, 1, replacement);
    bodies.push_back(std::move(broken));
  }
  // Nesting within one item up to the depth limit, and past it.
  for (const int levels : {120, 125, 126, 127}) {
    std::string deep = std::string(levels, '[') + "1" + std::string(levels, ']');
    std::string body = good;
    body.insert(middle + 1, deep + ",");
    bodies.push_back(std::move(body));
  }
  // Lone surrogate escapes in the items of the large array and beside it,
  // and the same broken after them.
  const std::string lone =
      "{\"\\ud800\":1,\"items\":" +
      array_of(4000,
               [&](int i) {
                 return i % 5 == 0 ? "{\"text\":\"cut \\ud83d\",\"name\":\"\\udc00\\ud800 " + std::to_string(i) + "\"}"
                                   : media(i);
               }) +
      "}";
  bodies.push_back(lone);
  std::string lone_broken = lone;
  lone_broken.replace(lone.find("},{", lone.size() / 2) + 1, 1, ",,");
  bodies.push_back(std::move(lone_broken));
  return bodies;
}

TEST(JsonReader, LargeBodiesReadInPartsAgreeWithTheDocumentReader) {
  const std::vector<std::string> bodies = large_bodies();
  for (const std::string& body : bodies) {
    const std::string shown = testing::PrintToString(body.substr(0, 80)) + " (" + std::to_string(body.size()) + ")";
    // Compared whole, but not shown whole: the texts are large.
    const std::string verdict = slow_reading(body);
    EXPECT_TRUE(reading(body) == verdict) << shown;
    EXPECT_TRUE(reading_after_a_beginning(body) == verdict) << shown;
    std::string copy = body;
    if (const auto parted = parted_json_object_text(copy)) {
      EXPECT_TRUE(parted->text == verdict) << shown;
    } else {
      EXPECT_TRUE(copy == body) << shown;
    }
  }
  // The one with lone surrogate escapes reads, its escapes kept.
  const std::string lone = reading(bodies[bodies.size() - 2]);
  EXPECT_TRUE(lone.starts_with("{\"items\":[{\"name\":\"\\udc00\\ud800 0\",\"text\":\"cut \\ud83d\"},"))
      << lone.substr(0, 80);
  EXPECT_TRUE(lone.ends_with("],\"\\ud800\":1}")) << lone.substr(lone.size() - 80);
  // The large arrays above are read in parts where there are cores for it.
  if (work_pool_width() > 1) {
    for (const std::size_t i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
      std::string copy = bodies[i];
      EXPECT_TRUE(parted_json_object_text(copy).has_value()) << i;
    }
    std::string copy = bodies[9];
    EXPECT_FALSE(parted_json_object_text(copy).has_value());
  }
}

// A body given to the streamed reader as a transfer gives it: in pieces of
// `piece` bytes (random sizes up to 3,000 when 0), in memory reserved for
// its announced length or not. Gives the verdict as reading() does, and
// whether the streamed reader took it.
std::pair<std::string, bool> streamed_reading(const std::string& body, std::size_t piece, bool announced) {
  static constexpr std::string_view before = "{\"body\":";
  StreamedJson streamed(announced ? std::optional(body.size()) : std::nullopt, announced);
  std::string got;
  if (announced) got.reserve(body.size() + 64);
  std::mt19937 rng(7);
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t n = std::min(body.size() - at, piece != 0 ? piece : 1 + rng() % 3000);
    streamed.before_append(got, n);
    got.append(body, at, n);
    streamed.feed(got);
    at += n;
  }
  if (auto text = streamed.finish(got, before)) {
    if (!text->text.starts_with(before)) return {"no beginning", true};
    return {text->text.substr(before.size()), true};
  }
  // Not taken: the body is left for the other readers.
  if (got != body) return {"body changed", false};
  return {reading(got), false};
}

TEST(JsonReader, LargeBodiesReadAsTheyArriveAgreeWithTheDocumentReader) {
  const std::vector<std::string> bodies = large_bodies();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    const std::string& body = bodies[i];
    const std::string verdict = slow_reading(body);
    for (const std::size_t piece : {std::size_t{0}, std::size_t{16384}, body.size()}) {
      for (const bool announced : {true, false}) {
        const std::string shown = testing::PrintToString(body.substr(0, 80)) + " (" + std::to_string(body.size()) +
                                  ") in pieces of " + std::to_string(piece) + (announced ? ", announced" : "");
        const auto [text, taken] = streamed_reading(body, piece, announced);
        EXPECT_TRUE(text == verdict) << shown;
        // The well-formed ones, each with an array that grows large, are
        // taken where there are cores for it.
        if (work_pool_width() > 1 && i < 10) {
          EXPECT_TRUE(taken) << shown;
        }
      }
    }
  }
  // A small body is left to the other readers.
  const auto [text, taken] = streamed_reading("{\"a\":[1,2,3]}", 0, true);
  EXPECT_EQ(text, "{\"a\":[1,2,3]}");
  EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace vorlane
