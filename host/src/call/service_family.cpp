/*
 * Builds a family's handler from its ServiceTable and reads service arguments with error texts
 * that name the service. Each arg_ function makes a ServiceWording for the call and hands an
 * ArgumentReader to one reader method, so a missing key throws, for example, "invalid argument
 * `path` of host service exists: the required key is missing". The handler looks the service up in
 * the sync table, then the async one, inside reject_on_throw.
 */
#include "call/service_family.h"

#include "call/call_arguments.h"

namespace vorlane {
namespace {

// Integer, unsigned and float values all fall to the default and read "a number".
const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    default: return "a number";
  }
}

// "invalid argument `key` of host service name: reason".
class ServiceWording : public ArgumentWording {
 public:
  explicit ServiceWording(const ServiceCall& call) : call_(call) {}

  std::string missing(const char* key) const override { return text(key, "the required key is missing"); }
  std::string wrong_type(const char* key, const Json& found, const char* expected) const override {
    return text(key, std::string("expected ") + expected + ", found " + type_name(found));
  }

 private:
  std::string text(const char* key, const std::string& reason) const {
    return "invalid argument `" + std::string(key) + "` of host service " + call_.service + ": " + reason;
  }

  const ServiceCall& call_;
};

// The wording lives on this frame and the reader keeps it and call.args by reference, so read must
// return a value, never a reference into them.
template <typename Read>
auto read_arg(const ServiceCall& call, Read read) {
  const ServiceWording wording(call);
  return read(ArgumentReader(call.args, wording));
}

}  // namespace

std::string arg_string(const ServiceCall& call, const char* key) {
  return read_arg(call, [key](const ArgumentReader& args) { return args.text(key); });
}

bool arg_bool(const ServiceCall& call, const char* key) {
  return read_arg(call, [key](const ArgumentReader& args) { return args.boolean(key); });
}

std::int64_t arg_int(const ServiceCall& call, const char* key) {
  return read_arg(call, [key](const ArgumentReader& args) { return args.integer(key); });
}

std::vector<std::string> arg_string_list(const ServiceCall& call, const char* key) {
  return read_arg(call, [key](const ArgumentReader& args) { return args.text_list(key); });
}

std::optional<std::string> arg_optional_string(const ServiceCall& call, const char* key) {
  return read_arg(call, [key](const ArgumentReader& args) { return args.optional_text(key); });
}

bool arg_optional_bool(const ServiceCall& call, const char* key, bool fallback) {
  return read_arg(call, [key, fallback](const ArgumentReader& args) { return args.optional_boolean(key, fallback); });
}

ServiceFamily make_family(RunOn run_on, ServiceTable services) {
  auto table = std::make_shared<const ServiceTable>(std::move(services));
  // The table is held by shared_ptr so every copy of the handler uses the one map, built once and
  // never changed.
  return ServiceFamily{run_on, [table](ServiceCall call) {
                         // reply is copied out before call may be moved into an async service, so
                         // the catch can still reject through it.
                         const CommandReply reply = call.reply;
                         const std::string name = "host service " + call.family + "." + call.service;
                         reject_on_throw(reply, name, [&] {
                           // A name in both tables is served by the sync one; its return value
                           // resolves the call at once.
                           if (const auto it = table->sync.find(call.service); it != table->sync.end()) {
                             reply.resolve(it->second(call));
                           } else if (const auto at = table->async.find(call.service); at != table->async.end()) {
                             at->second(std::move(call));
                           } else {
                             reply.reject(name + " is not available");
                           }
                         });
                       }};
}

}  // namespace vorlane
