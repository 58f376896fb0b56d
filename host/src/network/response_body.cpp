#include "network/response_body.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/parted_json.h"
#include "network/work_pool.h"
#include "text/lone_surrogates.h"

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

// Writes what simdjson read in the form parse_json_object and dump() give:
// members sorted by name, the last of a repeated name kept, numbers as
// dump() writes them.
class FastWriter {
 public:
  explicit FastWriter(std::string&& buffer) : members_(kMaxDepth + 1), layouts_(kMaxDepth + 1) {
    out_.reuse(std::move(buffer));
  }

  void value(simdjson::dom::element e, std::size_t depth = 0) {
    using Type = simdjson::dom::element_type;
    switch (e.type()) {
      case Type::OBJECT: object(e.get_object().value_unsafe(), depth + 1); return;
      case Type::ARRAY: array(e.get_array().value_unsafe(), depth + 1); return;
      case Type::STRING: out_.valid_string(e.get_string().value_unsafe()); return;
      case Type::INT64: out_.integer(e.get_int64().value_unsafe()); return;
      case Type::UINT64: out_.unsigned_integer(e.get_uint64().value_unsafe()); return;
      case Type::DOUBLE: out_.number(e.get_double().value_unsafe()); return;
      case Type::BOOL: out_.raw(e.get_bool().value_unsafe() ? "true" : "false"); return;
      case Type::NULL_VALUE: out_.raw("null"); return;
    }
  }

  // Text already in the host's form.
  void raw(std::string_view text) { out_.raw(text); }

  // Starts afresh in the memory of `buffer`.
  void restart(std::string&& buffer) { out_.reuse(std::move(buffer)); }

  // The items of an array, with commas between them and no brackets.
  void items(simdjson::dom::array array, std::size_t depth) {
    bool first = true;
    for (const simdjson::dom::element item : array) {
      if (!first) out_.raw(',');
      first = false;
      value(item, depth);
    }
  }

  // Writes `texts`, joined by commas, as the items of the empty array that
  // `hole` is.
  void fill(simdjson::dom::array hole, const std::vector<std::string>& texts) {
    hole_ = hole.begin();
    hole_texts_ = &texts;
  }

  std::string take() { return out_.take(); }

 private:
  struct Member {
    std::string_view name;
    simdjson::dom::element value;
  };

  // Byte order of names; most are short, so no library call.
  static bool name_less(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
  }

  // The members of the last object read at one depth: their names as read,
  // which of them are written in which order, and the text written before
  // each value (the quoted name and a colon). The objects of an array mostly
  // have the same names in the same order, which then need no sorting and no
  // escaping again.
  struct Layout {
    std::string names;                // as read, one after another
    std::vector<std::uint32_t> ends;  // the end of each name in `names`
    std::vector<std::uint32_t> order;
    std::string heads;  // the texts before the values
    std::vector<std::uint32_t> head_ends;

