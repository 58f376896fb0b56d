// Helpers for tests that call network_fetch through the host.

/** Proxy variables emptied (a blank one counts as unset) and no desktop proxy. */
export const noProxyEnvironment = {
  HTTP_PROXY: '',
  http_proxy: '',
  HTTPS_PROXY: '',
  https_proxy: '',
  ALL_PROXY: '',
  all_proxy: '',
  NO_PROXY: '',
  no_proxy: '',
  GSETTINGS_BACKEND: 'memory',
};

/** A complete network_fetch argument record: a GET for text, no proxy. */
export function fetchArgs(over = {}) {
  return {
    method: 'GET',
    url: '',
    body: '',
    enableProxy: false,
    proxyUrl: '',
    headers: {},
    responseType: 'text',
    ...over,
  };
}

// The host's reply text as the page received it (WebDriver would reorder the
// members of the parsed object).
const RAW_CALL_SCRIPT = `
  const [message, done] = arguments;
  const id = 'raw-' + Math.random().toString(36).slice(2);
  const onMessage = (event) => {
    if (JSON.parse(event.detail).id !== id) return;
    document.removeEventListener('vorlane:from-host', onMessage);
    done(event.detail);
  };
  document.addEventListener('vorlane:from-host', onMessage);
  document.dispatchEvent(new CustomEvent('vorlane:to-host', { detail: JSON.stringify({ ...message, id }) }));
`;

/** Calls a command; resolves with the reply message text. */
export function commandReplyText(host, command, args) {
  return host.session.executeAsync(RAW_CALL_SCRIPT, [{ kind: 'command', command, args }]);
}
