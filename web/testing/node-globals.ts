/// <reference types="node" />
// Globals the web view gives the page and Node 18 lacks (Node 19 has both):
// the Web Crypto object and CustomEvent. Each test setup starts with these.
import { webcrypto } from 'node:crypto';

const page = globalThis as Record<string, unknown>;
page.crypto ??= webcrypto;
if (page.CustomEvent === undefined) {
  class NodeCustomEvent<T> extends Event {
    readonly detail: T;
    constructor(type: string, init?: CustomEventInit<T>) {
      super(type, init);
      this.detail = (init?.detail ?? null) as T;
    }
  }
  page.CustomEvent = NodeCustomEvent;
}
