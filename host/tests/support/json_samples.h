// Texts and the reference form shared by the tests of the JSON writers and
// of the bridge's messages.
#pragma once

#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace vorlane {

// What nlohmann::json's dump() gives, the form the host writes.
inline std::string dumped(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Texts that mix plain runs with every kind of byte that is escaped or
// malformed, at lengths around the writer's block sizes.
inline std::string random_text(std::mt19937& rng) {
  static const std::string pieces[] = {"a",
                                       "plain text ",
                                       "\"",
                                       "\\",
                                       "\n",
                                       "\x01",
                                       "\x1F",
                                       "\x7F",
                                       "\xC3\xA9",
                                       "\xE2\x82\xAC",
                                       "\xF0\x9F\x98\x80",
                                       "\xFF",
                                       "\xC3",
                                       "\xED\xA0\x80",
                                       "\xE2\x82",
                                       "`$",
                                       "0123456789abcdef"};
  std::string text;
  const std::size_t count = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
  for (std::size_t i = 0; i < count; ++i) text += pieces[rng() % std::size(pieces)];
  return text;
}

}  // namespace vorlane
