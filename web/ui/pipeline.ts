// Temporary stand-in for the download pipeline's entry until it lands.
import type { Dayjs } from 'dayjs';
import { create } from 'zustand';
import { EventEmitter } from '../services';
import type { Media, MediaType, Post, UserInfo } from '../x-api';

export enum TaskStatus {
  Waiting = 'waiting',
  Active = 'active',
  Paused = 'paused',
  Error = 'error',
  Complete = 'complete',
  Removed = 'removed',
}
export type PostMedia = { post: Post; media: Media };
export type DownloadTask = {
  gid: string;
  status: TaskStatus;
  completeSize: number;
  totalSize: number;
  fileName: string;
  media: Media;
  post: Post;
  error?: string;
  dir: string;
  updatedAt: number;
  downloadUrl: string;
  ariaRetryCountRemains: number;
};
export type CreationFilter = { dateRange?: [Dayjs, Dayjs]; mediaTypes: MediaType[]; source: 'medias' | 'tweets' };
export type CreationTask = {
  id: string;
  user: UserInfo;
  filter: CreationFilter;
  status: 'waiting' | 'active';
  completeCount: number;
  skipCount: number;
};
const no = async () => {
  throw new Error('not available');
};
export const aria2Client = {
  bootstrap: no,
  updateProxy: async (_url: string) => {},
  onDownloadStart: new EventEmitter<string>(),
  onDownloadPause: new EventEmitter<string>(),
  onDownloadStop: new EventEmitter<string>(),
  onDownloadComplete: new EventEmitter<string>(),
  onDownloadError: new EventEmitter<string>(),
};
type Store = {
  currentTab: string;
  setCurrentTab: (tab: string) => void;
  autoSyncTaskIds: string[];
  setAutoSyncTaskIds: (ids: string[]) => void;
  downloadTasks: DownloadTask[];
  createDownloadTask: (item: PostMedia) => Promise<void>;
  pauseDownloadTask: (gid: string) => Promise<unknown>;
  pauseAllDownloadTask: () => Promise<unknown>;
  unpauseDownloadTask: (gid: string) => Promise<unknown>;
  unpauseAllDownloadTask: () => Promise<unknown>;
  removeDownloadTask: (gid: string) => Promise<void>;
  batchRemoveDownloadTasks: (gids: string[]) => Promise<void>;
  redownloadTask: (gid: string) => Promise<void>;
  batchRedownloadTask: (gids: string[]) => Promise<void>;
  syncDownloadTaskStatus: (gid: string) => Promise<void>;
  creationTasks: CreationTask[];
  createCreationTask: (user: UserInfo, filter: CreationFilter) => void;
  removeCreationTask: (id: string) => void;
};
export const downloadStore = create<Store>()((set) => ({
  currentTab: '',
  setCurrentTab: (currentTab) => set({ currentTab }),
  autoSyncTaskIds: [],
  setAutoSyncTaskIds: (autoSyncTaskIds) => set({ autoSyncTaskIds }),
  downloadTasks: [],
  createDownloadTask: no,
  pauseDownloadTask: no,
  pauseAllDownloadTask: no,
  unpauseDownloadTask: no,
  unpauseAllDownloadTask: no,
  removeDownloadTask: no,
  batchRemoveDownloadTasks: no,
  redownloadTask: no,
  batchRedownloadTask: no,
  syncDownloadTaskStatus: no,
  creationTasks: [],
  createCreationTask: () => {},
  removeCreationTask: () => {},
}));
export type TemplateParam = { name: string; desc: string; default: string };
export type TemplateVariable = { desc: string; params?: TemplateParam[] };
export const templateVariables: Record<string, TemplateVariable> = {
  POST_ID: { desc: '推文 ID' },
  CONTENT: { desc: '推文内容', params: [{ name: 't', desc: '截断长度', default: '16' }] },
};
export function renderTemplate(template: string, _item: PostMedia): string {
  return template;
}
export const samplePostMedia = {} as PostMedia;
