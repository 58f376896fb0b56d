// The stand-in X service: the web origin's root page (the account probe and
// the web client's script tags and switch values), the web client's scripts
// and the three GraphQL operations, each request checked the way X needs it.
// A request that X would refuse is answered 4xx and noted in `violations`.
// It knows the query ids of X's web client of August 2026 and of November
// 2026 and answers 404 to any other. A journey can retire them all
// (`retire`): from then on it answers only the fresh ids its scripts name,
// and only with the switches they list, valued as the page gives them.
import { randomBytes } from 'node:crypto';
import { readFixture } from './accounts.mjs';
import { buildWebClient, freshQueryId, operationNames } from './web-client.mjs';

export const bearerToken =
  'AAAAAAAAAAAAAAAAAAAAANRILgAAAAAAnNwIzUejRCOuH5E6I8xnZz4puTs%3D1Zv7ttfk8LF81IUq16cHjhLTvJu4FA33AGWWjCpTnA';

const flags = (names, values) => Object.fromEntries(names.map((n, i) => [n, values[i]]));

const userByScreenNameFeatures = flags(
  [
    'hidden_profile_likes_enabled',
    'hidden_profile_subscriptions_enabled',
    'responsive_web_graphql_exclude_directive_enabled',
    'verified_phone_label_enabled',
    'subscriptions_verification_info_is_identity_verified_enabled',
    'subscriptions_verification_info_verified_since_enabled',
    'highlights_tweets_tab_ui_enabled',
    'responsive_web_twitter_article_notes_tab_enabled',
    'creator_subscriptions_tweet_preview_api_enabled',
    'responsive_web_graphql_skip_user_profile_image_extensions_enabled',
    'responsive_web_graphql_timeline_navigation_enabled',
  ],
  [true, true, true, false, true, true, true, false, true, false, true],
);

const userMediaFeatures = flags(
  [
    'responsive_web_graphql_exclude_directive_enabled',
    'verified_phone_label_enabled',
    'creator_subscriptions_tweet_preview_api_enabled',
    'responsive_web_graphql_timeline_navigation_enabled',
    'responsive_web_graphql_skip_user_profile_image_extensions_enabled',
    'c9s_tweet_anatomy_moderator_badge_enabled',
    'tweetypie_unmention_optimization_enabled',
    'responsive_web_edit_tweet_api_enabled',
    'graphql_is_translatable_rweb_tweet_is_translatable_enabled',
    'view_counts_everywhere_api_enabled',
    'longform_notetweets_consumption_enabled',
    'responsive_web_twitter_article_tweet_consumption_enabled',
    'tweet_awards_web_tipping_enabled',
    'freedom_of_speech_not_reach_fetch_enabled',
    'standardized_nudges_misinfo',
    'tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled',
    'rweb_video_timestamps_enabled',
    'longform_notetweets_rich_text_read_enabled',
    'longform_notetweets_inline_media_enabled',
    'responsive_web_media_download_video_enabled',
    'responsive_web_enhance_cards_enabled',
  ],
  // prettier-ignore
  [true, false, true, true, false, true, true, true, true, true, true, true, false, true, true, true, true, true, true, false, false],
);

const userTweetsFeatures = flags(
  [
    'rweb_tipjar_consumption_enabled',
    'responsive_web_graphql_exclude_directive_enabled',
    'verified_phone_label_enabled',
    'creator_subscriptions_tweet_preview_api_enabled',
    'responsive_web_graphql_timeline_navigation_enabled',
    'responsive_web_graphql_skip_user_profile_image_extensions_enabled',
    'communities_web_enable_tweet_community_results_fetch',
    'c9s_tweet_anatomy_moderator_badge_enabled',
    'articles_preview_enabled',
    'tweetypie_unmention_optimization_enabled',
    'responsive_web_edit_tweet_api_enabled',
    'graphql_is_translatable_rweb_tweet_is_translatable_enabled',
    'view_counts_everywhere_api_enabled',
    'longform_notetweets_consumption_enabled',
    'responsive_web_twitter_article_tweet_consumption_enabled',
    'tweet_awards_web_tipping_enabled',
    'creator_subscriptions_quote_tweet_preview_enabled',
    'freedom_of_speech_not_reach_fetch_enabled',
    'standardized_nudges_misinfo',
    'tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled',
    'tweet_with_visibility_results_prefer_gql_media_interstitial_enabled',
    'rweb_video_timestamps_enabled',
    'longform_notetweets_rich_text_read_enabled',
    'longform_notetweets_inline_media_enabled',
    'responsive_web_enhance_cards_enabled',
  ],
  // prettier-ignore
  [true, true, false, true, true, false, true, true, false, true, true, true, true, true, true, false, false, true, true, true, false, true, true, true, false],
);

