// The side-by-side benchmark (run by bench/peer, inside the namespaces of
// tests/e2e/run.sh): one generated account of N photos of 40,000 bytes,
// served from loopback to the real program (a crawl job with the download
// page open) and to gallery-dl, then the same photos fetched by aria2c alone
// from an input file, and by aria2c driven over RPC with only the program's
// calls. For each: media per second, peak memory, CPU seconds, the CPU time
// the hypervisor took from the machine meanwhile, and every file's bytes
// checked; then the program's rate over gallery-dl's and over aria2c alone's.
// VORLANE_E2E_API_DELAY and VORLANE_E2E_MEDIA_DELAY make the stand-in answer
// late, as X does over a real network; the header names both.
//   node peer.mjs [N]
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { answerDelays, startWorld } from '../../tests/e2e/harness/world.mjs';
import { signedInHome, startProgram } from '../../tests/e2e/harness/program.mjs';
import { downloadUrlOf, generatedAccount } from '../../tests/e2e/harness/accounts.mjs';
import { photoHost, xHost, xLegacyHost } from '../../tests/e2e/harness/names.mjs';
import {
  downloadFolder,
  eventually,
  goTo,
  loadAccount,
  setMediaTypes,
  setSource,
  startCrawl,
  waitForHome,
} from '../../tests/e2e/harness/journey.mjs';
import {
  groupCpu,
  mb,
  processTree,
  programProcesses,
  sampleMemory,
  stealText,
  stolenSeconds,
} from '../../tests/e2e/bench/processes.mjs';
import { driveAria2c } from './aria2c-rpc.mjs';
import { createGalleryDlX } from './gallery-dl-x.mjs';

const MEDIA = Number(process.argv[2] ?? 2000);
const SIZE = 40_000;
const screenName = 'peer_bench';

// A photo's bytes follow from its name (the path without its extension, as
// both `/media/NAME.jpg?name=orig` and `/media/NAME?format=jpg&name=orig`
// ask for it): a fixed body with the name near the start and its digest at
// the end.
const body = Buffer.alloc(SIZE);
for (let i = 0; i < SIZE; i++) body[i] = (i * 2654435761) >>> 24;
body.set([0xff, 0xd8, 0xff, 0xe0], 0);
/** @param {string} name */
function photoBytes(name) {
  const bytes = Buffer.from(body);
  bytes.write(name.padEnd(40).slice(0, 40), 4, 'latin1');
  createHash('sha256')
    .update(name)
    .digest()
    .copy(bytes, SIZE - 32);
  return bytes;
}
/** @param {string} path */
const photoName = (path) => path.replace(/^.*\//, '').replace(/\.[a-z]+$/, '');

/**
 * Checks that a folder (and those below it) holds exactly one file for each
 * photo, each with that photo's bytes; returns what is wrong, or null.
 * @param {string} dir @param {Set<string>} names
 */
function checkFiles(dir, names) {
  const seen = new Set();
  const wrong = [];
  if (!existsSync(dir)) return 'no files';
  const walk = (/** @type {string} */ d) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const path = join(d, entry.name);
      if (entry.isDirectory()) {
        walk(path);
        continue;
      }
      const bytes = readFileSync(path);
      const name = bytes.subarray(4, 44).toString('latin1').trimEnd();
      if (!names.has(name) || seen.has(name) || !bytes.equals(photoBytes(name))) wrong.push(entry.name);
      else seen.add(name);
    }
  };
  walk(dir);
  if (wrong.length || seen.size !== names.size) {
    return `${seen.size} of ${names.size} photos right, ${wrong.length} files wrong${wrong.length ? ` (${wrong.slice(0, 3).join(', ')}…)` : ''}`;
  }
  return null;
}

/**
 * The files in a folder and below: how many are complete (aria2c's control
 * file gone), and with `times`, the latest modification time among them.
 * @param {string} dir @param {{ times?: boolean }} [options]
 */
