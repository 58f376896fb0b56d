// Headers of every call to X and the status check of every answer.
import { appStateStore, parseCookieString, type Response } from '../services';
import { xBearerToken, xOrigin } from './config';

function userAgent(): string {
  return typeof navigator === 'undefined' ? '' : navigator.userAgent;
}

/**
 * The headers of a call to X, in sending order. Authenticated calls carry the
 * stored cookie string as it is read at this moment.
 */
export function buildHeaders(authenticated = true): Record<string, string> {
  const headers: Record<string, string> = {
    'User-Agent': userAgent(),
    Referer: xOrigin,
  };
  if (authenticated) {
    const cookieString = appStateStore.getState().cookieString;
    headers.Authorization = `Bearer ${xBearerToken}`;
    headers.Cookie = cookieString;
    const csrfToken = parseCookieString(cookieString).get('ct0');
    if (csrfToken !== undefined) headers['X-Csrf-Token'] = csrfToken;
  }
  return headers;
}

/** Throws on a status of 400 or more, after logging the whole response. */
export function checkResponse(response: Response): void {
  if (response.status >= 400) {
    log.error(`Response error: status=${response.status}`, response);
    throw new Error(`Response error: status=${response.status}`);
  }
}
