// The HTTP bridge over the host's network_fetch, with retries and the user's
// proxy settings.
import { untilAborted } from './abort';
import { invoke } from './host-bridge';
import { categoryLogger } from './logger';
import { settingsStore } from './stores/settings';

export type ResponseType = 'json' | 'text' | 'binary';

export type RequestOptions = {
  url: string;
  method?: string;
  query?: Record<string, string>;
  body?: string;
  headers?: Record<string, string>;
  responseType: ResponseType;
  /** Ends the request: no further attempt is made and it rejects at once with the signal's reason. */
  signal?: AbortSignal;
  /**
   * Asked after each failed attempt: an answer it gives ends the request with
   * that answer, a rejection ends it with that failure, and nothing goes on
   * with the retries as usual.
   */
  onFailure?: (error: unknown) => Promise<Response | undefined>;
};

/** The host's answer: final status, headers by lower-case name, body by response type. */
export type Response<B = unknown> = {
  status: number;
  headers: Record<string, string[]>;
  body: B;
};

/** The host's system proxy table: scheme to "host[:port]". */
export type SystemProxyTable = Record<string, string>;

/** Attempts of one request, the first included. */
export const maxRequestAttempts = 16;
export const firstRetryDelay = 100;
export const maxRetryDelay = 16000;

let requestCounter = 0;
const net = categoryLogger('NET');

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** One network_fetch command, with its request and response lines. */
export async function networkFetch(
  method: string,
  url: string,
  body: string,
  enableProxy: boolean,
  proxyUrl: string,
  headers: Record<string, string>,
  responseType: ResponseType,
): Promise<Response> {
  const started = Date.now();
  const n = requestCounter++;
  net.info(`REQ_${n}`, method, url, { body, enableProxy, proxyUrl, headers, responseType });
  const response = await invoke<Response>('network_fetch', {
    method,
    url,
    body,
    enableProxy,
    proxyUrl,
    headers,
    responseType,
  });
  net.info(`RES_${n}(+${Date.now() - started}ms)`, response.status, url, response);
  return response;
}

/** The URL to send: the given one with the query appended, form-urlencoded. */
export function requestUrl(url: string, query?: Record<string, string>): string {
  const parsed = new URL(url);
  if (query) {
    for (const [name, value] of Object.entries(query)) parsed.searchParams.append(name, value);
  }
  return parsed.href;
}

/**
 * Sends a request through the host; a failed attempt is tried again, up to
 * 16 attempts with a doubling wait, unless `final` says it is not worth one.
 * Responses of every status are returned.
 * Once `signal` is aborted no further attempt is made, the wait between
 * attempts ends, and the request rejects with the signal's reason.
 */
export async function request(options: RequestOptions): Promise<Response> {
  const url = requestUrl(options.url, options.query);
  const { signal } = options;
  const { enable, url: proxyAddress, useSystem } = settingsStore.getState().proxy;
  const proxyUrl = useSystem ? '' : proxyAddress;

  let delay = firstRetryDelay;
  let lastError: unknown;
  for (let attempt = 1; attempt <= maxRequestAttempts; attempt++) {
    signal?.throwIfAborted();
    try {
      const fetched = networkFetch(
        options.method ?? 'GET',
        url,
        options.body ?? '',
        enable,
        proxyUrl,
        options.headers ?? {},
        options.responseType,
      );
      return await untilAborted(fetched, signal);
    } catch (error) {
      signal?.throwIfAborted();
      const instead = await untilAborted(options.onFailure?.(error) ?? Promise.resolve(undefined), signal);
      if (instead) return instead;
      lastError = error;
      net.warn(`Request failed, retry after ${delay}ms, remaining retry count: ${maxRequestAttempts + 1 - attempt}`, error);
      await untilAborted(sleep(delay), signal);
      delay = Math.min(delay * 2, maxRetryDelay);
    }
  }
  net.error('Max retry count reached, last error:', lastError);
  throw lastError;
}

/** The system proxy as an address ("http://" and the https entry, else the http one), or "". */
export async function getSystemProxyUrl(): Promise<string> {
  const table = await invoke<SystemProxyTable>('network_get_system_proxy_url');
  const entry = table.https || table.http;
  return entry ? `http://${entry}` : '';
}
