// The X web API client.
export * from './types';
export { xHost, xLegacyHost, xBearerToken, xOrigin, xLegacyOrigin } from './config';
export { buildHeaders, checkResponse } from './headers';
export { fetchAccountInfo } from './account';
export { getUserByScreenName, getUserMediaPage, getUserTweetsPage } from './graphql';
export { RetiredQueryError } from './operations';
export { mapTweetResults, parseXDate } from './records';
export { getDownloadUrl, postUrl, profileUrl } from './urls';
