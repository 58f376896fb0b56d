// A small WebDriver client for WebKitWebDriver driving the host's web view.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = /** @type {import('node:net').AddressInfo} */ (server.address());
      server.close(() => resolve(port));
    });
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ''}`);
    this.status = status;
    this.value = value;
  }
}

export class Driver {
  static async start({ env = process.env } = {}) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--replace-on-new-session'], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    child.stdout.on('data', (d) => driver.log.push(String(d)));
    child.stderr.on('data', (d) => driver.log.push(String(d)));
    for (let i = 0; i < 100; i++) {
      try {
        const res = await fetch(`${driver.base}/status`);
        if (res.ok) return driver;
      } catch {
        /* not up yet */
      }
      await sleep(50);
    }
    child.kill();
    throw new Error(`WebKitWebDriver did not start: ${driver.log.join('')}`);
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.log = [];
  }

  async request(method, path, body) {
    const res = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json().catch(() => ({}));
    if (!res.ok) throw new WebDriverError(res.status, json.value);
    return json.value;
  }

  async newSession(binary, args = []) {
    const value = await this.request('POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    });
    return new Session(this, value.sessionId);
  }

  async stop() {
    if (this.child.exitCode !== null) return;
    this.child.kill('SIGTERM');
    await new Promise((r) => this.child.once('exit', r));
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  req(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }

  execute(script, args = []) {
    return this.req('POST', '/execute/sync', { script, args });
  }

  // The script gets its arguments and, last, the callback to resolve with.
  executeAsync(script, args = []) {
    return this.req('POST', '/execute/async', { script, args });
  }

  async waitFor(script, { timeout = 10000, interval = 50 } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      const value = await this.execute(script);
      if (value) return value;
      if (Date.now() > until) throw new Error(`timed out waiting for: ${script}`);
      await sleep(interval);
    }
  }

  setTimeouts(timeouts) {
    return this.req('POST', '/timeouts', timeouts);
  }

  url() {
    return this.req('GET', '/url');
  }

  navigate(url) {
    return this.req('POST', '/url', { url });
  }

  windowRect() {
    return this.req('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.req('POST', '/window/rect', rect);
  }

  async screenshot() {
    return Buffer.from(await this.req('GET', '/screenshot'), 'base64');
  }

  closeWindow() {
    return this.req('DELETE', '/window');
  }

  delete() {
    return this.driver.request('DELETE', `/session/${this.id}`);
  }
}
