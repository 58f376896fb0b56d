// Single downloads: where their files go and which addresses reach aria2c.
import { existsSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../x-api')>()),
  getDownloadUrl: (await import('../testing/download-urls')).rewrittenDownloadUrl,
}));

import { settingsStore } from '../services';
import type { Media } from '../x-api';
import { aria2Client } from './aria2-client';
import { downloadStore } from './download-store';
import { photo, post, startPipeline, user, video, type Pipeline } from '../testing/pipeline';
import { eventually } from '../../tests/support/wait.mjs';

let pipeline: Pipeline;
const store = () => downloadStore.getState();
let defaults: ReturnType<typeof settingsStore.getState>['download'];
const setDownload = (change: Partial<typeof defaults>) => settingsStore.setState({ download: { ...defaults, ...change } });

beforeAll(async () => {
  pipeline = await startPipeline();
  defaults = settingsStore.getState().download;
});

beforeEach(() => {
  downloadStore.setState({ downloadTasks: [], autoSyncTaskIds: [] });
  settingsStore.setState({ download: defaults });
});

afterAll(() => pipeline.close());

/** Every address aria2c has been given in this run. */
async function aria2Uris(): Promise<string[]> {
  type Status = { files: { uris: { uri: string }[] }[] };
  const lists = await Promise.all([
    aria2Client.invoke<Status[]>('aria2.tellActive'),
    aria2Client.invoke<Status[]>('aria2.tellWaiting', 0, 1000),
    aria2Client.invoke<Status[]>('aria2.tellStopped', 0, 1000),
  ]);
  return lists.flat().flatMap((s) => s.files.flatMap((f) => f.uris.map((u) => u.uri)));
}

const complete = (mediaId: string) =>
  eventually(`${mediaId} to complete`, () => store().downloadTasks.find((t) => t.media.id === mediaId && t.status === 'complete'), {
    timeout: 15000,
    interval: 20,
  });

describe('a single download', () => {
  // Values that become ".." only once the renderer has filled in their TAGS.
  const cases: [string, Partial<typeof defaults>, string, string, string, string][] = [
    ['a display name as the folder', { dirTemplate: '%USER_NAME%' }, '..%TAGS%', 'post', '..!', 'alice dots-1-1.jpg'],
    ['a post text as the file name', { dirTemplate: 'text', fileNameTemplate: '%CONTENT%' }, 'Alice', '..%TAGS%', 'text', '..!'],
    // A folder template from a damaged settings file (the settings page refuses it).
    ['a ".." of the folder template itself', { dirTemplate: '..\\shared' }, 'Alice', 'post', '..!/shared', 'alice dots-1-1.jpg'],
  ];
  it.each(cases)('keeps %s inside the download folder', async (_name, templates, name, fullText, folder, fileName) => {
    setDownload(templates);
    const media = photo(`dots-${folder.replace(/[^a-z]/g, '')}`);
    const item = { ...post('dots-1', [media]), user: { ...user, name }, fullText };
    await store().createDownloadTask({ post: item, media });
    const task = await complete(media.id!);
    const dir = path.join(pipeline.downloads, folder);
    expect([task.dir, task.fileName]).toEqual([dir, fileName]);
    expect(existsSync(path.join(dir, fileName))).toBe(true);
    // Beside the downloads, only the program's own runtime folder (aria2c's options file), which the test host keeps there.
    expect(readdirSync(pipeline.home).sort()).toEqual(['Downloads', 'run']);
  });

  const rpc: Media = { ...photo('rpc'), url: 'http://127.0.0.1:6801/jsonrpc' };
  const torrent: Media = {
    ...video('torrent'),
    videoInfo: { variants: [{ bitrate: 1, url: 'https://pbs.twimg.com.example/t.torrent' }] },
  };
  it.each([
    ["aria2c's own RPC port", rpc, 'http://127.0.0.1:6801/jsonrpc?name=orig'],
    ['a torrent', torrent, 'https://pbs.twimg.com.example/t.torrent'],
  ])('refuses %s with a message naming it, and sends aria2c nothing', async (_name, media, url) => {
    const before = await aria2Uris();
    await expect(store().createDownloadTask({ post: post('bad', [media]), media })).rejects.toThrow(
      `下载地址不是 X 的媒体地址：${url}`,
    );
    expect(await aria2Uris()).toEqual(before);
    expect(store().downloadTasks).toEqual([]);
  });

  it('refuses a base folder that climbs out with ".."', async () => {
    const base = path.join(pipeline.downloads, '..', 'elsewhere');
    setDownload({ saveDirBase: `${pipeline.downloads}/../elsewhere` });
    const media = photo('climbing-base');
    await expect(store().createDownloadTask({ post: post('cb', [media]), media })).rejects.toThrow('无法把文件放进下载文件夹：');
    expect(store().downloadTasks).toEqual([]);
    expect(existsSync(base)).toBe(false);
  });

  it('goes to the XDG download folder when the base folder is empty', async () => {
    setDownload({ saveDirBase: '' });
    const media = photo('no-base');
    await store().createDownloadTask({ post: post('nb', [media]), media });
    const task = await complete('no-base');
    expect(task.dir).toBe(path.join(pipeline.home, 'Downloads'));
    expect(existsSync(path.join(pipeline.home, 'Downloads', 'alice nb-1.jpg'))).toBe(true);
  });
});
