// Reading the arguments object of a call from the page, for the network
// commands and the host services alike: each key's value with its JSON type
// checked. The first missing or mistyped key throws an ArgumentError whose
// text the caller's wording gives.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "call/page_channel.h"

namespace vorlane {

class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The texts of a caller's argument failures.
class ArgumentWording {
 public:
  virtual ~ArgumentWording() = default;
  virtual std::string missing(const char* key) const = 0;
  // `expected` names the type wanted, as "a string".
  virtual std::string wrong_type(const char* key, const Json& found, const char* expected) const = 0;
};

class ArgumentReader {
 public:
  // Both are kept by reference for the reader's life.
  ArgumentReader(const Json& args, const ArgumentWording& wording) : args_(args), wording_(wording) {}

  // Required keys.
  std::string text(const char* key) const;
  bool boolean(const char* key) const;
  std::int64_t integer(const char* key) const;
  std::vector<std::string> text_list(const char* key) const;
  // An object whose values are all strings; a value of another type is
  // named as the wrong type of the key, expecting "a string".
  std::map<std::string, std::string> text_map(const char* key) const;

  // Optional keys: absent or null gives nothing (or the fallback); a value of
  // another type still throws.
  std::optional<std::string> optional_text(const char* key) const;
  bool optional_boolean(const char* key, bool fallback) const;

 private:
  const Json& required(const char* key) const;
  // Nothing for an absent or null key.
  const Json* optional(const char* key) const;
  [[noreturn]] void wrong_type(const char* key, const Json& found, const char* expected) const;

  const Json& args_;
  const ArgumentWording& wording_;
};

}  // namespace vorlane
