// The bridge's messages and the script that delivers them to the page.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "shell/bridge_messages.h"
#include "support/json_samples.h"
#include "text/utf8.h"

namespace vorlane {
namespace {

// Encodes one code point in one to four bytes chosen by its range. For example, 0xE9 becomes
// 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) = 0xA9.
void append_utf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Reads back the template literal of a delivery script as the page would.
std::string delivered_text(const std::string& script) {
  // The script must be exactly the delivery call with one template literal and a closing line,
  // with nothing before or after.
  const std::string open = "__vorlaneDeliver(`", close = "`);\n";
  EXPECT_EQ(script.substr(0, open.size()), open);
  EXPECT_EQ(script.substr(script.size() - close.size()), close);
  const std::string body = script.substr(open.size(), script.size() - open.size() - close.size());
  std::string text;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // Inside the literal there must be no backtick, no ${ and no byte outside printable ASCII.
    // Otherwise the literal could end early or interpolate, so all other text must arrive as
    // escapes.
    EXPECT_NE(c, '`');
    EXPECT_FALSE(c == '$' && i + 1 < body.size() && body[i + 1] == '{');
    EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80) << static_cast<int>(c);
    if (c != '\\') {
      text += c;
    } else if (body[++i] == 'u') {
      unsigned code = static_cast<unsigned>(std::stoi(body.substr(i + 1, 4), nullptr, 16));
      i += 4;
      if (code >= 0xD800 && code < 0xDC00 && body.compare(i + 1, 2, "\\u") == 0) {
        code = 0x10000 + ((code - 0xD800) << 10) +
               (static_cast<unsigned>(std::stoi(body.substr(i + 3, 4), nullptr, 16)) - 0xDC00);
        i += 6;
      }
      append_utf8(text, code);
    } else {
      text += body[i];
    }
  }
  return text;
}

TEST(DeliveryScript, CarriesTheMessageTextUnchanged) {
  // A fixed seed makes any failing message reproducible.
  std::mt19937 rng(13);
  for (int i = 0; i < 5000; ++i) {
    std::string message = random_text(rng);
    // Texts that are not valid UTF-8 take the replaced form, which is tested separately below.
    if (!is_valid_utf8(message)) continue;
    std::string script;
    append_delivery(script, message);
    ASSERT_EQ(delivered_text(script), message) << testing::PrintToString(message);
    // The same text in pieces cut between characters.
    std::size_t cut = std::uniform_int_distribution<std::size_t>(0, message.size())(rng);
    while (cut < message.size() && (static_cast<unsigned char>(message[cut]) & 0xC0) == 0x80) ++cut;
    // When the last byte is ASCII it becomes the third piece on its own; otherwise the third piece
    // is empty. However the text is split, the pieces must give the same script as the whole text.
    const bool ascii_last = cut < message.size() && static_cast<unsigned char>(message.back()) < 0x80;
    const std::string_view tail = ascii_last ? std::string_view(message).substr(message.size() - 1) : "";
    const MessageText pieces{message.substr(0, cut), message.substr(cut, message.size() - cut - tail.size()), tail};
    std::string from_pieces;
    append_delivery(from_pieces, pieces);
    ASSERT_EQ(from_pieces, script) << testing::PrintToString(message) << " cut at " << cut;
  }
}

// Text that is not UTF-8 is delivered as a double-quoted string with the bad byte replaced, not as
// a template literal.
TEST(DeliveryScript, GivesNonUtf8TextsAsAReplacedString) {
  std::string script;
  append_delivery(script, "a\xFF");
  EXPECT_EQ(script, "__vorlaneDeliver(\"a\xEF\xBF\xBD\");\n");
}

TEST(ReplyMessage, TextValueGivesTheSameMessageAndScriptAsADocument) {
  // The body holds a backtick, ${ and double quotes, so the escaping in both paths is exercised.
  const Json value = {{"status", 200}, {"headers", Json::object()}, {"body", "caf\xC3\xA9 `${x}` \"x\""}};
  const MessageText pieces = reply_message("id \"1\"", JsonText{dumped(value)});
  const MessageText whole = reply_message("id \"1\"", true, value);
  EXPECT_EQ(pieces.joined(), whole.joined());
  std::string from_pieces = "before;", from_whole = "before;";
  append_delivery(from_pieces, pieces);
  append_delivery(from_whole, whole.joined());
  EXPECT_EQ(from_pieces, from_whole);
  // A value that is not UTF-8 is replaced as in a text of one piece.
  const MessageText bad = reply_message("2", JsonText{"\"a\xFF\""});
  std::string bad_script;
  append_delivery(bad_script, bad);
  std::string expected;
  append_delivery(expected, std::string_view(bad.joined()));
  EXPECT_EQ(bad_script, expected);
  EXPECT_EQ(bad_script.rfind("__vorlaneDeliver(\"", 0), 0u);
}

}  // namespace
}  // namespace vorlane