    bool matches(const std::vector<Member>& members) const {
      if (members.size() != ends.size()) return false;
      std::uint32_t start = 0;
      for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string_view name = members[i].name;
        if (name.size() != ends[i] - start) return false;
        for (std::size_t k = 0; k < name.size(); ++k)
          if (name[k] != names[start + k]) return false;
        start = ends[i];
      }
      return true;
    }
  };

  void object(simdjson::dom::object object, std::size_t depth) {
    if (depth >= members_.size()) {
      members_.resize(depth + 1);
      layouts_.resize(depth + 1);
    }
    std::vector<Member>& members = members_[depth];
    members.clear();
    for (const simdjson::dom::key_value_pair field : object) members.push_back({field.key, field.value});
    Layout& layout = layouts_[depth];
    if (!layout.matches(members)) learn(layout, members);
    out_.raw('{');
    std::uint32_t head = 0;
    for (std::size_t i = 0; i < layout.order.size(); ++i) {
      if (i > 0) out_.raw(',');
      out_.raw(std::string_view(layout.heads).substr(head, layout.head_ends[i] - head));
      head = layout.head_ends[i];
      value(members[layout.order[i]].value, depth);
    }
    out_.raw('}');
  }

  // Sorts the names by their bytes, keeps the last of a repeated name.
  static void learn(Layout& layout, const std::vector<Member>& members) {
    layout.names.clear();
    layout.ends.clear();
    for (const Member& m : members) {
      layout.names += m.name;
      layout.ends.push_back(static_cast<std::uint32_t>(layout.names.size()));
    }
    std::vector<std::uint32_t>& order = layout.order;
    order.resize(members.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto by_name = [&](std::uint32_t a, std::uint32_t b) { return name_less(members[a].name, members[b].name); };
    if (order.size() <= 16) {
      // Stable insertion sort: small objects are the common case.
      for (std::size_t i = 1; i < order.size(); ++i) {
        const std::uint32_t m = order[i];
        std::size_t j = i;
        for (; j > 0 && by_name(m, order[j - 1]); --j) order[j] = order[j - 1];
        order[j] = m;
      }
    } else {
      std::stable_sort(order.begin(), order.end(), by_name);
    }
    // Of a repeated name, the last one read.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i + 1 < order.size() && members[order[i + 1]].name == members[order[i]].name) continue;
      order[kept++] = order[i];
    }
    order.resize(kept);
    JsonWriter heads;
    layout.head_ends.clear();
    for (const std::uint32_t i : order) {
      heads.valid_string(members[i].name);
      heads.raw(':');
      layout.head_ends.push_back(static_cast<std::uint32_t>(heads.size()));
    }
    layout.heads = heads.take();
  }

  void array(simdjson::dom::array array, std::size_t depth) {
    out_.raw('[');
    if (hole_texts_ != nullptr && array.begin() == hole_) {
      // Each text copied into its place side by side, a comma before all but
      // the first.
      const std::vector<std::string>& texts = *hole_texts_;
      std::vector<std::size_t> starts(texts.size() + 1);
      for (std::size_t i = 0; i < texts.size(); ++i) starts[i + 1] = starts[i] + (i > 0) + texts[i].size();
      char* const place = out_.extend(starts.back());
      run_parts(texts.size(), [&](std::size_t i) {
        char* at = place + starts[i];
        if (i > 0) *at++ = ',';
        std::memcpy(at, texts[i].data(), texts[i].size());
      });
    } else {
      items(array, depth);
    }
    out_.raw(']');
  }

  JsonWriter out_;
  simdjson::dom::array::iterator hole_;
  const std::vector<std::string>* hole_texts_ = nullptr;
  std::vector<std::vector<Member>> members_;  // one list for each depth
  std::vector<Layout> layouts_;
};

// The array that `before` arrays precede in the order of the text.
bool find_array(simdjson::dom::element e, std::size_t& before, std::optional<simdjson::dom::array>& found) {
  if (e.type() == simdjson::dom::element_type::ARRAY) {
    const simdjson::dom::array array = e.get_array().value_unsafe();
    if (before == 0) {
      found = array;
      return true;
    }
    --before;
    for (const simdjson::dom::element item : array)
      if (find_array(item, before, found)) return true;
  } else if (e.type() == simdjson::dom::element_type::OBJECT) {
    const simdjson::dom::object object = e.get_object().value_unsafe();
    for (const simdjson::dom::key_value_pair field : object)
      if (find_array(field.value, before, found)) return true;
  }
  return false;
}

}  // namespace

