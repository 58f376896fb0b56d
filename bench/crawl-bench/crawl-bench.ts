/// <reference types="node" />
// Runs one crawl job over the scripted account of bench-x-api.ts (10,000
// media in 500 pages, no network latency) with a real aria2c accepting the
// downloads, wired as the app wires it, and prints the media handed to
// aria2c per second and the peak memory of this (the front end's) process.
import '../../web/testing/aria2-setup';
import { readdirSync } from 'node:fs';
import type { CategoryLogger, Logger } from '../../web/services';
import { downloadStore, runCreationTask } from '../../web/download';
import { benchPostCount, benchUser } from './bench-x-api';
import { startPipeline } from '../../web/testing/pipeline';

// The console lines of a real logger are not what is measured here.
const quiet: CategoryLogger = { info() {}, warn() {}, error() {}, debug() {} };
globalThis.log = { ...quiet, category: () => quiet } as Logger;

const pipeline = await startPipeline();
const store = downloadStore.getState();
let peakHeap = 0;
const sampler = setInterval(() => (peakHeap = Math.max(peakHeap, process.memoryUsage().heapUsed)), 20);

store.createCreationTask(benchUser, { mediaTypes: ['photo', 'video', 'animated_gif'] as never, source: 'medias' });
const job = downloadStore.getState().creationTasks[0];
const started = performance.now();
await runCreationTask(job, downloadStore.getState().creationTaskControllers.get(job.id)!.signal);
const seconds = (performance.now() - started) / 1000;
clearInterval(sampler);

const sent = downloadStore.getState().creationTasks[0].completeCount;
const stored = downloadStore.getState().downloadTasks.length;
const mb = (bytes: number) => (bytes / 1024 / 1024).toFixed(1);
console.log(`media handed to aria2c: ${sent} of ${benchPostCount} (${stored} tasks stored) in ${seconds.toFixed(2)} s`);
console.log(`media per second: ${Math.round(sent / seconds)}`);
console.log(`peak memory: ${mb(process.resourceUsage().maxRSS * 1024)} MB resident, ${mb(peakHeap)} MB script heap`);
console.log(`files on disk when the job ended: ${readdirSync(pipeline.downloads).length}`);
await pipeline.close();
process.exit(0);