// X's web client of August 2026: its query ids, and the switches it sends
// beyond each operation's own ones (the lookup's list, then the common one).
const webClient = readFixture('web-client-2026-08.json');

/** The switches an operation sends: its own, then each further one not yet there, in order. */
function withWebClient(own, ...lists) {
  const switches = { ...own };
  for (const list of lists) for (const [name, value] of list) if (!(name in switches)) switches[name] = value;
  return switches;
}

/** The `features` each operation must send, keys in order. */
export const features = {
  UserByScreenName: withWebClient(userByScreenNameFeatures, webClient.userByScreenNameFeatures, webClient.commonFeatures),
  UserMedia: withWebClient(userMediaFeatures, webClient.commonFeatures),
  UserTweets: withWebClient(userTweetsFeatures, webClient.commonFeatures),
};

/** The query ids X answered in August 2026. */
export const queryIds = webClient.queryIds;

/** The query ids of X's web client of November 2026, which it answers as well. */
export const laterQueryIds = {
  UserByScreenName: 'AMIBMjtxEEATh4z8V9GtRg',
  UserMedia: 'iTSlWbsmD00dAE7Sk9xvIw',
  UserTweets: '7_KBXBpG0zBPRN6UCIV0-w',
};

/** The query ids X used before and has retired. */
export const retiredQueryIds = {
  UserByScreenName: 'NimuplG1OB7Fd2btCLdBOw',
  UserMedia: 'cEjpJXA15Ok78yO4TUQPeQ',
  UserTweets: '9zyyd1hebl7oNWIPdA8HRw',
};

// What each operation must send with a pinned id: the parameter names in
// order, and the expected value of each parameter given the variables the
// program sent.
const pinned = {
  UserByScreenName: {
    name: 'UserByScreenName',
    params: ['features', 'fieldToggles', 'variables'],
    expected: (v) => ({
      features: features.UserByScreenName,
      fieldToggles: { withAuxiliaryUserLabels: false },
      variables: { screen_name: v.screen_name, withSafetyModeUserFields: true },
    }),
  },
  UserMedia: {
    name: 'UserMedia',
    params: ['features', 'variables'],
    expected: (v) => ({
      features: features.UserMedia,
      variables: {
        userId: v.userId,
        count: 20,
        ...('cursor' in v ? { cursor: v.cursor } : {}),
        includePromotedContent: false,
        withClientEventToken: false,
        withBirdwatchNotes: false,
        withVoice: true,
        withV2Timeline: true,
      },
    }),
  },
  UserTweets: {
    name: 'UserTweets',
    params: ['features', 'variables'],
    expected: (v) => ({
      features: features.UserTweets,
      variables: {
        userId: v.userId,
        count: 20,
        ...('cursor' in v ? { cursor: v.cursor } : {}),
        includePromotedContent: true,
        withQuickPromoteEligibilityTweetFields: true,
        withVoice: true,
        withV2Timeline: true,
      },
    }),
  },
};

/** Every pinned id, by id. */
const pinnedIds = new Map(operationNames.flatMap((name) => [queryIds[name], laterQueryIds[name]].map((id) => [id, pinned[name]])));

