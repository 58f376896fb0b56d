/*
 * Checks each argument's JSON type before converting it, so the conversion itself never throws;
 * every failure is an ArgumentError whose text comes from the caller's wording. Required readers
 * go through required, which throws for an absent key, and optional readers go through optional,
 * which treats a null like an absent key.
 */
#include "call/call_arguments.h"

namespace vorlane {

const Json& ArgumentReader::required(const char* key) const {
  // An args value that is not an object counts as having no keys, so every required key is
  // reported missing.
  const auto it = args_.is_object() ? args_.find(key) : args_.end();
  if (!args_.is_object() || it == args_.end()) throw ArgumentError(wording_.missing(key));
  return *it;
}

const Json* ArgumentReader::optional(const char* key) const {
  if (!args_.is_object()) return nullptr;
  const auto it = args_.find(key);
  // A present null is reported as absent, so optional_text and optional_boolean give nothing or
  // the fallback for it.
  return it == args_.end() || it->is_null() ? nullptr : &*it;
}

void ArgumentReader::wrong_type(const char* key, const Json& found, const char* expected) const {
  throw ArgumentError(wording_.wrong_type(key, found, expected));
}

std::string ArgumentReader::text(const char* key) const {
  const Json& value = required(key);
  if (!value.is_string()) wrong_type(key, value, "a string");
  return value.get<std::string>();
}

bool ArgumentReader::boolean(const char* key) const {
  const Json& value = required(key);
  if (!value.is_boolean()) wrong_type(key, value, "a boolean");
  return value.get<bool>();
}

std::int64_t ArgumentReader::integer(const char* key) const {
  const Json& value = required(key);
  if (!value.is_number_integer()) wrong_type(key, value, "an integer");
  // An unsigned value above INT64_MAX, such as 9223372036854775808, is an integer to JSON but does
  // not fit the result, so it is reported as the wrong type.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    wrong_type(key, value, "an integer");
  }
  return value.get<std::int64_t>();
}

std::vector<std::string> ArgumentReader::text_list(const char* key) const {
  const Json& value = required(key);
  if (!value.is_array()) wrong_type(key, value, "an array of strings");
  std::vector<std::string> list;
  for (const Json& item : value) {
    // One non-string item fails the whole list, and the error shows the type of that item, not of
    // the array.
    if (!item.is_string()) wrong_type(key, item, "an array of strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::map<std::string, std::string> ArgumentReader::text_map(const char* key) const {
  const Json& value = required(key);
  if (!value.is_object()) wrong_type(key, value, "a map");
  std::map<std::string, std::string> map;
  for (const auto& [name, item] : value.items()) {
    if (!item.is_string()) wrong_type(key, item, "a string");
    map[name] = item.get<std::string>();
  }
  return map;
}

std::optional<std::string> ArgumentReader::optional_text(const char* key) const {
  const Json* value = optional(key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) wrong_type(key, *value, "a string");
  return value->get<std::string>();
}

bool ArgumentReader::optional_boolean(const char* key, bool fallback) const {
  const Json* value = optional(key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) wrong_type(key, *value, "a boolean");
  return value->get<bool>();
}

}  // namespace vorlane
