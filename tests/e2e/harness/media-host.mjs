// The media hosts: pbs.twimg.com (pictures) and video.twimg.com (videos and
// GIFs). Byte ranges are honoured, so a paused download resumes; rules let a
// journey throttle a file, answer it 404 or give it a size.
import { mediaFile } from './media.mjs';

export function createMediaHost() {
  const host = {
    /** [{ match(host, path, query) => bool, status?, rate? (bytes per second), size?, file?(host, path) => { type, bytes } }], first match wins. */
    rules: [],
    /** Every request: { host, method, path, query, range, at, status }. */
    log: [],
    /** Adds a rule; its `rate` may be changed while a file is being sent. */
    rule(match, options) {
      const rule = { match: typeof match === 'string' ? (_h, p) => p.includes(match) : match, ...options };
      rule.remove = () => host.rules.splice(host.rules.indexOf(rule), 1);
      host.rules.unshift(rule);
      return rule;
    },
    requestsFor: (fragment) => host.log.filter((e) => e.path.includes(fragment)),
    handle,
  };

  function handle(req, res, name) {
    const url = new URL(req.url, `https://${name}`);
    const entry = {
      host: name,
      method: req.method,
      path: url.pathname,
      query: url.search,
      range: req.headers.range,
      at: Date.now(),
    };
    host.log.push(entry);
    const rule = host.rules.find((r) => r.match(name, url.pathname, url.search));
    if (rule?.status) {
      entry.status = rule.status;
      res.writeHead(rule.status, { 'content-type': 'text/html' });
      res.end(`<html><body>${rule.status}</body></html>`);
      return;
    }
    const { type, bytes } = rule?.file?.(name, url.pathname) ?? mediaFile(name, url.pathname, rule?.size);
    let start = 0;
    let end = bytes.length - 1;
    let status = 200;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
    if (range && (range[1] || range[2])) {
      if (range[1]) {
        start = Number(range[1]);
        if (range[2]) end = Math.min(Number(range[2]), end);
      } else {
        start = Math.max(0, bytes.length - Number(range[2]));
      }
      if (start > end) {
        res.writeHead(416, { 'content-range': `bytes */${bytes.length}` });
        res.end();
        return;
      }
      status = 206;
    }
    entry.status = status;
    const headers = {
      'content-type': type,
      'content-length': String(end - start + 1),
      'accept-ranges': 'bytes',
      'last-modified': 'Mon, 01 Jan 2024 00:00:00 GMT',
      'cache-control': 'max-age=604800',
    };
    if (status === 206) headers['content-range'] = `bytes ${start}-${end}/${bytes.length}`;
    res.writeHead(status, headers);
    if (req.method === 'HEAD') return res.end();
    const body = bytes.subarray(start, end + 1);
    if (!rule?.rate) return res.end(body);
    // Throttled: a slice every 100 ms.
    let offset = 0;
    const timer = setInterval(() => {
      if (res.destroyed) return clearInterval(timer);
      const slice = rule.rate ? Math.max(1, Math.floor(rule.rate / 10)) : body.length;
      const next = body.subarray(offset, offset + slice);
      offset += next.length;
      entry.sent = offset;
      if (offset >= body.length) {
        clearInterval(timer);
        res.end(next);
      } else {
        res.write(next);
      }
    }, 100);
    res.on('close', () => {
      clearInterval(timer);
      entry.closedAt = Date.now();
    });
  }

  return host;
}
