#include "shell/page_scripts.h"

namespace vorlane {
namespace {

// Runs in the page's own world at document start, in the top frame of
// documents of the application origin. It speaks the bridge protocol like
// the page's client, and keeps the replies to its own calls to itself.
constexpr const char* kHostPageScript = R"JS((() => {
  if (location.protocol !== 'vorlane:' || location.host !== 'app') return;
  const CustomEventCtor = CustomEvent;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const dispatch = EventTarget.prototype.dispatchEvent;
  const warn = console.warn.bind(console);
  const prefix = 'vorlane-page-' + Math.random().toString(36).slice(2) + '-';
  const pending = new Map();
  let next = 0;

  function callService(family, service, args) {
    const id = prefix + next++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      dispatch.call(document, new CustomEventCtor('vorlane:to-host', {
        detail: stringify({ id, kind: 'service', family, service, args }),
      }));
    });
  }

  // Capturing on the window sees the reply before the page's client does.
  window.addEventListener('vorlane:from-host', (event) => {
    if (typeof event.detail !== 'string' || !event.detail.includes(prefix)) return;
    let message;
    try {
      message = parse(event.detail);
    } catch {
      return;
    }
    if (!message || message.type !== 'reply' || !pending.has(message.id)) return;
    event.stopImmediatePropagation();
    const call = pending.get(message.id);
    pending.delete(message.id);
    if (message.ok) call.resolve(message.value);
    else call.reject(message.error);
  }, true);

  class Notification extends EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length < 1) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      const opts = options == null ? {} : options;
      this.title = String(title);
      this.body = opts.body === undefined ? '' : String(opts.body);
      this.tag = opts.tag === undefined ? '' : String(opts.tag);
      this.icon = opts.icon === undefined ? '' : String(opts.icon);
      this.data = opts.data === undefined ? null : opts.data;
      this.onshow = null;
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      const args = { title: this.title };
      if (opts.body !== undefined) args.body = this.body;
      callService('notification', 'notification_show', args).then(
        () => this.#fire('show'),
        (error) => {
          warn('[notification]', error);
          this.#fire('error');
        },
      );
    }
    #fire(type) {
      const event = new Event(type);
      const handler = this['on' + type];
      if (typeof handler === 'function') handler.call(this, event);
      this.dispatchEvent(event);
    }
    close() {}
    static get permission() {
      return 'granted';
    }
    static requestPermission(callback) {
      if (typeof callback === 'function') callback('granted');
      return Promise.resolve('granted');
    }
    static get maxActions() {
      return 0;
    }
  }
  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });

  // Links that would open a new window open in the desktop's handler instead.
  const external = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const path = typeof event.composedPath === 'function' ? event.composedPath() : [];
    const link = path.find((node) => node instanceof HTMLAnchorElement || node instanceof SVGAElement);
    if (!link) return;
    const target = link instanceof SVGAElement ? link.target.baseVal : link.target;
    if (String(target).toLowerCase() !== '_blank') return;
    const href = link instanceof SVGAElement ? new URL(link.href.baseVal, document.baseURI).href : link.href;
    let url;
    try {
      url = new URL(href);
    } catch {
      return;
    }
    if (!external.has(url.protocol)) return;
    event.preventDefault();
    callService('shell', 'shell_open', { path: url.href }).catch((error) => warn('[shell_open]', error));
  });
})();)JS";

}  // namespace

void add_page_scripts(WebKitUserContentManager* content, const HostConfig& config) {
  const char* const allow[] = {"vorlane://app/*", nullptr};
  const auto add = [&](const char* source) {
    // The last argument is the block list, and none is given.
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // Once added, the manager holds the script, so the local reference is dropped at once.
    webkit_user_script_unref(script);
  };
  // Registered ahead of the host script and only on request. The host script installs Notification
  // with defineProperty on window, not by assigning through a prototype.
  if (config.freeze_prototype) add("Object.freeze(Object.prototype);");
  add(kHostPageScript);
}

}  // namespace vorlane
