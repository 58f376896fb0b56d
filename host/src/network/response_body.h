// Turning a response body into the JSON value that the page asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "text/json_text.h"

namespace vorlane {

// One JSON object with only white space around it, nested at most 127 levels;
// a repeated name keeps its last value. On failure, `error` holds the reader's
// message ending with its line and column.
std::optional<nlohmann::json> parse_json_object(std::string_view body, std::string& error);

// The same reading, as the object's JSON text in the host's form, after
// `before`. Most bodies take a fast reader; whatever it does not take goes
// through parse_json_object, which also gives every failure text. The text
// may be written into the memory of `body`. Unlike parse_json_object, it
// takes lone surrogate escapes ("\ud800"), which UTF-8 cannot hold: the
// text has them as the same escapes.
std::optional<JsonText> json_object_text(std::string body, std::string& error, std::string_view before = {});

// The fast reader alone, its text after `before`: nothing when it does not
// take the body, which then may or may not be a valid object and is left as
// it was. When it takes it, `body` is used up.
std::optional<JsonText> fast_json_object_text(std::string& body, std::string_view before = {});

// The fast reader's way for a large body, alone: its largest array read in
// runs of items side by side. Nothing when it does not take the body, which
// is then left as it was; when it takes it, `body` is used up.
std::optional<JsonText> parted_json_object_text(std::string& body, std::string_view before = {});

// The body's bytes as an array of numbers 0 to 255, after `before`.
JsonText body_bytes(std::string_view body, std::string_view before = {});

}  // namespace vorlane
