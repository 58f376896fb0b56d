// The page's client of the host bridge.
//
// Messages travel as JSON texts in DOM events on the document: the host's relay
// (a script of its own, in a world the page cannot see) listens for
// `vorlane:to-host` and answers with `vorlane:from-host`. Frames of other
// origins get no relay, so they cannot reach the host.

import { errorText } from './error-text';
import { toWellFormedJson } from './well-formed-json';

export const TO_HOST_EVENT = 'vorlane:to-host';
export const FROM_HOST_EVENT = 'vorlane:from-host';

/** What the host sends back: one reply per call, or an event. */
export type HostMessage =
  | { type: 'reply'; id: string; ok: true; value: unknown }
  | { type: 'reply'; id: string; ok: false; error: string }
  | { type: 'event'; event: string; payload: unknown };

/** What the page sends: a command for the router, or a host-service call. */
type PageCall =
  | { kind: 'command'; command: string; args: Record<string, unknown> }
  | { kind: 'service'; family: string; service: string; args: Record<string, unknown> };
export type PageMessage = PageCall & { id: string };

type Pending = { resolve: (value: unknown) => void; reject: (reason: string) => void };

const fallbackChannel = new EventTarget();

/** The event target the bridge talks through: the document, where there is one. */
export function hostChannel(): EventTarget {
  return typeof document === 'undefined' ? fallbackChannel : document;
}

const pending = new Map<string, Pending>();
const eventListeners = new Map<string, Set<(payload: unknown) => void>>();
// A random prefix per page load keeps a late reply meant for a previous load
// from matching a call of this one.
const idPrefix = Array.from(crypto.getRandomValues(new Uint32Array(2)), (n) => n.toString(36)).join('');
let nextId = 0;
let attachedTo: EventTarget | null = null;

function onHostMessage(event: Event): void {
  const detail = (event as CustomEvent<unknown>).detail;
  if (typeof detail !== 'string') return;
  let message: HostMessage;
  try {
    message = JSON.parse(detail) as HostMessage;
  } catch {
    console.warn('[host-bridge] unreadable host message');
    return;
  }
  if (message.type === 'event') {
    for (const listener of [...(eventListeners.get(message.event) ?? [])]) listener(message.payload);
    return;
  }
  const call = pending.get(message.id);
  if (!call) {
    console.warn(
      `[host-bridge] callback id ${message.id} not found in window; ` +
        'this happens when the page is reloaded while an asynchronous host call is running',
    );
    return;
  }
  pending.delete(message.id);
  if (message.ok) call.resolve(message.value);
  else call.reject(message.error);
}

function attach(): EventTarget {
  const channel = hostChannel();
  if (attachedTo !== channel) {
    attachedTo?.removeEventListener(FROM_HOST_EVENT, onHostMessage);
    channel.addEventListener(FROM_HOST_EVENT, onHostMessage);
    attachedTo = channel;
  }
  return channel;
}

function send<T>(message: PageCall): Promise<T> {
  const channel = attach();
  const id = `${idPrefix}-${nextId++}`;
  return new Promise<T>((resolve, reject) => {
    pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
    channel.dispatchEvent(new CustomEvent(TO_HOST_EVENT, { detail: toWellFormedJson({ ...message, id }) }));
  });
}

/** Calls one of the host's commands; rejects with the host's text. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return send<T>({ kind: 'command', command, args });
}

/** Calls a host service of a family; rejects with the host's text. */
export function callService<T>(family: string, service: string, args: Record<string, unknown> = {}): Promise<T> {
  return send<T>({ kind: 'service', family, service, args });
}

/**
 * The reason that ends a host rejection, the OS's words after the last ": "
 * ("cannot create the folder <path>: <reason>"); the whole text when there
 * is no such end, the fallback when there is no text.
 */
export function hostRejectionReason(rejection: unknown, fallback: string): string {
  const text = errorText(rejection, fallback);
  const at = text.lastIndexOf(': ');
  return at === -1 ? text : text.slice(at + 2);
}

/** Follows a host event; returns the function that stops following it. */
export function listenHostEvent(event: string, listener: (payload: unknown) => void): () => void {
  attach();
  let listeners = eventListeners.get(event);
  if (!listeners) eventListeners.set(event, (listeners = new Set()));
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
