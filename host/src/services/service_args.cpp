/*
 * Reads typed arguments from a service call's JSON args, and wraps a service table into the
 * dispatcher of a family. The required readers throw ServiceError naming the key, the service, the
 * expected type and the type found. The optional readers treat a missing key and a null value
 * alike. make_family's dispatcher looks the service up among the sync services first, then the
 * async ones, and turns any exception into a rejection of the call's reply.
 */
#include "services/service_args.h"

#include <exception>

namespace vorlane {
namespace {

const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::binary: return "binary data";
    case Json::value_t::discarded: return "nothing";
    // Signed, unsigned and floating-point values all fall here.
    default: return "a number";
  }
}

[[noreturn]] void bad_arg(const ServiceCall& call, const char* key, const std::string& reason) {
  throw ServiceError("invalid argument `" + std::string(key) + "` of host service " + call.service + ": " + reason);
}

// Only checks that the key is present: a null value is returned and then fails the caller's type
// check.
const Json& required(const ServiceCall& call, const char* key) {
  const auto it = call.args.find(key);
  if (it == call.args.end()) bad_arg(call, key, "the required key is missing");
  return *it;
}

[[noreturn]] void wrong_type(const ServiceCall& call, const char* key, const Json& value, const char* expected) {
  bad_arg(call, key, std::string("expected ") + expected + ", found " + type_name(value));
}

}  // namespace

std::string arg_string(const ServiceCall& call, const char* key) {
  const Json& value = required(call, key);
  if (!value.is_string()) wrong_type(call, key, value, "a string");
  return value.get<std::string>();
}

bool arg_bool(const ServiceCall& call, const char* key) {
  const Json& value = required(call, key);
  if (!value.is_boolean()) wrong_type(call, key, value, "a boolean");
  return value.get<bool>();
}

std::int64_t arg_int(const ServiceCall& call, const char* key) {
  const Json& value = required(call, key);
  if (!value.is_number_integer()) wrong_type(call, key, value, "an integer");
  // An unsigned value above INT64_MAX, such as 9223372036854775808, would not fit the int64
  // return, so it is refused. A float such as 1.0 fails is_number_integer and is refused before
  // this.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    wrong_type(call, key, value, "an integer");
  }
  return value.get<std::int64_t>();
}

std::vector<std::string> arg_string_list(const ServiceCall& call, const char* key) {
  const Json& value = required(call, key);
  if (!value.is_array()) wrong_type(call, key, value, "an array of strings");
  std::vector<std::string> list;
  for (const Json& item : value) {
    // A wrong item is reported with the item's own type, not the array's.
    if (!item.is_string()) wrong_type(call, key, item, "an array of strings");
    list.push_back(item.get<std::string>());
  }
  return list;
}

std::optional<std::string> arg_optional_string(const ServiceCall& call, const char* key) {
  const auto it = call.args.find(key);
  // Null counts as absent, so the page may either pass null or leave the key out.
  if (it == call.args.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) wrong_type(call, key, *it, "a string");
  return it->get<std::string>();
}

bool arg_optional_bool(const ServiceCall& call, const char* key, bool fallback) {
  const auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) wrong_type(call, key, *it, "a boolean");
  return it->get<bool>();
}

ServiceFamily make_family(RunOn run_on, ServiceTable services) {
  // The table is built once, shared by every copy of the dispatcher and never changed.
  auto table = std::make_shared<const ServiceTable>(std::move(services));
  return ServiceFamily{run_on, [table](ServiceCall call) {
                         // Reply and name are copied first because an async service receives the
                         // call by move, and the catch handlers still need them afterwards.
                         const CommandReply reply = call.reply;
                         const std::string name = call.family + "." + call.service;
                         try {
                           if (const auto it = table->sync.find(call.service); it != table->sync.end()) {
                             // A sync service's returned Json resolves the reply here; an async
                             // service must resolve or reject the reply itself.
                             reply.resolve(it->second(call));
                           } else if (const auto at = table->async.find(call.service); at != table->async.end()) {
                             at->second(std::move(call));
                           } else {
                             reply.reject("host service " + name + " is not available");
                           }
                         } catch (const std::exception& e) {
                           // An exception thrown by a sync service, or by an async one before it
                           // hands the call off, becomes the text of the rejection.
                           reply.reject(e.what());
                         } catch (...) {
                           reply.reject("host service " + name + " failed");
                         }
                       }};
}

}  // namespace vorlane
