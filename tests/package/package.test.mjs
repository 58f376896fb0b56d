// The Debian package: built by scripts/package.sh, checked with Debian's own
// tools, installed into and removed from a private root, and started unpacked.
// The release build has no WebDriver automation, so the started program is
// judged from outside: its processes, their sockets and its X window.
import { describe, it, expect, beforeAll, afterAll } from 'vitest';
import { spawn, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import {
  existsSync,
  mkdirSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  rmSync,
  symlinkSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { processesWithMarker, repoRoot } from '../support/host.mjs';
import { eventually } from '../support/wait.mjs';

const version = JSON.parse(readFileSync(join(repoRoot, 'package.json'), 'utf8')).version;
const arch = spawnSync('dpkg', ['--print-architecture'], { encoding: 'utf8' }).stdout.trim();
const deb = join(repoRoot, `build/package/vorlane_${version}_${arch}.deb`);

/** Runs a command; returns its exit status and output. @param {string} command @param {string[]} args */
function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  if (result.error) throw result.error;
  return { status: result.status, stdout: result.stdout, stderr: result.stderr, output: result.stdout + result.stderr };
}

/** The fields of a Debian control paragraph; continuation lines joined with "\n". @param {string} text */
function controlFields(text) {
  const fields = {};
  let last;
  for (const line of text.split('\n')) {
    if (/^\s/.test(line) && last) fields[last] += '\n' + line.trim();
    else if (line.includes(':')) {
      last = line.slice(0, line.indexOf(':'));
      fields[last] = line.slice(line.indexOf(':') + 1).trim();
    }
  }
  return fields;
}

/** The keys of a desktop entry's main group. @param {string} text */
function desktopEntry(text) {
  const entry = {};
  for (const line of text.split('\n')) {
    const eq = line.indexOf('=');
    if (eq > 0) entry[line.slice(0, eq)] = line.slice(eq + 1);
  }
  return entry;
}

/** A PNG's width and height, from its header. @param {string} file */
function pngSize(file) {
  const bytes = readFileSync(file);
  expect(bytes.subarray(1, 4).toString('latin1')).toBe('PNG');
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

/** The executable of a process, if it still runs. @param {number} pid */
function exeOf(pid) {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return undefined;
  }
}

/** Socket inodes a process holds. @param {number} pid */
function socketInodes(pid) {
  const inodes = new Set();
  for (const fd of readdirSync(`/proc/${pid}/fd`)) {
    try {
      const m = readlinkSync(`/proc/${pid}/fd/${fd}`).match(/^socket:\[(\d+)\]$/);
      if (m) inodes.add(m[1]);
    } catch {
      /* closed meanwhile */
    }
  }
  return inodes;
}

/** The TCP sockets of the network namespace: local and remote port, state, inode. @param {number} pid */
function tcpSockets(pid) {
  return readFileSync(`/proc/${pid}/net/tcp`, 'latin1')
    .split('\n')
    .slice(1)
    .filter(Boolean)
    .map((line) => {
      const f = line.trim().split(/\s+/);
      const [localAddress, localPort] = f[1].split(':');
      return {
        localAddress,
        localPort: parseInt(localPort, 16),
        remotePort: parseInt(f[2].split(':')[1], 16),
        state: f[3],
        inode: f[9],
      };
    });
}

const elfFiles = ['usr/lib/vorlane/vorlane', 'usr/lib/vorlane/web-process/libvorlane_web_process.so'];
const LISTEN = '0A';
const ESTABLISHED = '01';
const ARIA2_PORT = 6801;

describe('the Debian package', () => {
  let root; // the package unpacked with dpkg-deb -x
  let id; // the desktop id, from the one desktop entry
  let entry;
  let packaged; // the paths of every file and link in the package

  beforeAll(() => {
    root = mkdtempSync(join(tmpdir(), 'vorlane-deb-'));
  });
  afterAll(() => {
    rmSync(root, { recursive: true, force: true });
  });

  it('is built by scripts/package.sh and unpacks', () => {
    rmSync(join(repoRoot, 'build/package'), { recursive: true, force: true });
    const built = run(join(repoRoot, 'scripts/package.sh'), [], { cwd: repoRoot });
    expect(built.status, built.output).toBe(0);
    expect(readdirSync(join(repoRoot, 'build/package'))).toEqual([`vorlane_${version}_${arch}.deb`]);
    const unpacked = run('dpkg-deb', ['-x', deb, root]);
    expect(unpacked.status, unpacked.output).toBe(0);
    const desktop = readdirSync(join(root, 'usr/share/applications'));
    expect(desktop).toHaveLength(1);
    id = desktop[0].replace(/\.desktop$/, '');
    entry = desktopEntry(readFileSync(join(root, 'usr/share/applications', desktop[0]), 'utf8'));
  });

  it('holds exactly the program, its extension, the aria2c link, the menu entry, icons, metainfo and docs', () => {
    // The program's identifier, or a reverse-domain name ending in it.
    expect(id).toMatch(/^([a-z0-9]+\.)*vorlane$/);
    const listed = run('dpkg-deb', ['--contents', deb]);
    expect(listed.status, listed.output).toBe(0);
    const entries = listed.stdout
      .split('\n')
      .filter(Boolean)
      .map((line) => {
        const [mode, owner, , , , path, , target] = line.split(/\s+/);
        return { mode, owner, path: path.replace(/^\.\//, ''), target };
      });
    for (const e of entries) expect(e.owner, e.path).toBe('root/root');
    const files = Object.fromEntries(
      entries.filter((e) => !e.mode.startsWith('d')).map((e) => [e.path, e.target ? `${e.mode} -> ${e.target}` : e.mode]),
    );
    expect(files).toEqual({
      'usr/bin/vorlane': 'lrwxrwxrwx -> ../lib/vorlane/vorlane',
      'usr/lib/vorlane/vorlane': '-rwxr-xr-x',
      'usr/lib/vorlane/aria2c': 'lrwxrwxrwx -> /usr/bin/aria2c',
      'usr/lib/vorlane/web-process/libvorlane_web_process.so': '-rw-r--r--',
      [`usr/share/applications/${id}.desktop`]: '-rw-r--r--',
      [`usr/share/icons/hicolor/32x32/apps/${id}.png`]: '-rw-r--r--',
      [`usr/share/icons/hicolor/128x128/apps/${id}.png`]: '-rw-r--r--',
      [`usr/share/icons/hicolor/256x256/apps/${id}.png`]: '-rw-r--r--',
      [`usr/share/metainfo/${id}.metainfo.xml`]: '-rw-r--r--',
      'usr/share/doc/vorlane/copyright': '-rw-r--r--',
      'usr/share/doc/vorlane/changelog.gz': '-rw-r--r--',
      'usr/share/lintian/overrides/vorlane': '-rw-r--r--',
    });
    packaged = Object.keys(files);
    for (const size of [32, 128, 256]) {
      expect(pngSize(join(root, `usr/share/icons/hicolor/${size}x${size}/apps/${id}.png`)), `${size}`).toEqual([size, size]);
    }
    // Stripped: no symbol table left in the ELF files.
    for (const file of elfFiles) {
      expect(run('readelf', ['-S', '-W', join(root, file)]).stdout, file).not.toMatch(/\.symtab\b/);
    }
  });

  it('has the control fields, with Depends covering every library the ELF files need, and no maintainer scripts', () => {
    const info = run('dpkg-deb', ['--field', deb]);
    expect(info.status, info.output).toBe(0);
    const fields = controlFields(info.stdout);
    expect(fields).toMatchObject({ Package: 'vorlane', Version: version, Architecture: arch, Section: 'net' });
    expect(fields.Maintainer).toMatch(/^[^<>@]+ <[^<>@\s]+@[^<>@\s]+\.[a-z]+>$/);
    // One description for the package, the menu entry and the software centre.
    const [synopsis, ...extended] = fields.Description.split('\n');
    expect(synopsis).toBe(entry.Comment);
    expect(extended.length).toBeGreaterThan(0);
    for (const line of extended) expect(line.length, line).toBeLessThanOrEqual(80);

    const depends = new Set(fields.Depends.split(',').map((d) => d.trim().split(/[\s(]/)[0]));
    expect(depends).toContain('aria2');
    const needed = new Set();
    for (const file of elfFiles) {
      for (const m of run('objdump', ['-p', join(root, file)]).stdout.matchAll(/^\s+NEEDED\s+(\S+)$/gm)) needed.add(m[1]);
    }
    expect(needed).toContain('libwebkit2gtk-4.1.so.0');
    const resolved = elfFiles.map((file) => run('ldd', [join(root, file)]).stdout).join('');
    for (const soname of needed) {
      const path = resolved.match(new RegExp(`^\\s+${soname.replace(/[.+]/g, '\\$&')} => (\\S+)`, 'm'))?.[1];
      expect(path, soname).toBeTruthy();
      // dpkg knows a library under the folder its package ships it in, with or without /usr.
      const owner = [path, path.startsWith('/usr/') ? path.slice(4) : `/usr${path}`]
        .map((p) => run('dpkg', ['-S', p]))
        .find((r) => r.status === 0);
      expect(owner, `the package of ${path}`).toBeTruthy();
      const pkg = owner.stdout.split(':')[0];
      expect(depends.has(pkg), `${soname} from ${pkg} in Depends: ${fields.Depends}`).toBe(true);
    }

    // Nothing of the package runs when it is installed or removed.
    const control = run('sh', ['-c', 'dpkg-deb --ctrl-tarfile "$1" | tar -t', 'sh', deb]);
    expect(
      control.stdout
        .split('\n')
        .filter((f) => f && f !== './')
        .sort(),
    ).toEqual(['./control', './md5sums']);
  });

  it('has a desktop entry that desktop-file-validate accepts, naming the program, its icon and its window class', () => {
    const validated = run('desktop-file-validate', [join(root, `usr/share/applications/${id}.desktop`)]);
    expect(validated.status, validated.output).toBe(0);
    expect(validated.output).toBe('');
    expect(entry).toMatchObject({ Type: 'Application', Name: 'Vorlane', Exec: 'vorlane', Icon: id, Terminal: 'false' });
    expect(entry.Comment).toMatch(/\S/);
    expect(entry['Comment[zh_CN]']).toMatch(/[\u4e00-\u9fff]/);
    expect(entry.Categories.split(';')).toEqual(expect.arrayContaining(['Network', 'FileTransfer']));
    expect(entry.StartupWMClass).toMatch(/\S/);
  });

  it('has AppStream metainfo that appstreamcli validates, for this id, entry and release', () => {
    const file = join(root, `usr/share/metainfo/${id}.metainfo.xml`);
    const validated = run('appstreamcli', ['validate', '--no-net', '--pedantic', file]);
    expect(validated.status, validated.output).toBe(0);
    // AppStream 1.0 (Debian 13) prefers <developer id><name> to <developer_name>,
    // which AppStream 0.16 (Debian 12) does not know; the file keeps the form
    // both read, and these two notes of the newer one are all it may give.
    const allowed = new Set(['developer-name-tag-deprecated', 'developer-info-missing']);
    const notes = [...validated.output.matchAll(/^[EWIP]: [^:\s]+:[^:\s]*: (\S+)/gm)].map((m) => m[1]);
    expect(
      notes.filter((note) => !allowed.has(note)),
      validated.output,
    ).toEqual([]);
    expect(validated.output.match(/^[EWIP]: /gm) ?? [], validated.output).toHaveLength(notes.length);
    const xml = readFileSync(file, 'utf8');
    const tag = (name) => xml.match(new RegExp(`<${name}\\b[^>]*>([^<]*)</${name}>`))?.[1];
    expect(tag('id')).toBe(id);
    expect(tag('name')).toBe('Vorlane');
    expect(tag('summary')).toBe(entry.Comment);
    expect(tag('project_license')).toMatch(/\S/);
    expect(tag('launchable')).toBe(`${id}.desktop`);
    expect(xml).toMatch(new RegExp(`<release version="${version.replace(/\./g, '\\.')}"`));
  });

  it('has no error that lintian reports', () => {
    const checked = run('lintian', ['--fail-on', 'error', deb]);
    expect(checked.status, checked.output).toBe(0);
    expect(checked.output).not.toMatch(/^E: /m);
  });

  it('installs with its dependencies met by the installed Debian packages, and removal leaves only the user data', () => {
    // A private root whose package list is this machine's: dpkg checks the
    // Depends against it without touching the machine.
    const target = mkdtempSync(join(tmpdir(), 'vorlane-root-'));
    try {
      const admin = join(target, 'var/lib/dpkg');
      for (const dir of ['info', 'updates', 'triggers']) mkdirSync(join(admin, dir), { recursive: true });
      writeFileSync(join(admin, 'status'), readFileSync('/var/lib/dpkg/status'));
      writeFileSync(join(admin, 'available'), '');
      const userFile = join(target, 'home/user/.config/vorlane/settings.json');
      mkdirSync(join(userFile, '..'), { recursive: true });
      writeFileSync(userFile, '{"kept":true}');
      const listTree = () =>
        run('find', [target, '-path', admin, '-prune', '-o', '!', '-type', 'd', '-print'])
          .stdout.split('\n')
          .filter(Boolean)
          .sort();

      const installed = run('dpkg', [`--root=${target}`, '-i', deb]);
      expect(installed.status, installed.output).toBe(0);
      expect(listTree()).toEqual([userFile, ...packaged.map((f) => join(target, f))].sort());
      const removed = run('dpkg', [`--root=${target}`, '-r', 'vorlane']);
      expect(removed.status, removed.output).toBe(0);
      expect(listTree()).toEqual([userFile]);
      expect(readFileSync(userFile, 'utf8')).toBe('{"kept":true}');
    } finally {
      rmSync(target, { recursive: true, force: true });
    }
  });

  // Each start gets an empty HOME and only what a desktop session gives every
  // program; the XDG folders default to HOME's.
  /** @type {{ how: string, start: (home: string) => [string, string[]] }[]} */
  const starts = [
    { how: 'usr/bin/vorlane', start: () => [join(root, 'usr/bin/vorlane'), []] },
    {
      how: 'a link of another name',
      start: (home) => {
        symlinkSync(join(root, 'usr/bin/vorlane'), join(home, 'start-me'));
        return [join(home, 'start-me'), []];
      },
    },
    { how: 'its menu entry', start: () => ['gio', ['launch', join(root, `usr/share/applications/${id}.desktop`)]] },
  ];
  describe.each(starts)('started from the unpacked package through $how', ({ start }) => {
    const marker = randomUUID();
    let home;
    let stderr = '';
    const hostPid = () => processesWithMarker(marker).find((pid) => exeOf(pid) === join(root, 'usr/lib/vorlane/vorlane'));
    const aria2cPid = () => processesWithMarker(marker).find((pid) => exeOf(pid) === '/usr/bin/aria2c');

    beforeAll(() => {
      home = mkdtempSync(join(tmpdir(), 'vorlane-deb-home-'));
      const env = { HOME: home, PATH: `${join(root, 'usr/bin')}:/usr/bin:/bin`, VORLANE_TEST_MARK: marker };
      for (const name of ['DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS', 'LANG']) {
        if (process.env[name]) env[name] = process.env[name];
      }
      const [command, args] = start(home);
      const child = spawn(command, args, { cwd: home, env, stdio: ['ignore', 'ignore', 'pipe'] });
      child.stderr.on('data', (chunk) => (stderr += chunk));
    });
    afterAll(async () => {
      // aria2c's port is free again for the next start once every process is gone.
      await eventually('every process of the run to end', () => {
        const left = processesWithMarker(marker);
        for (const pid of left) {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            /* already gone */
          }
        }
        return left.length === 0;
      });
      rmSync(home, { recursive: true, force: true });
    });

    it('runs from the unpacked folder, loads its extension there and starts its aria2c there', async () => {
      const host = await eventually('the program to run', hostPid);
      const aria2c = await eventually('aria2c to run', aria2cPid, { timeout: 60000 });
      expect(readFileSync(`/proc/${aria2c}/cmdline`, 'latin1').split('\0')[0], stderr).toBe(join(root, 'usr/lib/vorlane/aria2c'));
      expect(readFileSync(`/proc/${aria2c}/stat`, 'latin1').split(') ')[1].split(' ')[1]).toBe(String(host));
      const extension = join(root, 'usr/lib/vorlane/web-process/libvorlane_web_process.so');
      await eventually('the web process to load the extension', () =>
        processesWithMarker(marker).some((pid) => readFileSync(`/proc/${pid}/maps`, 'latin1').includes(extension)),
      );
    });

    it('reaches its home page: aria2c listens and the page holds its connection to it', async () => {
      const aria2c = aria2cPid();
      await eventually('aria2c to listen', () => {
        const own = socketInodes(aria2c);
        return tcpSockets(aria2c).some((s) => s.state === LISTEN && s.localPort === ARIA2_PORT && own.has(s.inode));
      });
      // The page connects its WebSocket to aria2c only when its start-up
      // step is done, and then shows the home page.
      await eventually(
        'the page to connect to aria2c',
        () => {
          const peers = processesWithMarker(marker).filter((pid) => pid !== aria2c);
          const theirs = new Set(peers.flatMap((pid) => [...socketInodes(pid)]));
          return tcpSockets(aria2c).some((s) => s.state === ESTABLISHED && s.remotePort === ARIA2_PORT && theirs.has(s.inode));
        },
        { timeout: 60000 },
      );
      // The page's stores wrote their files into the empty HOME.
      await eventually('the settings in HOME', () => existsSync(join(home, '.config/vorlane/settings.json')));
      expect(hostPid(), stderr).toBeTruthy();
    });

    it('maps its window, whose class is the desktop entry’s StartupWMClass and whose name is the desktop id', async () => {
      const window = await eventually('the window to be mapped', () => {
        const found = run('xdotool', ['search', '--onlyvisible', '--pid', String(hostPid()), '--name', '^Vorlane$']);
        return found.status === 0 && found.stdout.trim().split('\n')[0];
      });
      const wmClass = run('xprop', ['-id', window, 'WM_CLASS']).stdout;
      expect(wmClass.trim()).toBe(`WM_CLASS(STRING) = "${id}", "${entry.StartupWMClass}"`);
    });
  });
});