bool read_array_run(std::string_view items, int level, std::string& out) {
  // Each thread keeps what a run of a usual size takes; a larger one has
  // its own.
  constexpr std::size_t kKeptCapacity = 1 << 20;
  thread_local simdjson::dom::parser kept_parser;
  thread_local std::string kept_run;
  std::optional<simdjson::dom::parser> own_parser;
  std::string own_run;
  const bool kept = items.size() <= kKeptCapacity;
  simdjson::dom::parser& run_parser = kept ? kept_parser : own_parser.emplace();
  std::string& run = kept ? kept_run : own_run;
  run.clear();
  run.reserve(items.size() + 2 + simdjson::SIMDJSON_PADDING);
  run += '[';
  run += items;
  run += ']';
  // One level stricter than the body's own limit, counted from the array.
  const std::size_t depth = kMaxDepth - static_cast<std::size_t>(level);
  if (run_parser.capacity() < run.size() || run_parser.max_depth() != depth)
    if (run_parser.allocate(std::max(run.size(), run_parser.capacity()), depth) != simdjson::SUCCESS) return false;
  simdjson::dom::array array;
  if (run_parser.parse(run.data(), run.size(), false).get_array().get(array) != simdjson::SUCCESS) return false;
  if (array.size() == 0) return false;
  // Kept by each thread, with the layouts it learnt.
  thread_local FastWriter writer{std::string()};
  writer.restart(std::string(items.size() + 64, '\0'));
  writer.items(array, static_cast<std::size_t>(level));
  out = writer.take();
  return true;
}

