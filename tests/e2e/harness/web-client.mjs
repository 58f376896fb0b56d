// The stand-in's X web client: the script tags and the feature-switch values
// of the x.com page, and the scripts on abs.twimg.com that carry the GraphQL
// operations in X's form, among unrelated text. Two layouts, as X has had
// them: 'responsive' (the page names main.<hash>.js and its chunks under
// /responsive-web/client-web/) and 'x-web' (the page names one entry under
// /x-web/x-web/, which names its chunks as "assets/<name>.js").
import { randomBytes } from 'node:crypto';
import { photoHost, scriptHost } from './names.mjs';

export const operationNames = ['UserByScreenName', 'UserMedia', 'UserTweets'];

/** A query id of X's form: 22 characters of base64url. */
export const freshQueryId = () => randomBytes(16).toString('base64url');

const hash = (n = 8) => randomBytes(n).toString('hex').slice(0, n);

// Switches X's client added since the program's lists were made.
const added = [
  'rweb_cashtags_enabled',
  'responsive_web_grok_annotations_enabled',
  'content_disclosure_indicator_enabled',
  'post_ctas_fetch_enabled',
];

// Listed by the scripts, given no value by the page: sent as false.
const unvalued = 'responsive_web_jetfuel_frame';

// Values the page gives that differ from the ones the program pins.
const changed = {
  verified_phone_label_enabled: true,
  articles_preview_enabled: true,
  responsive_web_enhance_cards_enabled: true,
  rweb_cashtags_enabled: true,
  responsive_web_grok_annotations_enabled: false,
  content_disclosure_indicator_enabled: true,
  post_ctas_fetch_enabled: true,
};

/**
 * What the client lists for each operation and what the page gives.
 * @param {Record<string, Record<string, boolean>>} pinned the switches the program pins, by operation
 */
function switchesOf(pinned) {
  const lists = {
    UserByScreenName: [...Object.keys(pinned.UserByScreenName), 'content_disclosure_indicator_enabled'],
    UserMedia: [...Object.keys(pinned.UserMedia), ...added],
    UserTweets: [...Object.keys(pinned.UserTweets), ...added, unvalued],
  };
  const values = {};
  for (const op of operationNames) for (const [name, value] of Object.entries(pinned[op])) values[name] ??= value;
  Object.assign(values, changed);
  const toggles = {
    UserByScreenName: ['withAuxiliaryUserLabels'],
    UserMedia: ['withArticlePlainText'],
    UserTweets: ['withArticlePlainText'],
  };
  return { lists, values, toggles };
}

const quoted = (names) => names.map((n) => JSON.stringify(n)).join(',');

/** One operation as X's scripts hold it. */
const operationText = (id, name, type, switches, toggles) =>
  `e.exports={queryId:"${id}",operationName:"${name}",operationType:"${type}",` +
  `metadata:{featureSwitches:[${quoted(switches)}],fieldToggles:[${quoted(toggles)}]}}`;

// Text around the operations: other operations (one whose name begins with
// one of ours), a mutation, and our operations' names outside any operation.
const decoys = {
  UserByRestId: () => operationText(freshQueryId(), 'UserByRestId', 'query', ['verified_phone_label_enabled'], []),
  UserTweetsAndReplies: () =>
    operationText(
      freshQueryId(),
      'UserTweetsAndReplies',
      'query',
      ['rweb_tipjar_consumption_enabled', 'articles_preview_enabled'],
      [],
    ),
  CreateTweet: () => operationText(freshQueryId(), 'CreateTweet', 'mutation', ['premium_content_api_read_enabled'], []),
};

const filler = [
  '"use strict";var n=r(20523),i=r(60188);const o={UserMedia:"media",UserTweets:"tweets",UserByScreenName:"profile"};',
  'function s(e){return"UserMedia"===e.operationName?"queryId":e.queryId}',
  'const l=/queryId:"(\\w+)"/;t.default=function(e){return i.Z.get("/i/api/graphql/"+e.queryId+"/"+e.operationName)};',
  '/* featureSwitches are read from window.__INITIAL_STATE__ */var c="featureSwitches";',
];

const chunk = (n, parts) =>
  `(self.webpackChunk_twitter_responsive_web=self.webpackChunk_twitter_responsive_web||[]).push([[${n}],{${parts
    .map((p, i) => `${n * 1000 + i}:(e,t,r)=>{${p}}`)
    .join(',')}}]);`;

const module = (parts) => parts.map((p, i) => `const m${i}={};((e)=>{${p}})({set exports(v){Object.assign(m${i},v)}});`).join('\n');

