// The HTTP bridge over the host's network_fetch. (Contract: the full bridge replaces these bodies.)
import { invoke } from './host-bridge';

export type ResponseType = 'json' | 'text' | 'binary';

export type RequestOptions = {
  url: string;
  method?: string;
  query?: Record<string, string>;
  body?: string;
  headers?: Record<string, string>;
  responseType: ResponseType;
};

/** The host's answer: final status, headers by lower-case name, body by response type. */
export type Response<B = unknown> = {
  status: number;
  headers: Record<string, string[]>;
  body: B;
};

/** The host's system proxy table: scheme to "host[:port]". */
export type SystemProxyTable = Record<string, string>;

export function networkFetch(
  method: string,
  url: string,
  body: string,
  enableProxy: boolean,
  proxyUrl: string,
  headers: Record<string, string>,
  responseType: ResponseType,
): Promise<Response> {
  return invoke('network_fetch', { method, url, body, enableProxy, proxyUrl, headers, responseType });
}

export async function request(options: RequestOptions): Promise<Response> {
  return networkFetch(options.method ?? 'GET', options.url, options.body ?? '', false, '', options.headers ?? {},
    options.responseType);
}

export async function getSystemProxyUrl(): Promise<string> {
  const table = await invoke<SystemProxyTable>('network_get_system_proxy_url');
  const entry = table.https || table.http;
  return entry ? `http://${entry}` : '';
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
