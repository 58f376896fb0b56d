#include "network/response_body.h"

namespace vorlane {
namespace {

using Json = nlohmann::json;

constexpr int kMaxDepth = 127;

std::string position_text(std::string_view text, std::size_t position) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < position && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(position - line_start + 1);
}

// Where the first container past the depth limit opens.
std::size_t too_deep_position(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxDepth) return i;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return text.size();
}

// Builds the document like the library's own reader, refusing deep nesting.
class LimitedDomParser {
 public:
  explicit LimitedDomParser(Json& root) : dom_(root, false) {}

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
  bool string(std::string& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(std::string& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_position_ = position;
    message_ = e.what();
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& message() const { return message_; }
  std::size_t error_position() const { return error_position_; }

 private:
  bool enter() {
    if (++depth_ > kMaxDepth) {
      too_deep_ = true;
      return false;
    }
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  int depth_ = 0;
  bool too_deep_ = false;
  std::string message_;
  std::size_t error_position_ = 0;
};

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax
// error ..." becomes "syntax error ...".
std::string bare_message(const std::string& what) {
  const std::size_t column = what.find("column ");
  if (column != std::string::npos) {
    const std::size_t colon = what.find(": ", column);
    if (colon != std::string::npos) return what.substr(colon + 2);
  }
  const std::size_t bracket = what.find("] ");
  return bracket == std::string::npos ? what : what.substr(bracket + 2);
}

bool is_json_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<Json> parse_json_object(std::string_view body, std::string& error) {
  std::size_t first = 0;
  while (first < body.size() && is_json_white(body[first])) ++first;
  if (first == body.size()) {
    error = "unexpected end of input; expected a JSON object" + position_text(body, body.size());
    return std::nullopt;
  }
  if (body[first] != '{') {
    // Also a byte-order mark, which the library would skip.
    error = "expected a JSON object" + position_text(body, first);
    return std::nullopt;
  }
  Json root;
  LimitedDomParser sax(root);
  if (Json::sax_parse(body.begin(), body.end(), &sax, Json::input_format_t::json, true)) return root;
  if (sax.too_deep()) {
    error = "recursion limit exceeded" + position_text(body, too_deep_position(body));
  } else {
    // The library's position counts the byte that failed; point at it.
    const std::size_t at = sax.error_position() > 0 ? sax.error_position() - 1 : 0;
    error = bare_message(sax.message()) + position_text(body, at);
  }
  return std::nullopt;
}

Json body_bytes(std::string_view body) {
  Json array = Json::array();
  auto& items = array.get_ref<Json::array_t&>();
  items.reserve(body.size());
  for (const char c : body) items.emplace_back(static_cast<unsigned>(static_cast<unsigned char>(c)));
  return array;
}

}  // namespace vorlane