function filesOnDisk(dir, { times = false } = {}) {
  let count = 0;
  let last = 0;
  const walk = (/** @type {string} */ d) => {
    for (const entry of readdirSync(d, { withFileTypes: true })) {
      const path = join(d, entry.name);
      if (entry.isDirectory()) walk(path);
      else if (entry.name.endsWith('.aria2')) count -= 1;
      else {
        count += 1;
        if (times) last = Math.max(last, statSync(path).mtimeMs);
      }
    }
  };
  walk(dir);
  return { count, last };
}

/**
 * Runs a command to its exit under bash, whose `times` gives the CPU seconds
 * of the command's processes; samples their memory meanwhile.
 * @param {string[]} command @param {{ cwd: string, env?: Record<string, string> }} options
 */
async function runMeasured(command, { cwd, env = {} }) {
  const started = Date.now();
  const stolen = stolenSeconds();
  const child = spawn('bash', ['-c', '"$@"; code=$?; times >&2; exit $code', 'bash', ...command], {
    cwd,
    env: { ...process.env, ...env },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const pid = /** @type {number} */ (child.pid);
  const memory = sampleMemory(() => ({ tool: processTree(pid).slice(1) }), { tool: ['tool'] });
  const code = await new Promise((resolve) => child.on('exit', resolve));
  const seconds = (Date.now() - started) / 1000;
  const peak = (await memory.stop()).tool;
  // `times`: the shell's own user and system time, then its children's.
  const lines = stderr.trimEnd().split('\n');
  const [user, sys] = (lines.at(-1) ?? '').split(' ').map((t) => {
    const m = /^(\d+)m([\d.]+)s$/.exec(t);
    return m ? Number(m[1]) * 60 + Number(m[2]) : NaN;
  });
  return { code, seconds, peak, cpu: user + sys, stolen: stolenSeconds() - stolen, log: lines.slice(0, -2).join('\n') };
}

/** @param {string} tool @param {number} count @param {number} seconds */
const rate = (tool, count, seconds) =>
  `${tool}: ${count} photos in ${seconds.toFixed(1)} s, ${(count / seconds).toFixed(1)} media per second`;
/** @param {{ rss: number, pss: number }} m */
const mem = (m) => `${mb(m.pss)} MB PSS, ${mb(m.rss)} MB RSS`;
/** @param {number} seconds the CPU seconds the hypervisor took meanwhile */
const steal = (seconds) => `  ${stealText(seconds)}`;

const galleryDlLog = [];
/** @type {any} */
let galleryDl;
const world = await startWorld({
  handlers: {
    [xHost]: (req, res, name, own) => galleryDl.handle(req, res, name, own),
    [xLegacyHost]: (req, res, name) => galleryDl.handle(req, res, name),
    'api.twitter.com': (req, res, name) => galleryDl.handle(req, res, name),
  },
});
const account = world.x.addAccount(
  generatedAccount({
    screenName,
    name: 'Peer Bench',
    mediaPageSize: 20,
    posts: Array.from({ length: MEDIA / 4 }, (_, i) => ({
      createdAt: Date.now() - 60_000 * (i + 1),
      media: [{ kind: 'photo' }, { kind: 'photo' }, { kind: 'photo' }, { kind: 'photo' }],
    })),
  }),
);
galleryDl = createGalleryDlX(account, world.x.session, galleryDlLog);
world.media.rule((host, path) => host === photoHost && path.startsWith('/media/'), {
  file: (/** @type {string} */ _host, /** @type {string} */ path) => ({ type: 'image/jpeg', bytes: photoBytes(photoName(path)) }),
});
const urls = account.posts.flatMap((/** @type {any} */ p) => p.media.map(downloadUrlOf));
const names = new Set(urls.map((u) => photoName(new URL(u).pathname)));
// On ext4 without a journal, creating files is slow for minutes in a block
// group where many were deleted: each new file passes over every inode freed
// there lately (bench/peer waits out an earlier run's). So every tool's
// files stay until the end, and folders made below one marked as a top
// folder (chattr +T) go to block groups of their own. Elsewhere (a tmpfs)
// the mark is refused, and nothing changes.
/** @param {string} dir */
const spreadFolders = (dir) => spawnSync('chattr', ['+T', dir], { stdio: 'ignore' }).status === 0;
const temporary = process.env.TMPDIR ?? '/tmp';
const onDisk = spreadFolders(temporary);
const work = mkdtempSync(join(temporary, 'vorlane-peer-'));
spreadFolders(work);
// What the tool before left unwritten is written out before each tool, so
// that its writing-back does not weigh on the next one.
const writeOut = () => onDisk && spawnSync('sync', { stdio: 'ignore' });
const only = process.env.VORLANE_PEER_ONLY;
/** @type {Record<string, number>} */
const perSecond = {};
/** @type {(() => void)[]} */
const removals = [];

const delays = answerDelays();
console.log(`one account of ${MEDIA} photos of ${SIZE} bytes, served from loopback`);
console.log(
  delays.api || delays.media
    ? `  answers late as over a network: API hosts ${delays.api} ms, media hosts ${delays.media} ms (each request before its first byte)`
    : '  answers at once (no delay: VORLANE_E2E_API_DELAY and VORLANE_E2E_MEDIA_DELAY unset)',
);
const load = () =>
  loadavg()
    .map((l) => l.toFixed(1))
    .join(', ');
console.log(`  load average of the machine (1, 5, 15 min): ${load()}`);
try {
  if (!only || only === 'vorlane') {
    const home = signedInHome(world, 'vorlane-peer-home-');
    const program = await startProgram(world, { home });
    try {
      const { page } = program;
      await waitForHome(page, { signedIn: world.x.session.screenName });
      const folder = await downloadFolder(home);
      await loadAccount(page, screenName, 'Peer Bench');
      await setMediaTypes(page, ['视频', '照片', 'GIF']);
      await setSource(page, '媒体');
      const groups = () => programProcesses(program);
      writeOut();
      const before = groupCpu(groups());
      const stolen = stolenSeconds();
      const memory = sampleMemory(groups, { program: ['host', 'web', 'network'], aria2c: ['aria2c'] });
      const started = Date.now();
      await startCrawl(page);
      await goTo(page, '下载管理');
      await eventually('every photo on disk', () => filesOnDisk(folder).count >= MEDIA, { timeout: 1_800_000, interval: 250 });
      const { last } = filesOnDisk(folder, { times: true });
      const peaks = await memory.stop();
      const after = groupCpu(groups());
      const stolenMeanwhile = stolenSeconds() - stolen;
      const cpu = (/** @type {string} */ k) => (after[k] - before[k]).toFixed(1);
      const seconds = (last - started) / 1000;
      perSecond.vorlane = MEDIA / seconds;
      console.log(`${rate('Vorlane', MEDIA, seconds)} (start of the job to the last file on disk)`);
      console.log(`  peak memory: host, web and network processes ${mem(peaks.program)}; aria2c ${mem(peaks.aria2c)}`);
      console.log(
        `  CPU seconds during the crawl: host ${cpu('host')}, web ${cpu('web')}, network ${cpu('network')}, aria2c ${cpu('aria2c')}`,
      );
      console.log(steal(stolenMeanwhile));
      console.log(`  files: ${checkFiles(folder, names) ?? `all ${MEDIA} equal to the served photos`}`);
    } finally {
      await program.close();
      removals.push(() => home.remove());
    }
  }

  if (!only || only === 'gallery-dl') {
    const dir = join(work, 'gallery-dl');
    const cookies = join(work, 'cookies.txt');
    const { authToken, ct0 } = world.x.session;
    writeFileSync(
      cookies,
      '# Netscape HTTP Cookie File\n' +
        ['.x.com', '.twitter.com']
          .flatMap((domain) => [
            `${domain}\tTRUE\t/\tTRUE\t0\tauth_token\t${authToken}`,
            `${domain}\tTRUE\t/\tTRUE\t0\tct0\t${ct0}`,
          ])
          .join('\n') +
        '\n',
    );
    const bundle = '/etc/ssl/certs/ca-certificates.crt';
    const mark = world.media.log.length;
    writeOut();
    const run = await runMeasured(['gallery-dl', '--cookies', cookies, '-d', dir, `https://twitter.com/${screenName}/media`], {
      cwd: work,
      env: { HOME: work, REQUESTS_CA_BUNDLE: bundle, SSL_CERT_FILE: bundle },
    });
    const photos = world.media.log.slice(mark).filter((e) => e.host === photoHost);
    const span = photos.length && galleryDlLog.length ? (photos.at(-1).at - galleryDlLog[0].at) / 1000 : NaN;
    const ops = [...new Set(galleryDlLog.map((e) => `${e.host}${e.path}`))];
    perSecond.galleryDl = MEDIA / run.seconds;
    console.log(`${rate('gallery-dl', MEDIA, run.seconds)} (process start to exit, exit code ${run.code})`);
    if (run.code !== 0) console.log(run.log.split('\n').slice(-5).join('\n'));
    console.log(`  first API request to last photo served: ${span.toFixed(1)} s`);
    console.log(`  peak memory: ${mem(run.peak)}; CPU seconds ${run.cpu.toFixed(1)}`);
    console.log(steal(run.stolen));
    console.log(`  photo requests: ${photos.length}, e.g. ${photos[0]?.path}${photos[0]?.query}`);
    console.log(`  API requests: ${galleryDlLog.length} (${ops.join(', ')})`);
    console.log(`  files: ${checkFiles(dir, names) ?? `all ${MEDIA} equal to the served photos`}`);
  }

  if (perSecond.vorlane && perSecond.galleryDl) {
    console.log(`Vorlane ÷ gallery-dl: ${(perSecond.vorlane / perSecond.galleryDl).toFixed(2)}`);
  }

  if (!only || only === 'aria2c') {
    const dir = join(work, 'aria2c');
    const input = join(work, 'urls.txt');
    writeFileSync(input, urls.join('\n') + '\n');
    mkdirSync(dir);
    writeOut();
    const run = await runMeasured(['aria2c', '-i', input], { cwd: dir });
    perSecond.aria2c = MEDIA / run.seconds;
    console.log(
      `${rate('aria2c alone', MEDIA, run.seconds)} (the ceiling: an input file of the URLs, default options, start to exit)`,
    );
    console.log(`  peak memory: ${mem(run.peak)}; CPU seconds ${run.cpu.toFixed(1)}`);
    console.log(steal(run.stolen));
    console.log(`  files: ${checkFiles(dir, names) ?? `all ${MEDIA} equal to the served photos`}`);
  }

  if (perSecond.vorlane && perSecond.aria2c) {
    console.log(`Vorlane ÷ aria2c alone (its share of the ceiling): ${(perSecond.vorlane / perSecond.aria2c).toFixed(2)}`);
  }

  if (!only || only === 'aria2c-rpc') {
    const dir = join(work, 'aria2c-rpc');
    mkdirSync(dir);
    writeOut();
    // Pages of 80 photos; the download store gathers aria2c's notifications for 100 ms.
    const stolen = stolenSeconds();
    const run = await driveAria2c(
      urls,
      urls.map((u) => `${photoName(new URL(u).pathname)}.jpg`),
      dir,
      { batch: 80, gather: 100 },
    );
    console.log(
      `${rate('aria2c over RPC', MEDIA, run.seconds)} (only the calls the program makes: pages added and read back,` +
        ' notified downloads read back; start to the last download ended)',
    );
    console.log(`  peak memory: ${mem(run.peak)}; CPU seconds ${run.cpu.toFixed(1)}; ${run.failed} downloads failed`);
    console.log(steal(stolenSeconds() - stolen));
    console.log(`  files: ${checkFiles(dir, names) ?? `all ${MEDIA} equal to the served photos`}`);
  }
  console.log(`load average of the machine at the end (1, 5, 15 min): ${load()}`);
} finally {
  for (const remove of removals) remove();
  rmSync(work, { recursive: true, force: true });
  await world.close();
}
