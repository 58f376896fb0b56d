// The direct JSON writers must give what building a document with
// nlohmann::json and dumping it gives, byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "network/response_body.h"
#include "support/json_samples.h"
#include "text/json_text.h"

namespace vorlane {
namespace {

using Json = nlohmann::json;
using namespace std::string_literals;

// Writes one string through JsonWriter and takes the text, so the writer path can be checked
// beside json_string_text on the same input.
std::string written_string(std::string_view text) {
  JsonWriter out;
  out.string(text);
  return out.take();
}

std::string written_number(double value) {
  JsonWriter out;
  out.number(value);
  return out.take();
}

// ASSERT stops at the first mismatch among the 20000 random texts, and PrintToString shows any
// unprintable bytes of the failing text.
TEST(JsonWriter, WritesStringsAsDumpDoes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    const std::string text = random_text(rng);
    ASSERT_EQ(written_string(text), dumped(Json(text))) << testing::PrintToString(text);
    ASSERT_EQ(json_string_text(text).text, dumped(Json(text))) << testing::PrintToString(text);
  }
  // Sizes run from empty to 100000, with several on either side of 16 and 32. A quote every seven
  // bytes lands at offsets 0, 7 and 14 in a 16-byte text, so quotes fall at many offsets.
  for (const std::size_t size : {0u, 15u, 16u, 31u, 32u, 33u, 64u, 1000u, 100000u}) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; i += 7) text[i] = '"';
    EXPECT_EQ(written_string(text), dumped(Json(text))) << size;
    // Every byte escaped: the most the escapes can add.
    const std::string controls(size, '\x01');
    EXPECT_EQ(json_string_text(text).text, dumped(Json(text))) << size;
    EXPECT_EQ(json_string_text(controls).text, dumped(Json(controls))) << size;
    // After the beginning of a reply, in the same memory.
    EXPECT_EQ(json_string_text(text, "{\"body\":").text, "{\"body\":" + dumped(Json(text))) << size;
    EXPECT_EQ(json_string_text(controls, "{\"body\":").text, "{\"body\":" + dumped(Json(controls))) << size;
  }
}

// Each piece is 18 bytes with four quotes and one backslash, so it dumps to 23 bytes. 5000 pieces
// grow from 90000 to 115002 bytes with the outer quotes, well within the reserved capacity.
TEST(JsonWriter, WritesALongStringInItsOwnMemoryWhenItHasTheRoom) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "{\"name\":\"caf\xC3\xA9\\n\"}";
  const std::string expected = dumped(Json(text));
  std::string body = text;
  body.reserve(body.size() * 2 + 8192);
  // The address is taken after reserve, since reserve may move the buffer.
  const char* const memory = body.data();
  const JsonText written = json_string_text(std::move(body));
  EXPECT_EQ(written.text, expected);
  // An equal address shows the escaped text was written within the moved string's buffer, without
  // a new allocation.
  EXPECT_EQ(written.text.data(), memory);
}

TEST(JsonWriter, WritesNumbersAsDumpDoes) {
  std::mt19937_64 rng(11);
  std::vector<double> values = {0.0,
                                -0.0,
                                1.0,
                                -1.0,
                                0.5,
                                1234.25,
                                3.0,
                                1e15,
                                1e15 - 1,
                                999999999999999.0,
                                123456789012345.6,
                                1e16,
                                1e-4,
                                1e-5,
                                0.1,
                                0.3,
                                2.5e-7,
                                1e100,
                                -1e-300,
                                5e-324,
                                1.7976931348623157e308,
                                0.000123,
                                100.0,
                                1e21,
                                12345678.875,
                                0.0625,
                                1.0 / 3};
  for (int i = 0; i < 100000; ++i) {
    // Any finite bit pattern, short binary fractions and short decimals.
    const double bits = std::bit_cast<double>(rng());
    if (std::isfinite(bits)) values.push_back(bits);
    // n lies in [-1e18, 1e18), and ldexp divides it by 2 to the power 0 to 69, giving exact binary
    // fractions with many digits.
    const auto n =
        static_cast<double>(static_cast<std::int64_t>(rng() % 2'000'000'000'000'000) - 1'000'000'000'000'000);
    values.push_back(std::ldexp(n, -static_cast<int>(rng() % 70)));
    // An integer below 1e8 divided by a power of ten from 10^0 to 10^11, e.g. 12345 / 10^3 =
    // 12.345.
    values.push_back(static_cast<double>(static_cast<std::int64_t>(rng() % 100000000)) / std::pow(10.0, rng() % 12));
  }
  for (const double value : values) ASSERT_EQ(written_number(value), dumped(Json(value))) << value;
}

TEST(JsonWriter, WritesByteArraysAsDumpDoes) {
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  std::vector<std::string> bodies = {""s, "\0\x7F\xFF"s, bytes};
  // Large bodies are written in slices of 128 KiB: sizes around their
  // edges, with bytes of one, two and three digits everywhere.
  std::mt19937 rng(13);
  // 256 << 10 is 262144, two 128 KiB slices; (5 << 17) + 17 is five slices plus 17 bytes.
  for (const std::size_t size : {(256u << 10) - 1, 256u << 10, (256u << 10) + 1, (5u << 17) + 17}) {
    std::string body(size, '\0');
    for (char& c : body) c = static_cast<char>(rng());
    bodies.push_back(std::move(body));
  }
  // All 0xFF write as "255," (four bytes per byte) and all 0x07 as "7," (two), the two extremes of
  // output length.
  bodies.push_back(std::string(300000, '\xFF'));
  bodies.push_back(std::string(300000, '\x07'));
  for (const std::string& body : bodies) {
    Json array = Json::array();
    // Casting to unsigned char makes bytes above 0x7F push 128 to 255, not negative numbers.
    for (const char c : body) array.push_back(static_cast<unsigned char>(c));
    EXPECT_EQ(body_bytes(body).text, dumped(array)) << body.size();
    EXPECT_EQ(body_bytes(body, "{\"body\":").text, "{\"body\":" + dumped(array)) << body.size();
  }
}

}  // namespace
}  // namespace vorlane
