#include "network/commands.h"

#include "call/call_arguments.h"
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

// "invalid args `key` for command `network_fetch`: reason", as the JSON
// reader of the commands words it.
class FetchWording : public ArgumentWording {
 public:
  std::string missing(const char* key) const override {
    return text(key, std::string("command network_fetch missing required key ") + key);
  }
  std::string wrong_type(const char* key, const Json& found, const char* expected) const override {
    return text(key, "invalid type: " + describe(found) + ", expected " + expected);
  }

 private:
  static std::string text(const char* key, const std::string& reason) {
    return std::string("invalid args `") + key + "` for command `network_fetch`: " + reason;
  }
};

}  // namespace

void invoke_network_fetch(CommandCall call) {
  FetchRequest request;
  const FetchWording wording;
  const ArgumentReader args(call.arguments, wording);
  try {
    // In this order: the first missing or mistyped key gives the text.
    request.method = args.text("method");
    request.url = args.text("url");
    request.body = args.text("body");
    request.enable_proxy = args.boolean("enableProxy");
    request.proxy_url = args.text("proxyUrl");
    request.response_type = args.text("responseType");
    request.headers = args.text_map("headers");
  } catch (const ArgumentError& e) {
    call.reply.reject(e.what());
    return;
  }
  call.arguments = Json();  // nothing of the call is needed beyond this point but the reply
  FetchResult result = network_fetch(request, real_system_proxy_context(), fetch_limits());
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
