// The account probe: which account a cookie string signs in.
import { request } from '../services';
import { buildHeaders, checkResponse } from './headers';
import { xOrigin } from './config';
import type { AccountInfo } from './types';

// The first `"key":"value"` in the page whose value holds no line break.
// JSON escapes in the value are kept as they stand.
function findStringValue(page: string, key: string): string | undefined {
  const match = new RegExp(`"${key}":"(.*?)"`).exec(page);
  return match?.[1];
}

/** X's web page as the cookie string's account sees it. */
export async function fetchXPage(cookieString: string): Promise<string> {
  const response = await request({
    method: 'GET',
    url: `${xOrigin}/`,
    responseType: 'text',
    headers: { ...buildHeaders(false), Cookie: cookieString },
  });
  checkResponse(response);
  return typeof response.body === 'string' ? response.body : '';
}

export async function fetchAccountInfo(cookieString: string): Promise<AccountInfo> {
  const page = await fetchXPage(cookieString);
  const screenName = findStringValue(page, 'screen_name');
  if (screenName === undefined) throw new Error('Cannot find name in response');
  const avatar = findStringValue(page, 'profile_image_url_https');
  if (avatar === undefined) throw new Error('Cannot find avatar in response');
  return { screenName, avatar };
}
