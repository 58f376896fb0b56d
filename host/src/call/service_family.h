// A host service's failures and arguments, and building a family from its
// services. Every failure becomes one English rejection text.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "call/service_registry.h"

namespace vorlane {

// A service failure: its text is what the page's call rejects with.
class ServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Required arguments: a missing key or a value of another JSON type throws an
// ArgumentError naming the key and the service.
std::string arg_string(const ServiceCall& call, const char* key);
bool arg_bool(const ServiceCall& call, const char* key);
std::int64_t arg_int(const ServiceCall& call, const char* key);
std::vector<std::string> arg_string_list(const ServiceCall& call, const char* key);
// Optional arguments: absent or null gives nothing (or the fallback); a value
// of another type still throws.
std::optional<std::string> arg_optional_string(const ServiceCall& call, const char* key);
bool arg_optional_bool(const ServiceCall& call, const char* key, bool fallback);

// A service that answers at once: returns the value to resolve with, or
// throws (a ServiceError or any std::exception) to reject.
using SyncService = std::function<Json(const ServiceCall&)>;
// A service that replies itself, later or at once; a throw before it replies
// rejects the call.
using AsyncService = std::function<void(ServiceCall)>;

struct ServiceTable {
  std::map<std::string, SyncService> sync;
  std::map<std::string, AsyncService> async;
};

// One family from its services; an unknown service name is rejected.
ServiceFamily make_family(RunOn run_on, ServiceTable services);

}  // namespace vorlane
