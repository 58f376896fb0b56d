// The stand-in X as gallery-dl reaches it: the GraphQL operations it asks
// for (any query id), answered with the same account the program crawls, in
// pages of the size it asks for, each post a timeline item of its own.
import { generatedAccount } from '../../tests/e2e/harness/accounts.mjs';
import { queryIds } from '../../tests/e2e/harness/x-service.mjs';

/** @param {any} answer */
const instructionsOf = (answer) => (answer.data.user.result.timeline_v2 ?? answer.data.user.result.timeline).timeline.instructions;

// The user fields X wrote in the legacy form beyond those the program reads.
const legacyUserFields = {
  entities: { description: { urls: [] } },
  fast_followers_count: 0,
  has_custom_timelines: false,
  is_translator: false,
  listed_count: 1,
  location: '',
  pinned_tweet_ids_str: [],
  possibly_sensitive: false,
  profile_banner_url: 'https://pbs.twimg.com/profile_banners/1/1',
  profile_interstitial_type: '',
  protected: false,
  translator_type: 'none',
  url: null,
  withheld_in_countries: [],
};

/** Adds the legacy user fields to every user of an answer. @param {any} node */
function withUserFields(node) {
  if (Array.isArray(node)) node.forEach(withUserFields);
  else if (node && typeof node === 'object') {
    if (node.__typename === 'User' && node.legacy?.screen_name) node.legacy = { ...legacyUserFields, ...node.legacy };
    Object.values(node).forEach(withUserFields);
  }
  return node;
}

/**
 * @param {any} account a generated account
 * @param {{ authToken: string, ct0: string }} session the signed-in session's cookies
 * @param {any[]} log where every request gallery-dl makes is noted
 */
export function createGalleryDlX(account, session, log) {
  /** @type {Map<number, any>} */
  const twins = new Map();
  /** The same posts, in pages of `count`, in the form with legacy user fields. @param {number} count */
  const twin = (count) => {
    if (!twins.has(count)) {
      twins.set(
        count,
        generatedAccount({
          screenName: account.screenName,
          name: account.name,
          id: account.id,
          posts: account.posts,
          tweetsPageSize: count,
          form: '2024',
        }),
      );
    }
    return twins.get(count);
  };

  /** A page of the media timeline: its posts as items, then the cursors (no Bottom one after the last page). */
  const mediaPage = (count, page) => {
    const answer = twin(count).tweetsPage(page);
    const add = instructionsOf(answer).find((i) => i.type === 'TimelineAddEntries');
    add.entries = add.entries.flatMap((/** @type {any} */ entry) =>
      entry.content.entryType === 'TimelineTimelineModule'
        ? entry.content.items.map((/** @type {any} */ item) => ({
            entryId: `tweet-${item.item.itemContent.tweet_results.result.rest_id}`,
            sortIndex: item.item.itemContent.tweet_results.result.rest_id,
            content: { entryType: 'TimelineTimelineItem', __typename: 'TimelineTimelineItem', itemContent: item.item.itemContent },
          }))
        : [entry],
    );
    return answer;
  };

  /** @param {import('node:http').ServerResponse} res @param {number} status @param {any} body */
  const send = (res, status, body) => {
    res.writeHead(status, { 'content-type': 'application/json; charset=utf-8' });
    res.end(JSON.stringify(body));
  };

  /**
   * @param {import('node:http').IncomingMessage} req
   * @param {import('node:http').ServerResponse} res
   * @param {string} name
   * @param {Function} [own] the world's handler of the name
   */
  function handle(req, res, name, own) {
    const url = new URL(req.url ?? '/', `https://${name}`);
    const match = /^(?:\/i\/api)?\/graphql\/([^/]+)\/([^/]+)$/.exec(url.pathname);
    // The program's own requests go on to the world's stand-in.
    if (own && (!match || queryIds[match[2]] === match[1])) return own(req, res, name);
    /** @type {Record<string, any>} */
    const entry = {
      host: name,
      method: req.method,
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      cookie: req.headers.cookie,
      csrf: req.headers['x-csrf-token'],
      auth: req.headers['authorization'] ? 'Bearer …' : undefined,
      guest: req.headers['x-guest-token'],
      at: Date.now(),
    };
    log.push(entry);
    if (!match) return send(res, 404, { errors: [{ code: 34, message: 'Sorry, that page does not exist.' }] });
    // Signed in: both session cookies, and the CSRF header matching ct0.
    const cookies = new Map((req.headers.cookie ?? '').split(/;\s*/).map((c) => /** @type {[string, string]} */ (c.split('=', 2))));
    if (cookies.get('auth_token') !== session.authToken || cookies.get('ct0') !== session.ct0 || entry.csrf !== session.ct0) {
      return send(res, 403, { errors: [{ code: 353, message: 'This request requires a matching csrf cookie and header.' }] });
    }
    let variables = {};
    try {
      variables = JSON.parse(url.searchParams.get('variables') ?? '{}');
    } catch {
      return send(res, 400, { errors: [{ message: 'variables do not parse' }] });
    }
    const op = match[2];
    if (op === 'UserByScreenName') {
      if (variables.screen_name?.toLowerCase() !== account.screenName.toLowerCase()) return send(res, 200, { data: { user: {} } });
      return send(res, 200, withUserFields(twin(20).lookupAnswer()));
    }
    if (op === 'UserMedia' && variables.userId === account.id) {
      const count = Number(variables.count) || 20;
      const page =
        variables.cursor === undefined ? 0 : Number(new RegExp(`^${account.id}-tweets-(\\d+)$`).exec(variables.cursor)?.[1]);
      if (!Number.isInteger(page)) return send(res, 400, { errors: [{ message: `unknown cursor ${variables.cursor}` }] });
      entry.page = page;
      return send(res, 200, withUserFields(mediaPage(count, page)));
    }
    return send(res, 404, { errors: [{ message: 'Query: Unspecified' }] });
  }

  return { handle };
}
