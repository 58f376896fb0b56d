// Figures of the real program in the end-to-end harness (run by bench/e2e,
// inside the namespaces of tests/e2e/run.sh):
//   - time from process start to the home page shown (median of 5 starts);
//   - resident memory of the host and its web processes, idle (on the home
//     page, then with the account loaded) and with 10,000 tasks in the
//     download list;
//   - frame time while scrolling that list;
//   - media per second of a 10,000-media crawl through the real program, the
//     time to all its files on disk, the peak memory during it (aria2c's
//     apart), and the CPU time the hypervisor took from the machine
//     meanwhile.
import { spawn } from 'node:child_process';
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { startWorld } from '../harness/world.mjs';
import { signedInHome, startProgram } from '../harness/program.mjs';
import { generatedAccount } from '../harness/accounts.mjs';
import { makeHome, processesWithMarker, repoRoot } from '../../support/host.mjs';
import {
  groupMemory,
  mb,
  processKinds,
  processName,
  processStart,
  processTree,
  programProcesses,
  sampleMemory,
  stealText,
  stolenSeconds,
} from './processes.mjs';
import {
  crawlRows,
  downloadFolder,
  eventually,
  filesIn,
  goTo,
  loadAccount,
  openTab,
  setMediaTypes,
  setSource,
  sleep,
  startCrawl,
  tabCounts,
  waitForHome,
} from '../harness/journey.mjs';

