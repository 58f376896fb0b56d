// What the benchmarks read of a process in /proc: its start, name, memory
// (RSS and PSS) and CPU time, and the peaks of a set of processes sampled
// while they work.
import { readFileSync, readdirSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { processesWithMarker } from '../../support/host.mjs';

const tick = 100; // USER_HZ on Linux
const bootTime = Number(/^btime (\d+)$/m.exec(readFileSync('/proc/stat', 'utf8'))?.[1]) * 1000;

/** @param {number} kb */
export const mb = (kb) => (kb / 1024).toFixed(1);

/** @param {number} pid @returns {string[] | null} the fields after the name */
function statFields(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  } catch {
    return null;
  }
}

/** When a process started, in ms since the epoch. @param {number} pid */
export function processStart(pid) {
  return bootTime + (Number(statFields(pid)?.[19]) * 1000) / tick;
}

/** User plus system CPU seconds of a process so far (0 once it is gone). @param {number} pid */
export function cpuSeconds(pid) {
  const fields = statFields(pid);
  return fields ? (Number(fields[11]) + Number(fields[12])) / tick : 0;
}

/**
 * CPU seconds the hypervisor has taken from this machine so far (steal),
 * summed over its CPUs; 0 where the kernel counts none. A figure taken while
 * this grew much is a busy neighbour's as much as the tool's.
 */
export function stolenSeconds() {
  const cpu = /^cpu +(.*)$/m.exec(readFileSync('/proc/stat', 'utf8'))?.[1].split(' ');
  return Number(cpu?.[7] ?? 0) / tick;
}

/** How the benchmarks print the steal of a run. @param {number} seconds */
export const stealText = (seconds) => `CPU seconds taken by the hypervisor meanwhile (steal, all CPUs): ${seconds.toFixed(1)}`;

/** @param {number} pid */
export function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
  } catch {
    return '';
  }
}

/** RSS and PSS in kB of a process's smaps_rollup text. @param {string} rollup */
function rollupMemory(rollup) {
  /** @param {string} n */
  const field = (n) => Number(new RegExp(`^${n}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0);
  return { rss: field('Rss'), pss: field('Pss') };
}

/** RSS and PSS of a process in kB, or null once it is gone. @param {number} pid */
export function processMemory(pid) {
  try {
    return rollupMemory(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
  } catch {
    return null;
  }
}

/** The same, read off the event loop. @param {number} pid */
async function processMemoryAsync(pid) {
  try {
    return rollupMemory(await readFile(`/proc/${pid}/smaps_rollup`, 'utf8'));
  } catch {
    return null;
  }
}

/** A process and every process below it. @param {number} pid @returns {number[]} */
export function processTree(pid) {
  const out = [pid];
  for (let i = 0; i < out.length; i++) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${out[i]}/task`);
    } catch {
      continue;
    }
    for (const task of tasks) {
      try {
        const children = readFileSync(`/proc/${out[i]}/task/${task}/children`, 'utf8').trim();
        if (children) out.push(...children.split(' ').map(Number));
      } catch {
        /* gone */
      }
    }
  }
  return out;
}

/**
 * The program's processes by kind: host, web, network, and its aria2c.
 * @param {any} program
 * @returns {Record<string, number[]>}
 */
export function programProcesses(program) {
  return processKinds(processesWithMarker(program.host.marker), /vorlane$/, program.aria2()?.pid);
}

/**
 * Processes by kind: the window's own (`host`, its program's path matching
 * `host`), WebKit's web and network processes, and aria2c when its pid is given.
 * @param {number[]} pids @param {RegExp} host @param {number} [aria2]
 * @returns {Record<string, number[]>}
 */
