#include "shell/relay_script.h"

namespace vorlane {

// Injected at document start into the top frame only, in the bridge world.
// It does nothing in a document that is not of the application origin.
const char* const kRelayScript = R"JS((() => {
  if (location.protocol !== 'vorlane:' || location.host !== 'app') return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vorlane;
  if (!handler) return;
  document.addEventListener('vorlane:to-host', (event) => {
    if (typeof event.detail === 'string') handler.postMessage(event.detail);
  });
  globalThis.__vorlaneDeliver = (text) => {
    document.dispatchEvent(new CustomEvent('vorlane:from-host', { detail: text }));
  };
})();)JS";

}  // namespace vorlane
