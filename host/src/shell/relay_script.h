// The relay between the page and the host, run in a script world of the
// host's own so that page script cannot reach the message handler directly.
#pragma once

namespace vorlane {

inline constexpr const char* kBridgeWorld = "vorlane-bridge";
inline constexpr const char* kBridgeHandler = "vorlane";
inline constexpr const char* kAppScheme = "vorlane";
inline constexpr const char* kAppOrigin = "vorlane://app";

extern const char* const kRelayScript;

}  // namespace vorlane