/**
 * One published web client.
 * @param {{ layout: 'responsive' | 'x-web', ids: Record<string, string>, withOperations: boolean, pinned: Record<string, Record<string, boolean>> }} options
 */
export function buildWebClient({ layout, ids, withOperations, pinned }) {
  const { lists, values, toggles } = switchesOf(pinned);
  const op = (name) => (withOperations ? operationText(ids[name], name, 'query', lists[name], toggles[name]) : filler[1]);

  /** @type {Map<string, string>} path on abs.twimg.com -> script text */
  const scripts = new Map();
  const tags = [];
  const url = (path) => `https://${scriptHost}${path}`;
  // A script elsewhere than on abs.twimg.com, never to be read.
  const outside = `https://${photoHost}/responsive-web/client-web/outside.${hash()}.js`;

  if (layout === 'responsive') {
    const dir = '/responsive-web/client-web/';
    const vendor = `${dir}vendor.${hash()}.js`;
    const main = `${dir}main.${hash()}.js`;
    const profile = `${dir}bundle.UserProfile.${hash()}a.js`;
    scripts.set(vendor, chunk(1, [filler[0], filler[3]]));
    scripts.set(main, chunk(2, [filler[2], decoys.UserByRestId(), op('UserByScreenName'), decoys.CreateTweet(), filler[1]]));
    scripts.set(profile, chunk(3, [filler[0], decoys.UserTweetsAndReplies(), op('UserMedia'), filler[1], op('UserTweets')]));
    tags.push(
      `<link rel="preload" as="script" crossorigin="anonymous" href="${url(vendor)}"/>`,
      `<script type="text/javascript" charset="utf-8" nonce="${hash()}" crossorigin="anonymous" src="${url(vendor)}"></script>`,
      `<script type="text/javascript" charset="utf-8" nonce="${hash()}" crossorigin="anonymous" src="${outside}"></script>`,
      `<script type="text/javascript" charset="utf-8" nonce="${hash()}" crossorigin="anonymous" src="${url(profile)}"></script>`,
      `<script type="text/javascript" charset="utf-8" nonce="${hash()}" crossorigin="anonymous" src="${url(main)}"></script>`,
    );
  } else {
    const dir = '/x-web/x-web/';
    const entry = `${dir}index-${hash()}.js`;
    const names = { vendor: `vendor-${hash()}`, profile: `profile-${hash()}`, timeline: `timeline-${hash()}` };
    const deps = [
      `assets/${names.vendor}.js`,
      `assets/${names.profile}.js`,
      `assets/${names.profile}.css`,
      `assets/${names.timeline}.js`,
    ];
    scripts.set(
      entry,
      `const __vite__mapDeps=(i,m=__vite__mapDeps,d=(m.f||(m.f=${JSON.stringify(deps)})))=>i.map(i=>d[i]);\n` +
        module([filler[2], op('UserByScreenName'), decoys.UserByRestId()]) +
        `\nconst P=()=>import("${outside}");`,
    );
    scripts.set(`${dir}assets/${names.vendor}.js`, module([filler[0], filler[3]]));
    scripts.set(`${dir}assets/${names.profile}.js`, module([decoys.CreateTweet(), op('UserMedia'), filler[1]]));
    scripts.set(`${dir}assets/${names.timeline}.js`, module([decoys.UserTweetsAndReplies(), filler[0], op('UserTweets')]));
    tags.push(`<script type="module" crossorigin src="${url(entry)}"></script>`, `<script src="${outside}"></script>`);
  }

  // The page's switch configuration: each listed switch but one, and others
  // of no operation here, some of them not true or false.
  const defaultConfig = {
    responsive_web_home_pinned_timelines_enabled: { value: true },
    responsive_web_search_max_results: { value: 40 },
    ...Object.fromEntries(Object.entries(values).map(([name, value]) => [name, { value }])),
    responsive_web_locale_direction: { value: 'ltr' },
  };
  const featureSwitch = {
    config: {},
    defaultConfig,
    user: { config: { responsive_web_dm_quick_access_enabled: { value: false } }, featureSetToken: hash(40) },
    debug: {},
  };

  /** The value an operation's switch must be sent with. */
  const expectedValue = (name) => values[name] ?? false;
  const operations = withOperations
    ? Object.fromEntries(
        operationNames.map((name) => [
          name,
          {
            id: ids[name],
            switches: Object.fromEntries(lists[name].map((s) => [s, expectedValue(s)])),
            toggles: toggles[name],
          },
        ]),
      )
    : {};

  return { layout, scripts, tags: tags.join(''), featureSwitch, operations, outside };
}
