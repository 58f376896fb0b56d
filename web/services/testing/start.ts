// Loads the services afresh behind a fake host, as the page's script start does.
import { vi } from 'vitest';
import { FakeHost } from './fake-host';

export async function startServices(prepare?: (host: FakeHost) => void) {
  vi.resetModules();
  const bridge = await import('../host-bridge');
  const host = new FakeHost(bridge.hostChannel());
  prepare?.(host);
  const services = await import('../index');
  return { host, services };
}

/** A promise the test settles itself. */
export function deferred<T = unknown>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