/** A query value in the application/x-www-form-urlencoded form of the URL Standard. */
export function formEncode(text) {
  let out = '';
  for (const byte of Buffer.from(text, 'utf8')) {
    const c = String.fromCharCode(byte);
    if (/[A-Za-z0-9*\-._]/.test(c)) out += c;
    else if (c === ' ') out += '+';
    else out += '%' + byte.toString(16).toUpperCase().padStart(2, '0');
  }
  return out;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Resets the TCP connection under a request (an RST, not an orderly close). */
export function resetConnection(req) {
  // Under TLS the TCP socket is the TLS socket's parent.
  for (const socket of [req.socket._parent, req.socket]) {
    if (typeof socket?.resetAndDestroy !== 'function') continue;
    try {
      socket.resetAndDestroy();
      return;
    } catch {
      /* not a TCP handle */
    }
  }
  req.socket.destroy();
}

/**
 * Sends an answer, or a fault in its place:
 *   undefined       the answer, 200
 *   { status }      that status with an X error body
 *   'truncated'     200 with the first half of the JSON text
 *   'reset'         the connection reset, no answer
 *   { json }        200 with this body instead
 *   { delay }       the answer after a pause
 *   { gate }        the answer once the promise has settled
 */
async function answer(req, res, body, fault) {
  if (fault?.delay) await sleep(fault.delay);
  if (fault?.gate) await fault.gate;
  if (fault?.then) return answer(req, res, body, await fault);
  if (fault === 'reset') return resetConnection(req);
  if (fault?.status) {
    res.writeHead(fault.status, { 'content-type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify({ errors: [{ code: 131, message: 'Internal error' }] }));
    return;
  }
  let text = JSON.stringify(fault?.json ?? body);
  if (fault === 'truncated') text = text.slice(0, Math.floor(text.length / 2));
  res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
  res.end(text);
}

export function createXService() {
  const session = {
    authToken: randomBytes(20).toString('hex'),
    ct0: randomBytes(16).toString('hex'),
    screenName: 'e2e_viewer',
    avatar: 'https://pbs.twimg.com/profile_images/1000/viewer_normal.jpg',
  };
  session.cookieString = `auth_token=${session.authToken};ct0=${session.ct0}`;

  const accounts = new Map();
  // 0 while X answers the pinned ids; one more at each retirement.
  let generation = 0;
  let retiredAnswer = '404';
  /** @type {Record<string, string>} */
  let ids = { ...laterQueryIds };
  let build = null;
  let buildKey = '';
  const service = {
    session,
    /** Requests that X would refuse, with the reason. */
    violations: [],
    /**
     * Every request that reached the service: { op, path, queryId, retired,
     * variables, account, page, at }; op 'probe' for the page, 'script' for a
     * script of the web client.
     */
    log: [],
    /**
     * The web client the page names: its layout ('responsive' or 'x-web')
     * and whether its scripts hold the three operations. Read at each
     * request of the page or a script.
     */
    /** @type {{ layout: 'responsive' | 'x-web', withOperations: boolean }} */
    webClient: { layout: 'responsive', withOperations: true },
    /** The web client as now published: { scripts, operations, outside, ... }. */
    published() {
      const key = `${generation}/${service.webClient.layout}/${service.webClient.withOperations}`;
      if (key !== buildKey) {
        build = buildWebClient({ ...service.webClient, ids, pinned: features });
        buildKey = key;
      }
      return build;
    },
    /**
     * Retires every query id known so far, the pinned ones and any fresh
     * ones: from now on they are answered with `how`, '404' (404 and "Query:
     * Unspecified") or 'unspecified' (200, "Query: Unspecified" and no
     * data), and the scripts name fresh ids.
     * @param {'404' | 'unspecified'} [how]
     */
    retire(how = '404') {
      generation += 1;
      retiredAnswer = how;
      ids = Object.fromEntries(operationNames.map((name) => [name, freshQueryId()]));
      return service.published();
    },
    /** Whether X has retired the pinned ids. */
    get retired() {
      return generation > 0;
    },
    /** Faults by operation ('lookup', 'media', 'tweets'): (entry) => fault or undefined. */
    faults: {},
    holds: [],
    /**
     * Holds the answer to one timeline page ('media' or 'tweets') of an
     * account until `release()`; `reached()` tells whether it was asked for.
     */
    hold(timeline, screenName, page) {
      let release;
      const hold = { timeline, screenName, page, reached: false, gate: new Promise((r) => (release = r)) };
      service.holds.push(hold);
      return {
        reached: () => hold.reached,
        release() {
          service.holds.splice(service.holds.indexOf(hold), 1);
          release();
        },
      };
    },
    addAccount(account) {
      accounts.set(account.screenName.toLowerCase(), account);
      return account;
    },
    account: (screenName) => accounts.get(screenName.toLowerCase()),
    /** @param {string} op @param {(entry: any) => boolean} [filter] */
    requestsOf(op, filter = () => true) {
      return service.log.filter((e) => e.op === op && filter(e));
    },
    handle,
  };

  const refuse = (res, entry, status, reason, body) => {
    service.violations.push({ ...entry, status, reason });
    res.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(body ?? { errors: [{ code: 200, message: reason }] }));
  };

  function probe(req, res, entry) {
    const h = req.headers;
    if (req.method !== 'GET') return refuse(res, entry, 405, `probe method ${req.method}`);
    if (h.referer !== 'https://x.com') return refuse(res, entry, 400, `probe Referer ${h.referer}`);
    if (!h['user-agent']?.includes('AppleWebKit')) return refuse(res, entry, 400, `probe User-Agent ${h['user-agent']}`);
    if ('authorization' in h || 'x-csrf-token' in h) return refuse(res, entry, 400, 'probe sent credentials beyond the cookie');
    res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
    const client = service.published();
    const page = (state) =>
      `<!DOCTYPE html><html><head><title>X</title>${client.tags}</head><body><script>window.__INITIAL_STATE__=` +
      `${state.slice(0, -1)},"featureSwitch":${JSON.stringify(client.featureSwitch)}};</script></body></html>`;
    if (h.cookie === session.cookieString) {
      entry.signedIn = true;
      res.end(
        page(
          `{"entities":{"users":{"entities":{"1000":` +
            `{"id_str":"1000","name":"E2E Viewer","screen_name":"${session.screenName}",` +
            `"profile_image_url_https":"${session.avatar}"}}}}}`,
        ),
      );
    } else {
      // The signed-out page knows no account.
      entry.signedIn = false;
      res.end(page('{"session":{"user_id":null}}'));
    }
  }

  /** A script of the web client, on abs.twimg.com. */
  function script(req, res) {
    const url = new URL(req.url, 'https://abs.twimg.com');
    const entry = { op: 'script', path: url.pathname, at: Date.now(), headers: req.headers };
    service.log.push(entry);
    const h = req.headers;
    if (req.method !== 'GET') return refuse(res, entry, 405, `script method ${req.method}`);
    // X's cookies and tokens belong to x.com only.
    for (const name of ['cookie', 'authorization', 'x-csrf-token']) {
      if (name in h) return refuse(res, entry, 400, `script request with ${name}`);
    }
    const text = service.published().scripts.get(url.pathname);
    entry.status = text === undefined ? 404 : 200;
    if (text === undefined) {
      res.writeHead(404, { 'content-type': 'text/plain' });
      res.end('not found');
      return;
    }
    res.writeHead(200, { 'content-type': 'application/javascript; charset=utf-8' });
    res.end(text);
  }

  // X's answer to a query id it does not know, or no longer knows.
  function unknownId(res, entry, url) {
    const body = { errors: [{ message: 'Query: Unspecified', extensions: { name: 'GraphQLError' } }] };
    if (generation > 0 && retiredAnswer === 'unspecified') {
      service.violations.push({ ...entry, status: 200, reason: `retired operation ${url.pathname}` });
      res.writeHead(200, { 'content-type': 'application/json; charset=utf-8' });
      res.end(JSON.stringify(body));
      return;
    }
    return refuse(res, entry, 404, `${generation > 0 ? 'retired' : 'unknown'} operation ${url.pathname}`, body);
  }

  const decode = (value) => decodeURIComponent(value.replace(/\+/g, ' '));

  /**
   * The parameters of a fresh id: features, the field toggles when the
   * scripts list any, and variables, in any order. Every switch the scripts
   * list must come with the page's value (X names the missing ones); every
   * listed field toggle with false. Returns the variables, or null once refused.
   */
  function freshParameters(res, entry, op, fresh, raw) {
    const names = raw.map(([name]) => name);
    const want = ['features', ...(fresh.toggles.length ? ['fieldToggles'] : []), 'variables'];
    if (names.length !== want.length || !want.every((n) => names.includes(n))) {
      refuse(res, entry, 400, `${op.name} parameters ${names.join(',')}`);
      return null;
    }
    const values = {};
    for (const [name, value] of raw) {
      try {
        values[name] = JSON.parse(decode(value));
      } catch {
        refuse(res, entry, 400, `${op.name} ${name} do not parse`);
        return null;
      }
    }
    const sent = values.features ?? {};
    const missing = Object.keys(fresh.switches).filter((name) => typeof sent[name] !== 'boolean');
    if (missing.length) {
      const message = `The following features cannot be null: ${missing.join(', ')}`;
      refuse(res, entry, 400, message, {
        errors: [{ message, extensions: { name: 'BadRequestError', source: 'Client', code: 336, kind: 'Validation' }, code: 336 }],
      });
      return null;
    }
    for (const [name, value] of Object.entries(fresh.switches)) {
      if (sent[name] !== value) {
        refuse(res, entry, 400, `${op.name} feature ${name}=${sent[name]}, the page gives ${value}`);
        return null;
      }
    }
    for (const name of fresh.toggles) {
      if (values.fieldToggles?.[name] !== false) {
        refuse(res, entry, 400, `${op.name} field toggle ${name}=${values.fieldToggles?.[name]}`);
        return null;
      }
    }
    const variables = values.variables;
    const expected = op.expected(variables ?? {}).variables;
    if (JSON.stringify(variables) !== JSON.stringify(expected)) {
      refuse(res, entry, 400, `${op.name} variables=${JSON.stringify(variables)}`);
      return null;
    }
    return variables;
  }

  /** The parameters of a pinned id, exactly as the program pins them. Returns the variables, or null once refused. */
  function pinnedParameters(res, entry, op, raw, url) {
    const names = raw.map(([name]) => name);
    if (names.join(',') !== op.params.join(',')) {
      refuse(res, entry, 400, `${op.name} parameters ${names.join(',')}`);
      return null;
    }
    let variables;
    try {
      variables = JSON.parse(url.searchParams.get('variables'));
    } catch {
      refuse(res, entry, 400, `${op.name} variables do not parse`);
      return null;
    }
    const expected = op.expected(variables);
    for (const [name, value] of raw) {
      const want = formEncode(JSON.stringify(expected[name]));
      if (value !== want) {
        refuse(res, entry, 400, `${op.name} ${name}=${decode(value)}`);
        return null;
      }
    }
    return variables;
  }

  function graphql(req, res, entry, url) {
    const match = /^\/i\/api\/graphql\/([^/]+)\/([^/]+)$/.exec(url.pathname);
    if (!match) return unknownId(res, entry, url);
    const [, id, name] = match;
    entry.queryId = id;
    if (operationNames.includes(name)) entry.op = name;
    const fresh = generation > 0 ? service.published().operations[name] : undefined;
    const op = fresh?.id === id ? pinned[name] : generation === 0 ? pinnedIds.get(id) : undefined;
    if (!op || op.name !== name) {
      entry.retired = generation > 0 && operationNames.includes(name);
      return unknownId(res, entry, url);
    }
    entry.op = op.name;
    entry.fresh = Boolean(fresh);
    if (req.method !== 'GET') return refuse(res, entry, 405, `${op.name} method ${req.method}`);
    const h = req.headers;
    if (h.authorization !== `Bearer ${bearerToken}`) return refuse(res, entry, 401, `${op.name} Authorization ${h.authorization}`);
    if (h.referer !== 'https://x.com') return refuse(res, entry, 400, `${op.name} Referer ${h.referer}`);
    if (!h['user-agent']?.includes('AppleWebKit')) return refuse(res, entry, 400, `${op.name} User-Agent ${h['user-agent']}`);
    if (h.cookie !== session.cookieString) {
      return refuse(res, entry, 401, `${op.name} Cookie ${h.cookie}`, {
        errors: [{ code: 32, message: 'Could not authenticate you.' }],
      });
    }
    if (h['x-csrf-token'] !== session.ct0) {
      return refuse(res, entry, 403, `${op.name} X-Csrf-Token ${h['x-csrf-token']}`, {
        errors: [{ code: 353, message: 'This request requires a matching csrf cookie and header.' }],
      });
    }
    const raw = (url.search.slice(1) || '').split('&').map((pair) => pair.split('='));
    const variables = fresh ? freshParameters(res, entry, op, fresh, raw) : pinnedParameters(res, entry, op, raw, url);
    if (!variables) return;
    entry.variables = variables;
    if ('cursor' in variables && typeof variables.cursor !== 'string')
      return refuse(res, entry, 400, `${op.name} cursor ${variables.cursor}`);

    if (op.name === 'UserByScreenName') {
      const account = service.account(variables.screen_name);
      entry.account = account?.screenName ?? variables.screen_name;
      const fault = service.faults.lookup?.(entry);
      // An unknown name: X answers with an empty user.
      return answer(req, res, account ? account.lookupAnswer() : { data: { user: {} } }, fault);
    }
    const account = [...accounts.values()].find((a) => a.id === variables.userId);
    if (!account) return refuse(res, entry, 400, `${op.name} unknown userId ${variables.userId}`);
    const timeline = op.name === 'UserMedia' ? 'media' : 'tweets';
    const page = account.pageOf(timeline, variables.cursor);
    if (page === null) return refuse(res, entry, 400, `${op.name} unknown cursor ${variables.cursor}`);
    entry.account = account.screenName;
    entry.page = page;
    const held = service.holds.find((h) => h.timeline === timeline && h.screenName === account.screenName && h.page === page);
    if (held) held.reached = true;
    const fault = held ? { gate: held.gate } : service.faults[timeline]?.(entry);
    return answer(req, res, timeline === 'media' ? account.mediaPage(page) : account.tweetsPage(page), fault);
  }

  function handle(req, res) {
    const url = new URL(req.url, 'https://x.com');
    const entry = { op: url.pathname === '/' ? 'probe' : 'other', path: url.pathname, at: Date.now(), headers: req.headers };
    service.log.push(entry);
    if (url.pathname === '/') return probe(req, res, entry);
    if (url.pathname.startsWith('/i/api/graphql/')) return graphql(req, res, entry, url);
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found');
  }
  service.handleScript = script;

  return service;
}
