// The release list of the code-hosting service: a JSON array of releases,
// newest first, paged, the next page named in a "link" header.
export function createReleaseList(listUrl) {
  const base = new URL(listUrl);
  const pageUrl = (n) => `${base.origin}${base.pathname}?page=${n}`;
  const list = {
    /** The pages served; set by the journeys. */
    pages: [[release('2.2.2')]],
    log: [],
    held: null,
    /** Holds every answer until the returned function is called. */
    hold() {
      let release;
      list.held = new Promise((r) => (release = r));
      return () => {
        list.held = null;
        release();
      };
    },
    /** One stable release equal to the running version. */
    equal() {
      list.pages = [[release('2.2.2')]];
    },
    /** A first page of prereleases only, the newer stable release on page 2. */
    newer(version = '2.3.0') {
      list.pages = [
        [release('2.4.0-beta.2', true), release('2.4.0-beta.1', true)],
        [release(version), release('2.2.2')],
      ];
    },
    handle,
  };

  function release(version, prerelease = false) {
    return {
      tag_name: `v${version}`,
      name: `Vorlane ${version}`,
      html_url: `https://github.com/vorlane/vorlane/releases/tag/v${version}`,
      prerelease,
      draft: false,
    };
  }

  async function handle(req, res) {
    const url = new URL(req.url, base.origin);
    const entry = { path: url.pathname, query: url.search, userAgent: req.headers['user-agent'], at: Date.now() };
    list.log.push(entry);
    if (list.held) await list.held;
    if (url.pathname !== base.pathname) {
      res.writeHead(404, { 'content-type': 'application/json' });
      res.end('{"message":"Not Found"}');
      return;
    }
    if (req.headers['user-agent'] !== 'Vorlane') {
      // The service refuses requests without a user agent of their own.
      res.writeHead(403, { 'content-type': 'application/json' });
      res.end('{"message":"Request forbidden by administrative rules. Please make sure your request has a User-Agent header."}');
      return;
    }
    const n = Number(url.searchParams.get('page') ?? '1');
    const page = list.pages[n - 1] ?? [];
    const links = [];
    if (n < list.pages.length) links.push(`<${pageUrl(n + 1)}>; rel="next"`, `<${pageUrl(list.pages.length)}>; rel="last"`);
    if (n > 1) links.push(`<${pageUrl(n - 1)}>; rel="prev"`, `<${pageUrl(1)}>; rel="first"`);
    const headers = { 'content-type': 'application/json; charset=utf-8' };
    if (links.length) headers.link = links.join(', ');
    res.writeHead(200, headers);
    res.end(JSON.stringify(page));
  }

  return list;
}
