// Loads the services afresh behind a fake host, as the page's script start does.
import { vi } from 'vitest';
import { FakeHost } from './fake-host';

export async function startServices(prepare?: (host: FakeHost) => void) {
  vi.resetModules();
  const bridge = await import('../services/host-bridge');
  const host = new FakeHost(bridge.hostChannel());
  prepare?.(host);
  const services = await import('../services/index');
  return { host, services };
}

/** The front-end services as a test loads them. */
export type Services = Awaited<ReturnType<typeof startServices>>['services'];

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

/**
 * The services as the page has them once running: the settings loaded and the
 * logger installed; with fake timers (from `now`, when given) and a console
 * that keeps quiet and records.
 */
export async function startLoggedServices(now?: Date) {
  vi.useFakeTimers({ ...(now && { now }), toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  for (const method of ['info', 'warn', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => {});
  const started = await startServices();
  await started.services.settingsLoaded;
  await started.host.settle();
  started.services.installLogger();
  return started;
}

/** Ends what `startLoggedServices` set up. */
export function stopLoggedServices(host: FakeHost): void {
  host.stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
}