std::optional<JsonText> join_parted(std::string& body, const ArrayParting& parting,
                                    const std::vector<std::string>& runs, std::string_view before) {
  // The frame: all but the array's items.
  std::string frame;
  frame.reserve(parting.open + 1 + (body.size() - parting.close) + simdjson::SIMDJSON_PADDING);
  frame.append(std::string_view(body).substr(0, parting.open + 1));
  frame.append(std::string_view(body).substr(parting.close));
  thread_local simdjson::dom::parser parser;
  if (parser.capacity() < frame.size() || parser.max_depth() != static_cast<std::size_t>(kMaxDepth))
    if (parser.allocate(std::max(frame.size(), parser.capacity()), kMaxDepth) != simdjson::SUCCESS) return std::nullopt;
  simdjson::dom::element root;
  if (parser.parse(frame.data(), frame.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
  std::size_t arrays = parting.arrays_before;
  std::optional<simdjson::dom::array> hole;
  if (!find_array(root, arrays, hole) || hole->size() != 0) return std::nullopt;
  FastWriter writer(std::move(body));
  writer.raw(before);
  writer.fill(*hole, runs);
  writer.value(root);
  return JsonText{writer.take()};
}

bool starts_an_object(std::string_view body) {
  std::size_t first = 0;
  while (first < body.size() && is_json_white(body[first])) ++first;
  return first < body.size() && body[first] == '{';
}

namespace {

// A large body is read in pieces side by side: the items of its largest
// array in runs, each read and written on a thread of the work pool, and
// the rest of the body with that array left empty, into whose place the
// runs' texts go. Each piece is a JSON text of its own; when each is valid
// (and no run is empty), so is the body, and it reads alike.
class PartedReader {
 public:
  PartedReader(std::string_view text, simdjson::dom::parser& parser) : text_(text), parser_(parser) {}

  // Nothing when the body has no array that pays to part, or when a piece
  // does not read; `body`, whose memory takes the result, is then left as it
  // was.
  std::optional<JsonText> read(std::string& body, std::string_view before) {
    if (!find_parting()) return std::nullopt;
    std::vector<std::string> runs(parting_.cuts.size() + 1);
    std::atomic<bool> failed{false};
    run_parts(runs.size(), [&](std::size_t k) {
      const std::size_t from = (k == 0 ? parting_.open : parting_.cuts[k - 1]) + 1;
      const std::size_t to = k < parting_.cuts.size() ? parting_.cuts[k] : parting_.close;
      if (!read_array_run(text_.substr(from, to - from), parting_.level, runs[k])) failed = true;
    });
    if (failed) return std::nullopt;
    return join_parted(body, parting_, runs, before);
  }

 private:
  // What one chunk of the structural positions does to the depth.
  struct Chunk {
    std::size_t first = 0;  // its first structural position
    int start = 0;          // the depth before it
    int change = 0;
    int lowest = 0;  // the lowest depth before any of its characters, from its start
    std::size_t arrays = 0;
  };

  static constexpr std::size_t kChunks = 64;

  static constexpr std::array<signed char, 256> kDepthChange = [] {
    std::array<signed char, 256> table{};
    table['{'] = table['['] = 1;
    table['}'] = table[']'] = -1;
    return table;
  }();

  static bool opens(char c) { return c == '{' || c == '['; }
  static bool closes(char c) { return c == '}' || c == ']'; }
  char at(std::size_t i) const { return text_[positions_[i]]; }

  // The array, and the commas between its runs of items: the deepest one
  // whose items span at least half of the chunks.
  bool find_parting() {
    // The workers wake while the reader finds the structure.
    wake_work_pool();
    // The reader's first stage alone (simdjson keeps it reachable for
    // benchmarks): the positions of the characters that are not within a
    // string, and of the first of each value.
    if (!parser_.implementation) return false;
    if (parser_.implementation->stage1(reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size(),
                                       simdjson::stage1_mode::regular) != simdjson::SUCCESS)
      return false;
    positions_ = parser_.implementation->structural_indexes.get();
    count_ = parser_.implementation->n_structural_indexes;
    if (count_ < kChunks * 16) return false;
    std::vector<Chunk> chunks(kChunks + 1);
    for (std::size_t i = 0; i <= kChunks; ++i) chunks[i].first = i * count_ / kChunks;
    run_parts(kChunks, [&](std::size_t i) {
      const char* const text = text_.data();
      const std::uint32_t* const end = positions_ + chunks[i + 1].first;
      int depth = 0, lowest = 0;
      std::size_t arrays = 0;
      for (const std::uint32_t* p = positions_ + chunks[i].first; p < end; ++p) {
        const auto c = static_cast<unsigned char>(text[*p]);
        lowest = std::min(lowest, depth);
        depth += kDepthChange[c];
        arrays += c == '[';
      }
      chunks[i].change = depth;
      chunks[i].lowest = lowest;
      chunks[i].arrays = arrays;
    });
    int highest = 0;
    for (std::size_t i = 0; i < kChunks; ++i) {
      chunks[i + 1].start = chunks[i].start + chunks[i].change;
      chunks[i].lowest += chunks[i].start;
      if (chunks[i].lowest < 0) return false;
      highest = std::max(highest, chunks[i].lowest);
    }
    // The chunks [first, last) inside the array at `parting_.level`.
    std::size_t first = 0, last = 0;
    for (parting_.level = std::min(highest, kDeepestPartedLevel); parting_.level >= 2; --parting_.level) {
      for (std::size_t i = 0; i < kChunks;) {
        std::size_t end = i;
        while (end < kChunks && chunks[end].lowest >= parting_.level) ++end;
        if (end - i > last - first) first = i, last = end;
        i = end + 1;
      }
      if (last - first >= kChunks / 2) break;
      first = last = 0;
    }
    if (parting_.level < 2) return false;
    // Its opening bracket, before the first of those chunks.
    std::size_t k = chunks[first].first, arrays = 0;
    int depth = chunks[first].start;
    while (k > 0) {
      const char c = at(--k);
      depth -= opens(c) - closes(c);
      arrays += c == '[';
      if (depth == parting_.level - 1) break;
    }
    if (depth != parting_.level - 1 || at(k) != '[') return false;
    parting_.open = positions_[k];
    parting_.arrays_before = 0;
    for (std::size_t i = 0; i < first; ++i) parting_.arrays_before += chunks[i].arrays;
    parting_.arrays_before -= arrays;
    // The first comma of the array from the start of every few chunks, and
    // its closing bracket. Eight runs a thread: the last runs to end keep the
    // others waiting for less.
    const std::size_t runs = work_pool_width() * 8;
    const std::size_t step = std::max<std::size_t>(1, (last - first + runs - 1) / runs);
    k = chunks[first].first;
    depth = chunks[first].start;
    for (std::size_t i = first + step;; i += step) {
      if (i < last && chunks[i].first > k) {
        k = chunks[i].first;
        depth = chunks[i].start;
      }
      // Up to the next comma or the end of the array.
      for (; k < count_; ++k) {
        const char c = at(k);
        if (depth == parting_.level && (c == ',' || closes(c))) break;
        depth += opens(c) - closes(c);
      }
      if (k == count_ || depth != parting_.level) return false;
      if (at(k) != ',') break;
      if (i < last) parting_.cuts.push_back(positions_[k++]);
      else ++k;
    }
    if (at(k) != ']' || parting_.cuts.empty()) return false;
    parting_.close = positions_[k];
    return true;
  }

  std::string_view text_;
  simdjson::dom::parser& parser_;
  const std::uint32_t* positions_ = nullptr;
  std::size_t count_ = 0;
  ArrayParting parting_;
};

}  // namespace

namespace {

// Why a body does not read: the reader's message, and the position it points at.
struct ReadFailure {
  std::string message;
  std::size_t position = 0;
};

std::optional<Json> read_json_object(std::string_view body, ReadFailure& failure) {
  std::size_t first = 0;
  while (first < body.size() && is_json_white(body[first])) ++first;
  if (first == body.size()) {
    failure = {"unexpected end of input; expected a JSON object", body.size()};
    return std::nullopt;
  }
  if (body[first] != '{') {
    // Also a byte-order mark, which the library would skip.
    failure = {"expected a JSON object", first};
    return std::nullopt;
  }
  // The library takes a NUL byte for the end of its input. No JSON text
  // holds one, so only what stands before it is read: a failure there is
  // the body's, and otherwise the NUL byte itself fails.
  const std::size_t nul = body.find('\0');
  const std::string_view text = body.substr(0, nul);
  const auto at_nul = [&] {
    failure = {"invalid character U+0000 (NUL)", nul};
    return std::nullopt;
  };
  Json root;
  LimitedDomParser sax(root);
  if (Json::sax_parse(text.begin(), text.end(), &sax, Json::input_format_t::json, true)) {
    if (nul != std::string_view::npos) return at_nul();
    return root;
  }
  if (sax.too_deep()) {
    failure = {"recursion limit exceeded", too_deep_position(text)};
    return std::nullopt;
  }
  // The library's position counts the byte that failed; point at it.
  const std::size_t at = sax.error_position() > 0 ? sax.error_position() - 1 : 0;
  if (nul != std::string_view::npos && at >= text.size()) return at_nul();
  failure = {bare_message(sax.message()), at};
  return std::nullopt;
}

}  // namespace

std::optional<Json> parse_json_object(std::string_view body, std::string& error) {
  ReadFailure failure;
  auto document = read_json_object(body, failure);
  if (!document) error = failure.message + position_text(body, failure.position);
  return document;
}

namespace {

// The reader for `body`, which is given the room that it reads past the
// end of the text; nothing when it has no memory for it.
simdjson::dom::parser* reader_for(std::string& body, std::optional<simdjson::dom::parser>& own_parser) {
  // A worker thread keeps its parser's buffers for the next body of a usual
  // size; fresh memory for every body costs more than the parsing.
  constexpr std::size_t kKeptCapacity = 4 << 20;
  thread_local simdjson::dom::parser kept_parser;
  simdjson::dom::parser& parser = body.size() <= kKeptCapacity ? kept_parser : own_parser.emplace();
  // The reader refuses a container past the depth limit itself. Its depth
  // counts one more than the containers, but not an empty one; given one
  // level less, it lets no container at level 128 pass, and sends a body
  // whose level 127 holds something the slow way.
  constexpr std::size_t kReaderDepth = kMaxDepth;
  if (parser.capacity() < body.size() || parser.max_depth() != kReaderDepth)
    if (parser.allocate(std::max(body.size(), parser.capacity()), kReaderDepth) != simdjson::SUCCESS) return nullptr;
  if (body.capacity() - body.size() < simdjson::SIMDJSON_PADDING)
    body.reserve(body.size() + simdjson::SIMDJSON_PADDING);
  return &parser;
}

// A large body read in pieces by `parser`; nothing when it is not taken.
std::optional<JsonText> parted_text(std::string& body, simdjson::dom::parser& parser, std::string_view before) {
  if (body.size() < kPartedJsonSize || work_pool_width() == 1) return std::nullopt;
  return PartedReader(body, parser).read(body, before);
}

}  // namespace

std::optional<JsonText> parted_json_object_text(std::string& body, std::string_view before) {
  if (!starts_an_object(body)) return std::nullopt;
  std::optional<simdjson::dom::parser> own_parser;
  simdjson::dom::parser* const parser = reader_for(body, own_parser);
  if (parser == nullptr) return std::nullopt;
  return parted_text(body, *parser, before);
}

std::optional<JsonText> fast_json_object_text(std::string& body, std::string_view before) {
  if (!starts_an_object(body)) return std::nullopt;
  std::optional<simdjson::dom::parser> own_parser;
  simdjson::dom::parser* const parser = reader_for(body, own_parser);
  if (parser == nullptr) return std::nullopt;
  if (auto text = parted_text(body, *parser, before)) return text;
  simdjson::dom::element root;
  if (parser->parse(body.data(), body.size(), false).get(root) != simdjson::SUCCESS) return std::nullopt;
  // What it read is held apart from the text, whose memory takes the result.
  FastWriter writer(std::move(body));
  writer.raw(before);
  writer.value(root);
  return JsonText{writer.take()};
}

namespace {

JsonText dumped_text(const Json& document, std::string_view before) {
  return JsonText{std::string(before) + document.dump(-1, ' ', false, Json::error_handler_t::replace)};
}

// `body` read with a stand-in for each of its lone surrogate escapes, by the
// fast reader first; the failure text speaks of the body itself.
std::optional<JsonText> with_stand_ins(std::string_view body, const LoneSurrogates& lone, std::string& error,
                                       std::string_view before) {
  std::string replaced = lone.replaced(body);
  std::optional<JsonText> text = fast_json_object_text(replaced, before);
  if (!text) {
    ReadFailure failure;
    const auto document = read_json_object(replaced, failure);
    if (!document) {
      lone.restore(failure.message);
      error = failure.message + position_text(body, lone.original_position(failure.position));
      return std::nullopt;
    }
    text = dumped_text(*document, before);
  }
  lone.restore(text->text);
  return text;
}

}  // namespace

std::optional<JsonText> json_object_text(std::string body, std::string& error, std::string_view before) {
  if (auto text = fast_json_object_text(body, before)) return text;
  // Neither reader takes a lone surrogate escape.
  if (const auto lone = LoneSurrogates::find(body)) return with_stand_ins(body, *lone, error, before);
  auto document = parse_json_object(body, error);
  if (!document) return std::nullopt;
  return dumped_text(*document, before);
}

JsonText body_bytes(std::string_view body, std::string_view before) {
  // A large body is written in slices side by side, each into its place,
  // which the sizes of the slices before it give.
  constexpr std::size_t kSlice = 128 << 10;
  if (body.size() < 2 * kSlice || work_pool_width() == 1) {
    JsonWriter writer(before.size() + body.size() * 4 + 2);
    writer.raw(before);
    writer.byte_array(body);
    return JsonText{writer.take()};
  }
  const std::size_t slices = (body.size() + kSlice - 1) / kSlice;
  const auto slice = [&](std::size_t i) { return body.substr(i * kSlice, kSlice); };
  std::vector<std::size_t> starts(slices + 1);
  // The buffer, of the most the text can take, is made (and its memory
  // cleared) while the slices are measured.
  std::optional<JsonWriter> writer;
  run_parts(slices + 1, [&](std::size_t i) {
    if (i == 0) {
      writer.emplace(before.size() + body.size() * 4 + 2);
      writer->raw(before);
    } else starts[i] = byte_items_size(slice(i - 1));
  });
  for (std::size_t i = 0; i < slices; ++i) starts[i + 1] += starts[i];
  // "[", the items, and "]" in place of the last comma.
  const std::size_t size = starts[slices] + 1;
  char* const text = writer->extend(size);
  text[0] = '[';
  run_parts(slices, [&](std::size_t i) { write_byte_items(text + 1 + starts[i], slice(i)); });
  text[size - 1] = ']';
  return JsonText{writer->take()};
}

}  // namespace vorlane