export function processKinds(pids, host, aria2) {
  /** @type {Record<string, number[]>} */
  const out = { host: [], web: [], network: [], aria2c: [] };
  for (const pid of pids) {
    const name = processName(pid);
    const kind = /WebKitWebProcess/.test(name)
      ? 'web'
      : /WebKitNetworkProcess/.test(name)
        ? 'network'
        : host.test(name)
          ? 'host'
          : aria2 === pid
            ? 'aria2c'
            : null;
    if (kind) out[kind].push(pid);
  }
  return out;
}

/**
 * Adds one process's memory to its group's sum.
 * @param {Record<string, { rss: number, pss: number }>} sums @param {string} name @param {{ rss: number, pss: number }} m
 */
function addMemory(sums, name, m) {
  sums[name] = { rss: (sums[name]?.rss ?? 0) + m.rss, pss: (sums[name]?.pss ?? 0) + m.pss };
}

/**
 * Memory summed over groups of processes, by group name.
 * @param {Record<string, number[]>} groups
 * @returns {Record<string, { rss: number, pss: number }>}
 */
export function groupMemory(groups) {
  /** @type {Record<string, { rss: number, pss: number }>} */
  const out = {};
  for (const [name, pids] of Object.entries(groups)) {
    for (const pid of pids) {
      const m = processMemory(pid);
      if (m) addMemory(out, name, m);
    }
  }
  return out;
}

/**
 * Samples the memory of process groups every `interval` ms until stopped,
 * keeping for each sum of groups its peak RSS and peak PSS. The reads run
 * off the event loop: reading a large process's memory map takes tens of
 * milliseconds, which would stall the stand-in servers of the same process
 * and so slow the program measured.
 * @param {() => Record<string, number[]>} groups the groups, looked up again every second, and at every
 *   sample while they hold no process (a short-lived tool may start and end within the first second)
 * @param {Record<string, string[]>} sums the figures to keep: name -> groups summed
 * @param {number} [interval]
 */
export function sampleMemory(groups, sums, interval = 200) {
  /** @type {Record<string, { rss: number, pss: number }>} */
  const peaks = Object.fromEntries(Object.keys(sums).map((name) => [name, { rss: 0, pss: 0 }]));
  let known = groups();
  let lookedUp = Date.now();
  const sample = async () => {
    if (Date.now() - lookedUp >= 1000 || !Object.values(known).some((pids) => pids.length)) {
      known = groups();
      lookedUp = Date.now();
    }
    /** @type {Record<string, { rss: number, pss: number }>} */
    const m = {};
    await Promise.all(
      Object.entries(known).flatMap(([name, pids]) =>
        pids.map(async (pid) => {
          const one = await processMemoryAsync(pid);
          if (one) addMemory(m, name, one);
        }),
      ),
    );
    for (const [name, parts] of Object.entries(sums)) {
      const rss = parts.reduce((n, k) => n + (m[k]?.rss ?? 0), 0);
      const pss = parts.reduce((n, k) => n + (m[k]?.pss ?? 0), 0);
      peaks[name].rss = Math.max(peaks[name].rss, rss);
      peaks[name].pss = Math.max(peaks[name].pss, pss);
    }
  };
  // One sample at a time; the next starts `interval` ms after one ends.
  let stopped = false;
  /** @type {ReturnType<typeof setTimeout> | undefined} */
  let timer;
  /** @returns {Promise<void>} */
  const loop = () =>
    sample().then(() => {
      if (!stopped) timer = setTimeout(() => (running = loop()), interval);
    });
  let running = loop();
  return {
    /** Takes a last sample and gives the peaks. @returns {Promise<typeof peaks>} */
    async stop() {
      stopped = true;
      clearTimeout(timer);
      await running;
      known = groups();
      await sample();
      return peaks;
    },
  };
}

/**
 * CPU seconds of process groups, each summed over its processes.
 * @param {Record<string, number[]>} groups
 */
export function groupCpu(groups) {
  return Object.fromEntries(Object.entries(groups).map(([name, pids]) => [name, pids.reduce((n, pid) => n + cpuSeconds(pid), 0)]));
}