const MEDIA = Number(process.env.VORLANE_BENCH_MEDIA ?? 10_000);
const STARTS = Number(process.env.VORLANE_BENCH_STARTS ?? 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

/** Resident (RSS) and proportional (PSS) memory in kB, by kind of process. */
const memory = (program) => groupMemory(programProcesses(program));

function printMemory(title, m) {
  const program = ['host', 'web', 'network'].filter((k) => m[k]);
  const rss = program.reduce((n, k) => n + m[k].rss, 0);
  const pss = program.reduce((n, k) => n + m[k].pss, 0);
  console.log(
    `${title}: host and web processes ${mb(rss)} MB resident (${mb(pss)} MB proportional)` +
      ` [${program.map((k) => `${k} ${mb(m[k].rss)}`).join(', ')}]` +
      (m.aria2c ? `; aria2c ${mb(m.aria2c.rss)} MB` : ''),
  );
}

/**
 * The web engine alone: a window of the program's size showing a blank page,
 * drawn as the program draws without a GPU (bench_blank_page), in a fresh
 * HOME; its memory once it has settled.
 */
async function blankPageMemory() {
  const home = makeHome('vorlane-bench-blank-');
  const child = spawn(join(repoRoot, 'build/release/bench_blank_page'), [], {
    env: { ...process.env, ...home.env, GSETTINGS_BACKEND: 'memory', NO_AT_BRIDGE: '1' },
    stdio: 'ignore',
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  try {
    const kinds = () => processKinds(processTree(/** @type {number} */ (child.pid)), /bench_blank_page$/);
    await eventually('the blank page', () => kinds().web.length > 0 && kinds().network.length > 0, { timeout: 30_000 });
    await sleep(3000);
    return groupMemory(kinds());
  } finally {
    child.kill();
    await exited;
    home.remove();
  }
}

const world = await startWorld();
const account = world.x.addAccount(
  generatedAccount({
    screenName: 'bench_crawl',
    name: 'Bench',
    mediaPageSize: 20,
    posts: Array.from({ length: MEDIA / 4 }, (_, i) => ({
      createdAt: Date.now() - 60_000 * (i + 1),
      media: [{ kind: 'photo' }, { kind: 'photo' }, { kind: 'photo' }, { kind: 'photo' }],
    })),
  }),
);
const home = signedInHome(world, 'vorlane-bench-home-');

try {
  printMemory('the web engine alone, a blank page', await blankPageMemory());

  // Start-up.
  const times = [];
  let program;
  for (let i = 0; i < STARTS; i++) {
    program = await startProgram(world, { home });
    const pid = processesWithMarker(program.host.marker).find((p) => /vorlane$/.test(processName(p)));
    const started = processStart(pid);
    const shown = await program.page.waitFor(
      'the home page',
      'return document.querySelector(\'main[aria-label="主页"]\') ? Date.now() : null;',
      { timeout: 30000, interval: 5 },
    );
    times.push(shown - started);
    if (i < STARTS - 1) await program.close();
  }
  console.log(`start to home page: median ${median(times)} ms (${times.join(', ')} ms; the test build, 10 ms clock)`);

  const { page } = program;
  await waitForHome(page, { signedIn: world.x.session.screenName });
  await sleep(3000);
  printMemory('idle on the home page', memory(program));

  // The crawl: 10,000 photos in pages of 80.
  await loadAccount(page, account.screenName, 'Bench');
  await sleep(3000);
  printMemory('idle with the account loaded', memory(program));
  await setMediaTypes(page, ['视频', '照片', 'GIF']);
  await setSource(page, '媒体');
  const folder = await downloadFolder(home);
  const peak = sampleMemory(() => programProcesses(program), { program: ['host', 'web', 'network'], aria2c: ['aria2c'] });
  const stolen = stolenSeconds();
  await startCrawl(page);
  const crawlStart = Date.now();
  await goTo(page, '下载管理');
  const total = async () => Object.values(await tabCounts(page)).reduce((a, b) => a + b, 0);
  await eventually('every media handed to aria2c', async () => (await total()) >= MEDIA, { timeout: 600_000, interval: 50 });
  const crawlSeconds = (Date.now() - crawlStart) / 1000;
  await eventually('the job to end', async () => (await crawlRows(page)) === null, { timeout: 60_000 });
  const tasks = await total();
  console.log(
    `crawl: ${tasks} media handed to aria2c in ${crawlSeconds.toFixed(1)} s, ${(tasks / crawlSeconds).toFixed(0)} media per second`,
  );

  const complete = () => {
    const names = filesIn(folder);
    return names.filter((n) => !n.endsWith('.aria2')).length - names.filter((n) => n.endsWith('.aria2')).length;
  };
  await eventually('every file on disk', () => complete() >= MEDIA, {
    timeout: 900_000,
    interval: 200,
  });
  const last = Math.max(...filesIn(folder).map((n) => statSync(join(folder, n)).mtimeMs));
  const peaks = await peak.stop();
  const crawlPeak = peaks.program;
  console.log(
    `crawl: all ${MEDIA} files on disk ${((last - crawlStart) / 1000).toFixed(1)} s after the job started; ` +
      `peak memory during the crawl: host, web and network processes ${mb(crawlPeak.pss)} MB PSS, ${mb(crawlPeak.rss)} MB RSS, ` +
      `aria2c ${mb(peaks.aria2c.rss)} MB RSS; ` +
      stealText(stolenSeconds() - stolen),
  );
  await eventually('every download done', async () => (await tabCounts(page))['已完成'] === MEDIA, {
    timeout: 900_000,
    interval: 1000,
  });
  await openTab(page, '已完成');
  await sleep(3000);
  printMemory(`with ${MEDIA} tasks`, memory(program));

  // Scrolling the list, one step a frame for three seconds. The frame
  // interval of the idle page is the display's pace, the floor of every
  // figure; a frame over budget took more than one and a half of it.
  const idleFrames = await page.session.executeAsync(`
    const done = arguments[0];
    const times = [];
    let last = null;
    const until = performance.now() + 2000;
    const step = (t) => {
      if (last !== null) times.push(t - last);
      last = t;
      if (t < until) requestAnimationFrame(step); else done(times);
    };
    requestAnimationFrame(step);
  `);
  const frames = await page.session.executeAsync(`
    const done = arguments[0];
    const list = [...document.querySelectorAll('[role="tabpanel"] *')].find((el) => el.scrollHeight > el.clientHeight + 1000);
    const times = [];
    let last = null;
    const until = performance.now() + 3000;
    const step = (t) => {
      if (last !== null) times.push(t - last);
      last = t;
      list.scrollTop += 120;
      if (t < until) requestAnimationFrame(step); else done(times);
    };
    requestAnimationFrame(step);
  `);
  const mean = frames.reduce((a, b) => a + b, 0) / frames.length;
  const pace = median(idleFrames);
  const over = frames.filter((t) => t > pace * 1.5).length;
  console.log(
    `scrolling ${MEDIA} tasks: ${frames.length} frames, mean ${mean.toFixed(1)} ms, 95th percentile ${percentile(frames, 0.95).toFixed(1)} ms, worst ${Math.max(...frames).toFixed(1)} ms per frame; ` +
      `${over} frames over budget (the idle page's frame interval: median ${pace.toFixed(1)} ms)`,
  );
  await program.close();
} finally {
  home.remove();
  await world.close();
}
