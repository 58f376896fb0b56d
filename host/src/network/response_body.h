// Turning a response body into the JSON value that the page asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vorlane {

// One JSON object with only white space around it, nested at most 127 levels;
// a repeated name keeps its last value. On failure, `error` holds the reader's
// message ending with its line and column.
std::optional<nlohmann::json> parse_json_object(std::string_view body, std::string& error);

// The body's bytes as numbers 0 to 255.
nlohmann::json body_bytes(std::string_view body);

}  // namespace vorlane
