// Host services: calls from the page addressed to a family ("fs", "path",
// ...), answered by the host itself rather than by the command router.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "call/command.h"

namespace vorlane {

struct ServiceCall {
  std::string family;
  std::string service;
  Json args;  // always an object
  CommandReply reply;
  std::shared_ptr<PageChannel> page;  // for events the service sends later
};

enum class RunOn { TaskRuntime, MainThread };

struct ServiceFamily {
  RunOn run_on = RunOn::TaskRuntime;
  std::function<void(ServiceCall)> handle;
};

class ServiceRegistry {
 public:
  void add(const std::string& family, ServiceFamily handler);
  // Called on the main thread: runs the family's handler where it belongs, or
  // rejects a family that is not offered.
  void dispatch(ServiceCall call) const;

 private:
  std::map<std::string, ServiceFamily> families_;
};

}  // namespace vorlane
