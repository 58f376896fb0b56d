// The records in which the X client hands X's data to the rest of the program.
// A field whose source is missing in X's answer is absent.
import type { Dayjs } from 'dayjs';

export enum MediaType {
  Video = 'video',
  Photo = 'photo',
  Gif = 'animated_gif',
}

export type UserInfo = {
  avatar?: string;
  name?: string;
  screenName?: string;
  id?: string;
  mediaCount?: number;
  registerTime?: Dayjs;
};

export type VideoVariant = {
  bitrate?: number;
  contentType?: string;
  url?: string;
};

export type VideoInfo = {
  duration?: number;
  variants?: VideoVariant[];
  aspectRatio?: unknown;
  url?: string;
};

export type Media = {
  id?: string;
  url?: string;
  width?: number;
  height?: number;
  type: MediaType;
  videoInfo?: VideoInfo;
};

export type Post = {
  id?: string;
  views?: number;
  createdAt?: Dayjs;
  bookmarkCount?: number;
  bookmarked?: boolean;
  favoriteCount?: number;
  favorited?: boolean;
  fullText?: string;
  lang?: string;
  possiblySensitive?: boolean;
  replyCount?: number;
  retweeted?: boolean;
  retweetCount?: number;
  medias?: Media[];
  tags: string[];
  user: UserInfo;
};

export type TimelinePage = {
  twitterPosts: Post[];
  cursor: string | null;
  /** The ids of the posts the reader dropped (reposts, posts without a media list); absent when none. */
  droppedPosts?: (string | undefined)[];
};

export type AccountInfo = {
  screenName: string;
  avatar: string;
};
