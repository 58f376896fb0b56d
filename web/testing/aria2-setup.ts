/// <reference types="node" />
// Test setup for the tests that drive a real aria2c: what the web view gives
// the page and Node lacks (WebSocket, the window's events), the program's own
// idle callbacks (WebKitGTK has none either), and a logger that records its
// lines.
import { WebSocket as NodeWebSocket } from 'ws';
import '../ui/app/idle-callback';
import { installRecordingLogger } from './log-recorder';

const page = globalThis as Record<string, unknown>;
// Like a web view's socket, each message is its own event, with the
// page's pending promise reactions run in between.
class PageWebSocket extends NodeWebSocket {
  constructor(url: string | URL, protocols?: string | string[]) {
    super(url, protocols, { allowSynchronousEvents: false });
  }
}
page.WebSocket ??= PageWebSocket;
if (page.window === undefined) {
  const events = new EventTarget();
  Object.assign(globalThis, {
    window: globalThis,
    addEventListener: events.addEventListener.bind(events),
    removeEventListener: events.removeEventListener.bind(events),
    dispatchEvent: events.dispatchEvent.bind(events),
  });
}

installRecordingLogger();
