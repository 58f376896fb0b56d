#include "network/commands.h"

#include "network/fetch.h"
#include "network/system_proxy.h"

namespace vorlane {
namespace {

// How the JSON reader names a value of the wrong kind.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: return "string " + value.dump();
    case Json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::null: return "null";
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string argument_error(const char* key, const std::string& reason) {
  return std::string("invalid args `") + key + "` for command `network_fetch`: " + reason;
}

// Takes the keys in order; the first missing or mistyped one gives the text.
class ArgumentReader {
 public:
  explicit ArgumentReader(const Json& args) : args_(args) {}

  bool text(const char* key, std::string& out) {
    const Json* v = find(key);
    if (v == nullptr) return false;
    if (!v->is_string()) return mismatch(key, *v, "a string");
    out = v->get<std::string>();
    return true;
  }

  bool boolean(const char* key, bool& out) {
    const Json* v = find(key);
    if (v == nullptr) return false;
    if (!v->is_boolean()) return mismatch(key, *v, "a boolean");
    out = v->get<bool>();
    return true;
  }

  bool text_map(const char* key, std::map<std::string, std::string>& out) {
    const Json* v = find(key);
    if (v == nullptr) return false;
    if (!v->is_object()) return mismatch(key, *v, "a map");
    for (const auto& [name, value] : v->items()) {
      if (!value.is_string()) return mismatch(key, value, "a string");
      out[name] = value.get<std::string>();
    }
    return true;
  }

  const std::string& error() const { return error_; }

 private:
  const Json* find(const char* key) {
    const auto it = args_.is_object() ? args_.find(key) : args_.end();
    if (!args_.is_object() || it == args_.end()) {
      error_ = argument_error(key, std::string("command network_fetch missing required key ") + key);
      return nullptr;
    }
    return &*it;
  }

  bool mismatch(const char* key, const Json& found, const char* expected) {
    error_ = argument_error(key, "invalid type: " + describe(found) + ", expected " + expected);
    return false;
  }

  const Json& args_;
  std::string error_;
};

}  // namespace

void invoke_network_fetch(CommandCall call) {
  FetchRequest request;
  ArgumentReader args(call.arguments);
  const bool decoded = args.text("method", request.method) && args.text("url", request.url) &&
                       args.text("body", request.body) && args.boolean("enableProxy", request.enable_proxy) &&
                       args.text("proxyUrl", request.proxy_url) && args.text("responseType", request.response_type) &&
                       args.text_map("headers", request.headers);
  if (!decoded) {
    call.reply.reject(args.error());
    return;
  }
  call.arguments = Json();  // nothing of the call is needed beyond this point but the reply
  FetchResult result = network_fetch(request, real_system_proxy_context());
  if (result.response) call.reply.resolve(serialize_response(std::move(*result.response)));
  else call.reply.reject(result.error);
}

void invoke_network_get_system_proxy_url(CommandReply reply) {
  Json table = Json::object();
  for (const auto& [scheme, authority] : network_get_system_proxy_url(real_system_proxy_context()))
    table[scheme] = authority;
  reply.resolve(std::move(table));
}

}  // namespace vorlane
