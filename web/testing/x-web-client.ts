// A stand-in for X's web client and its GraphQL interface in unit tests: the
// x.com page with its script tags and switch values, the scripts on
// abs.twimg.com, and operations answered only for the query ids X takes.
import type { RequestOptions, Response } from '../services';
import { sentUrl } from './x-answers';

/** An operation object as X's scripts write it. */
export function operationText(queryId: string, name: string, switches: string[], toggles: string[] = [], type = 'query'): string {
  const list = (names: string[]) => names.map((entry) => `"${entry}"`).join(',');
  return `queryId:"${queryId}",operationName:"${name}",operationType:"${type}",metadata:{featureSwitches:[${list(switches)}],fieldToggles:[${list(toggles)}]}`;
}

/** A script of the client: the operations among unrelated minified text. */
export function scriptText(...operations: string[]): string {
  return operations
    .map((operation, at) => `(self.webpackChunk=self.webpackChunk||[]).push([[${at}],{${at}:e=>{e.exports={${operation}}}}]);`)
    .join('\n');
}

/** The x.com page: its script tags and `window.__INITIAL_STATE__` with the switch values. */
export function pageText(scripts: string[], switches: Record<string, boolean> | undefined): string {
  const tags = scripts.map(
    (src) => `<script type="text/javascript" charset="utf-8" nonce="n" crossorigin="anonymous" src="${src}"></script>`,
  );
  const config = Object.fromEntries(Object.entries(switches ?? {}).map(([name, value]) => [name, { value }]));
  const state =
    switches === undefined
      ? ''
      : `window.__INITIAL_STATE__=${JSON.stringify({ optimist: [], featureSwitch: { defaultConfig: config, user: { config: {} } } })};`;
  return `<!DOCTYPE html><html dir="ltr" lang="en"><head><link rel="preconnect" href="//abs.twimg.com"/>${tags.join('')}</head><body><script nonce="n">${state}window.__META_DATA__={"env":"prod"};</script><div id="react-root"></div></body></html>`;
}

export type Retirement = 'status 404' | 'Query: Unspecified';

const json = (body: unknown, status = 200): Response => ({ status, headers: { 'content-type': ['application/json'] }, body });

/** The data of an answer X gives each operation. */
export function operationAnswer(name: string): unknown {
  if (name === 'UserByScreenName') {
    return { data: { user: { result: { __typename: 'User', rest_id: '42', core: { name: 'Alice', screen_name: 'alice' } } } } };
  }
  return { data: { user: { result: { __typename: 'User', timeline: { timeline: { instructions: [] } } } } } };
}

export class FakeXWebClient {
  page = pageText([], {});
  readonly scripts = new Map<string, string>();
  /** The query ids X takes, each with the name of its operation. */
  readonly live = new Map<string, string>();
  retirement: Retirement = 'status 404';
  /** Every address asked for, in order. */
  readonly asked: string[] = [];
  /** When set, the page is answered only once this settles. */
  pageGate?: Promise<unknown>;

  askedFor(prefix: string): string[] {
    return this.asked.filter((url) => url.startsWith(prefix));
  }

  graphqlCalls(): { queryId: string; name: string; params: URLSearchParams }[] {
    return this.askedFor('https://x.com/i/api/graphql/').map((address) => {
      const url = new URL(address);
      const [, , , , queryId, name] = url.pathname.split('/');
      return { queryId, name, params: url.searchParams };
    });
  }

  /** The answer to one request. */
  readonly answer = async (options: RequestOptions): Promise<Response> => {
    const address = sentUrl(options);
    this.asked.push(address);
    const url = new URL(address);
    if (address === 'https://x.com/') {
      await this.pageGate;
      return { status: 200, headers: {}, body: this.page };
    }
    if (url.hostname === 'abs.twimg.com') {
      const script = this.scripts.get(address);
      return script === undefined ? { status: 404, headers: {}, body: '' } : { status: 200, headers: {}, body: script };
    }
    const match = /^\/i\/api\/graphql\/([^/]+)\/([^/]+)$/.exec(url.pathname);
    if (url.hostname === 'x.com' && match) {
      const [, queryId, name] = match;
      if (this.live.get(queryId) === name) return json(operationAnswer(name));
      return this.retirement === 'status 404'
        ? json({ errors: [{ message: 'Query: Unspecified' }] }, 404)
        : json({ errors: [{ message: 'Query: Unspecified' }] });
    }
    return { status: 404, headers: {}, body: '' };
  };
}
