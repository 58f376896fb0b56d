// Fixed configuration of the X client. These are not user settings: they are
// never stored in the state files and never shown.

/** Host name of the X service; the web origin is "https://" + xHost. */
export const xHost = 'x.com';

/** The X service's older host name; used only for links to posts and profiles. */
export const xLegacyHost = 'twitter.com';

/**
 * The public bearer token of X's web client, sent on every authenticated call.
 * Sent exactly as written: the "%3D" stays percent-encoded.
 */
export const xBearerToken =
  'AAAAAAAAAAAAAAAAAAAAANRILgAAAAAAnNwIzUejRCOuH5E6I8xnZz4puTs%3D1Zv7ttfk8LF81IUq16cHjhLTvJu4FA33AGWWjCpTnA';

export const xOrigin = `https://${xHost}`;
export const xLegacyOrigin = `https://${xLegacyHost}`;
