// The records of the pipeline: a file handed to aria2c and a crawl job.
import type { Dayjs } from 'dayjs';
import type { Media, MediaType, Post, UserInfo } from '../x-api';

export enum TaskStatus {
  Waiting = 'waiting',
  Active = 'active',
  Paused = 'paused',
  Error = 'error',
  Complete = 'complete',
  Removed = 'removed',
}

/** One file handed to aria2c. */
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

/** The home page's download configuration, handed to a crawl job. */
export type CreationFilter = {
  dateRange?: [Dayjs, Dayjs];
  mediaTypes: MediaType[];
  source: 'medias' | 'tweets';
};

/** One crawl job. */
export type CreationTask = {
  id: string;
  user: UserInfo;
  filter: CreationFilter;
  status: 'waiting' | 'active';
  completeCount: number;
  skipCount: number;
};
