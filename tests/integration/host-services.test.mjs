// Host services of the page through the real bridge: folders and paths,
// files, protected texts, the operating system, dialogs, the clipboard and
// the host's page script.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { pressInDialog, xdotool } from '../support/dialogs.mjs';
import { launchHost, makeHome, recordDefaultHandler } from '../support/host.mjs';
import { eventually, sleep } from '../support/wait.mjs';

const b64 = (text) => Buffer.from(text).toString('base64');

describe('host services', () => {
  let host;
  let home;
  let opened;
  beforeAll(async () => {
    home = makeHome();
    mkdirSync(home.env.XDG_CONFIG_HOME, { recursive: true });
    writeFileSync(join(home.env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/下载"\n');
    opened = recordDefaultHandler(home, [
      'x-scheme-handler/http',
      'x-scheme-handler/https',
      'x-scheme-handler/mailto',
      'x-scheme-handler/tel',
      'text/plain',
    ]);
    host = await launchHost({ home });
  });
  afterAll(async () => {
    await host?.dispose();
    home?.remove();
  });

  const ok = async (family, service, args) => {
    const reply = await host.service(family, service, args);
    expect(reply, `${service} ${JSON.stringify(args)}`).toMatchObject({ ok: true });
    return reply.value;
  };

  it('resolves the folder kinds without creating them', async () => {
    const config = home.env.XDG_CONFIG_HOME;
    const cases = [
      [{ kind: 'appData', subPath: '' }, `${config}/vorlane`],
      [{ kind: 'appData', subPath: 'settings.json' }, `${config}/vorlane/settings.json`],
      [{ kind: 'appLog', subPath: '' }, `${config}/vorlane/logs`],
      [{ kind: 'download', subPath: '' }, `${home.home}/下载`],
      [{ kind: 'download', subPath: 'a/b' }, `${home.home}/下载/a/b`],
    ];
    for (const [args, path] of cases) expect(await ok('path', 'path_resolve_dir', args)).toBe(path);
    // The page's stores write into the application-data folder at start, so
    // check the folders nothing else creates.
    expect(existsSync(`${config}/vorlane/logs`)).toBe(false);
    expect(existsSync(`${home.home}/下载`)).toBe(false);
    expect(await host.service('path', 'path_resolve_dir', { kind: 'desktop', subPath: '' })).toEqual(
      expect.objectContaining({ ok: false, error: 'unknown folder kind: desktop' }),
    );
  });

  it('joins and splits paths', async () => {
    expect(await ok('path', 'path_join', { segments: ['/home/u/下载', 'x 用户', 'a.jpg'] })).toBe('/home/u/下载/x 用户/a.jpg');
    expect(await ok('path', 'path_join', { segments: ['/base/', '', './sub//', 'f'] })).toBe('/base/sub/f');
    expect(await ok('path', 'path_dirname', { path: '/home/u/a.log' })).toBe('/home/u');
    expect(await ok('path', 'path_basename', { path: '/home/u/a.log' })).toBe('a.log');
    const bad = await host.service('path', 'path_join', { segments: 'a/b' });
    expect(bad.ok).toBe(false);
    expect(bad.error).toMatch(/`segments`.*path_join/);
  });

  it('writes, appends, reads, checks, creates and removes', async () => {
    const root = join(home.home, 'files');
    const deep = join(root, 'a/b/c');
    expect(await ok('fs', 'fs_exists', { path: root })).toBe(false);
    // Without recursive the parent must exist.
    const flat = await host.service('fs', 'fs_create_dir', { path: deep, recursive: false });
    expect(flat.ok).toBe(false);
    expect(flat.error).toContain(deep);
    await ok('fs', 'fs_create_dir', { path: deep, recursive: true });
    await ok('fs', 'fs_create_dir', { path: deep, recursive: true });
    await ok('fs', 'fs_create_dir', { path: join(root, 'single'), recursive: false });
    expect(statSync(join(root, 'single')).isDirectory()).toBe(true);
    expect(await ok('fs', 'fs_exists', { path: deep })).toBe(true);

    const file = join(deep, '设置.json');
    expect(await ok('fs', 'fs_write_file', { path: file, data: b64('{"a":1}'), append: false })).toBeNull();
    expect(await ok('fs', 'fs_read_text_file', { path: file })).toBe('{"a":1}');
    await ok('fs', 'fs_write_file', { path: file, data: b64('短'), append: false });
    expect(await ok('fs', 'fs_read_text_file', { path: file })).toBe('短');
    await ok('fs', 'fs_write_file', { path: file, data: b64(' 追加'), append: true });
    expect(readFileSync(file, 'utf8')).toBe('短 追加');
    // Appending creates a missing file.
    const log = join(deep, 'run.log');
    await ok('fs', 'fs_write_file', { path: log, data: b64('line 1\n'), append: true });
    await ok('fs', 'fs_write_file', { path: log, data: b64('line 2\n'), append: true });
    expect(readFileSync(log, 'utf8')).toBe('line 1\nline 2\n');
    // No temporary file is left beside the target.
    expect(readdirSync(deep).sort()).toEqual(['run.log', '设置.json']);

    await ok('fs', 'fs_remove_file', { path: log });
    expect(existsSync(log)).toBe(false);
    const again = await host.service('fs', 'fs_remove_file', { path: log });
    expect(again.ok).toBe(false);
    expect(again.error).toMatch(/No such file/);
  });

  it('rejects a file that is not UTF-8 and a write into a missing folder', async () => {
    const latin = join(home.home, 'latin1.txt');
    writeFileSync(latin, Buffer.from([0x63, 0x61, 0x66, 0xe9]));
    const read = await host.service('fs', 'fs_read_text_file', { path: latin });
    expect(read).toMatchObject({ ok: false });
    expect(read.error).toMatch(/not valid UTF-8/);
    const missing = join(home.home, 'no-such-folder', 'x.json');
    const write = await host.service('fs', 'fs_write_file', { path: missing, data: b64('x'), append: false });
    expect(write.ok).toBe(false);
    expect(existsSync(join(home.home, 'no-such-folder'))).toBe(false);
  });

  it('refuses a path with a ".." component before touching anything', async () => {
    const inside = join(home.home, 'scope');
    mkdirSync(inside);
    const victim = join(home.home, 'victim.txt');
    writeFileSync(victim, 'keep');
    const dotted = `${inside}/../victim.txt`;
    /** @type {any[][]} */
    const calls = [
      ['fs_write_file', { path: dotted, data: b64('overwritten'), append: false }],
      ['fs_write_file', { path: `${inside}/../new.txt`, data: b64('x'), append: true }],
      ['fs_remove_file', { path: dotted }],
      ['fs_read_text_file', { path: dotted }],
      ['fs_exists', { path: dotted }],
      ['fs_create_dir', { path: `${inside}/../made/deeper`, recursive: true }],
      ['fs_write_file', { path: '../relative.txt', data: 'not even base64', append: false }],
    ];
    for (const [service, args] of calls) {
      const reply = await host.service('fs', service, args);
      expect(reply.ok, service).toBe(false);
      expect(reply.error).toMatch(/"\.\."/);
    }
    expect(readFileSync(victim, 'utf8')).toBe('keep');
    expect(existsSync(join(home.home, 'new.txt'))).toBe(false);
    expect(existsSync(join(home.home, 'made'))).toBe(false);
    // Names that only look like it are ordinary.
    await ok('fs', 'fs_write_file', { path: `${inside}/..data`, data: b64('x'), append: false });
    expect(readFileSync(`${inside}/..data`, 'utf8')).toBe('x');
  });

  it('protects and restores texts, and refuses forms it cannot open', async () => {
    const cookie = 'auth_token=0123456789abcdef;ct0=fedcba9876543210 用户';
    const form = await ok('data', 'data_protect_text', { text: cookie });
    expect(form.startsWith('vorlane-protected:v1:')).toBe(true);
    expect(form).not.toContain('0123456789abcdef');
    expect(await ok('data', 'data_unprotect_text', { text: form })).toBe(cookie);
    const empty = await ok('data', 'data_protect_text', { text: '' });
    expect(await ok('data', 'data_unprotect_text', { text: empty })).toBe('');
    // The key is the user's own and only the user can read it.
    const key = join(home.env.XDG_DATA_HOME, 'vorlane', 'text-protection.key');
    expect(statSync(key).mode & 0o777).toBe(0o600);

    const body = Buffer.from(form.slice('vorlane-protected:v1:'.length), 'base64');
    body[body.length - 1] ^= 1;
    const tampered = 'vorlane-protected:v1:' + body.toString('base64');
    const refusals = [];
    for (const text of [tampered, cookie, 'vorlane-protected:v1:', 'vorlane-protected:v1:!!!!', form.slice(0, -8)]) {
      const reply = await host.service('data', 'data_unprotect_text', { text });
      expect(reply.ok, text).toBe(false);
      refusals.push(reply.error);
    }
    expect(new Set(refusals).size).toBe(1);
    expect(refusals[0]).toMatch(/cannot be restored/);
  });

  it('refuses a form protected under another user key', async () => {
    const other = await launchHost();
    try {
      const reply = await other.service('data', 'data_protect_text', { text: 'secret' });
      const foreign = reply.value;
      const refused = await host.service('data', 'data_unprotect_text', { text: foreign });
      expect(refused.ok).toBe(false);
      expect(refused.error).toMatch(/cannot be restored/);
    } finally {
      await other.dispose();
    }
  });

  it('tells the operating system', async () => {
    expect(await ok('os', 'os_type', {})).toBe('Linux');
  });

  it('rejects services a family does not offer', async () => {
    const reply = await host.service('fs', 'fs_copy_file', { path: '/tmp/x' });
    expect(reply).toMatchObject({ ok: false, error: 'host service fs.fs_copy_file is not available' });
  });

  it('sends a new-window link click to the default handler instead of navigating', async () => {
    await host.session.execute(`
      for (const [id, href, target] of [
        ['https-link', 'https://example.com/path?q=1', '_blank'],
        ['mailto-link', 'mailto:someone@example.com', '_blank'],
        ['same-window', 'https://example.com/same', ''],
        ['other-scheme', 'ftp://example.com/file', '_blank'],
      ]) {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.target = target; a.textContent = id;
        a.style.cssText = 'position:fixed;left:10px;z-index:99999;display:block;padding:4px;background:#fff';
        a.style.top = 10 + 30 * document.querySelectorAll('a[id]').length + 'px';
        document.body.appendChild(a);
      }
    `);
    const click = async (id) => {
      const found = await host.session.req('POST', '/element', { using: 'css selector', value: `#${id}` });
      await host.session.req('POST', `/element/${Object.values(found)[0]}/click`, {});
    };
    for (const id of ['https-link', 'mailto-link', 'same-window', 'other-scheme']) await click(id);
    await eventually('two paths opened', () => opened().length >= 2, { timeout: 10000 });
    await sleep(500);
    expect(opened()).toEqual(['https://example.com/path?q=1', 'mailto:someone@example.com']);
    expect(await host.session.execute('return location.href')).toBe('vorlane://app/index.html');
  });

  it('opens a path with its default handler', async () => {
    const file = join(home.home, 'notes.txt');
    writeFileSync(file, 'hello');
    expect(await ok('shell', 'shell_open', { path: file })).toBeNull();
    // GIO hands a local file to the handler as its path.
    await eventually('the file opened', () => opened().includes(file), { timeout: 10000 });
  });

  it('answers an open of any length and keeps answering after it', async () => {
    // One line each; the longer one is more than one argument of a child
    // program may hold, so the handler cannot be started.
    const link = (length) => {
      const head = 'https://example.com/?q=';
      return head + 'a'.repeat(length - head.length);
    };
    const cases = [
      [link(100_000), true],
      [link(1_000_000), false],
    ];
    for (const [target, opens] of cases) {
      const reply = await host.service('shell', 'shell_open', { path: target });
      if (opens) {
        expect(reply).toMatchObject({ ok: true, value: null });
        await eventually('the target opened', () => opened().includes(target), { timeout: 10000 });
      } else {
        expect(reply.ok).toBe(false);
        expect(reply.error.startsWith(`cannot open ${target}: `)).toBe(true);
      }
      // The host is still there.
      expect(await ok('os', 'os_type', {})).toBe('Linux');
    }
  });

  it('puts a text on the clipboard', async () => {
    await ok('clipboard', 'clipboard_write_text', { text: '复制的文字 copied' });
    const read = spawnSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 10000 });
    expect(read.stdout).toBe('复制的文字 copied');
  });

  describe('dialogs', () => {
    // Sends a call from a plain script and waits for its reply with plain
    // scripts: WebKitWebDriver 2.54 can lose the result of an async script
    // when another command runs while it waits.
    const startCall = async (/** @type {string} */ service, /** @type {object} */ args) => {
      const id = `open-${service}-${Math.random().toString(36).slice(2)}`;
      await host.session.execute(
        `const [id, message] = arguments;
        document.addEventListener('vorlane:from-host', (event) => {
          const reply = JSON.parse(event.detail);
          if (reply.id === id) window[id] = reply;
        });
        document.dispatchEvent(new CustomEvent('vorlane:to-host', { detail: JSON.stringify({ ...message, id }) }));`,
        [id, { kind: 'service', family: 'dialog', service, args }],
      );
      return () => eventually(`the reply to ${service}`, () => host.session.execute(`return window['${id}'] ?? null`));
    };

    it('answers a question with true for the first button and false when dismissed', async () => {
      const first = await startCall('dialog_ask', {
        message: '软件有最新版本，是否前往下载？',
        title: '更新提示 1',
        kind: 'info',
        okLabel: '现在就去',
        cancelLabel: '下次一定',
      });
      // The page keeps running while the dialog is open.
      expect(await ok('os', 'os_type', {})).toBe('Linux');
      await pressInDialog('更新提示 1', 'Return');
      expect(await first()).toMatchObject({ ok: true, value: true });

      const second = host.service('dialog', 'dialog_confirm', {
        message: '确定删除吗？',
        title: '确认 2',
        kind: 'warning',
        okLabel: '',
        cancelLabel: '',
      });
      await pressInDialog('确认 2', 'Escape');
      expect(await second).toMatchObject({ ok: true, value: false });
    });

    it('shows a message and resolves once it is closed', async () => {
      const shown = host.service('dialog', 'dialog_message', { message: '文件不存在', kind: 'error', title: '错误' });
      await pressInDialog('错误', 'Return');
      expect(await shown).toMatchObject({ ok: true, value: null });
      const bad = await host.service('dialog', 'dialog_message', { message: 'x', kind: 'fatal', title: '' });
      expect(bad).toMatchObject({ ok: false, error: 'unknown dialog kind: fatal' });
    });

    it('chooses a folder, or resolves null when cancelled', async () => {
      const start = join(home.home, 'pick', 'here');
      mkdirSync(start, { recursive: true });
      const cancelled = host.service('dialog', 'dialog_open', { defaultPath: start, title: '选择保存路径 1' });
      await pressInDialog('选择保存路径 1', 'Escape');
      expect(await cancelled).toMatchObject({ ok: true, value: null });

      const chosen = host.service('dialog', 'dialog_open', { defaultPath: start, title: '选择保存路径 2' });
      // Type the folder into the location field and accept it.
      await pressInDialog('选择保存路径 2', 'ctrl+l');
      await sleep(400);
      xdotool('key', 'ctrl+a');
      xdotool('type', '--delay', '20', start);
      await sleep(500);
      xdotool('key', 'Return');
      const reply = await chosen;
      expect(reply.ok).toBe(true);
      expect(reply.value).toBe(start);
    });
  });
});
