/// <reference types="node" />
// The download pipeline wired as the app wires it, against a real aria2c, a
// test host on a temporary folder and a loopback file server; plus builders
// of small X records.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import dayjs from 'dayjs';
import { connectNotices, settingsStore, type NoticeConfig } from '../services';
import { MediaType, type Media, type Post, type UserInfo } from '../x-api';
import { aria2Client, followDownloadEvents } from '../download';
import { startFileServer, type FileServer } from './file-server';
import { startTestHost, type TestHost } from './test-host';
import { setDownloadUrlRewrite } from './download-urls';

export type Pipeline = {
  home: string;
  /** The base download folder. */
  downloads: string;
  host: TestHost;
  files: FileServer;
  toasts: NoticeConfig[];
  close(): Promise<void>;
};

/**
 * Routes X download URLs to the file server by the file's name: "missing-*"
 * answers 404, "slow-*" comes slowly, "large-*" is half a megabyte,
 * "held-*" is answered once the test releases it (`files.releaseHeld`),
 * "refused-*" is no URI aria2c accepts, anything else is a small file.
 */
function route(origin: string) {
  return (url: string) => {
    // Only X media addresses have a stand-in; any other stays as it is.
    if (!URL.canParse(url) || !['pbs.twimg.com', 'video.twimg.com'].includes(new URL(url).hostname)) return url;
    const { pathname, search } = new URL(url);
    const file = pathname.slice(pathname.lastIndexOf('/') + 1);
    if (file.startsWith('refused-')) return `no-such-scheme:${file}`;
    const kind = file.startsWith('missing-')
      ? 'missing'
      : file.startsWith('slow-')
        ? 'slow'
        : file.startsWith('large-')
          ? 'large'
          : file.startsWith('held-')
            ? 'held'
            : 'files';
    return `${origin}/${kind}/${file}${search}`;
  };
}

/** `sideProgram`: the command line that runs aria2c (see `TestHost.setSideProgram`). */
export async function startPipeline({ sideProgram }: { sideProgram?: (downloads: string) => string[] } = {}): Promise<Pipeline> {
  const home = mkdtempSync(path.join(tmpdir(), 'vorlane-pipeline-'));
  const downloads = path.join(home, 'Downloads');
  const host = startTestHost({ home });
  if (sideProgram) host.setSideProgram(sideProgram(downloads));
  const files = await startFileServer();
  setDownloadUrlRewrite(route(files.origin));
  settingsStore.setState({
    download: {
      saveDirBase: downloads,
      dirTemplate: '',
      fileNameTemplate: '%USER_SCREEN_NAME% %POST_ID%-%MEDIA_INDEX%%EXT%',
      sameFileSkip: true,
    },
  });
  await aria2Client.bootstrap();
  // As the main layout does: the download events re-read their tasks.
  followDownloadEvents();
  const toasts: NoticeConfig[] = [];
  connectNotices({ success() {}, warning() {}, error: (config) => toasts.push(config) });
  return {
    home,
    downloads,
    host,
    files,
    toasts,
    close: async () => {
      window.dispatchEvent(new Event('beforeunload'));
      await host.close();
      await files.close();
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export const user: UserInfo = { id: '42', name: 'Alice', screenName: 'alice', mediaCount: 3 };

export function photo(name: string, id = name): Media {
  return { id, url: `https://pbs.twimg.com/media/${name}.jpg`, width: 640, height: 480, type: MediaType.Photo };
}

export function video(name: string, id = name): Media {
  return {
    id,
    url: `https://pbs.twimg.com/ext_tw_video_thumb/${id}/pu/img/thumb.jpg`,
    width: 720,
    height: 1280,
    type: MediaType.Video,
    videoInfo: {
      duration: 8000,
      variants: [{ bitrate: 2176000, contentType: 'video/mp4', url: `https://video.twimg.com/v/${name}.mp4?tag=12` }],
    },
  };
}

export function gif(name: string, id = name): Media {
  return {
    id,
    url: `https://pbs.twimg.com/tweet_video_thumb/${name}.jpg`,
    width: 320,
    height: 240,
    type: MediaType.Gif,
    videoInfo: { url: `https://video.twimg.com/tweet_video/${name}.mp4` },
  };
}

export function post(id: string, medias: Media[] | undefined, createdAt?: string | dayjs.Dayjs): Post {
  return {
    id,
    createdAt: createdAt === undefined ? undefined : dayjs(createdAt),
    fullText: `post ${id}`,
    medias,
    tags: [],
    user,
  };
}
