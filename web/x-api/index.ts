// The X web API client. (Contract: the client's modules replace these stubs;
// the names and signatures stay.)
import type { Response } from '../services';
import type { AccountInfo, Media, Post, TimelinePage, UserInfo } from './types';

export * from './types';

const notYet = (name: string) => new Error(`${name} is not implemented yet`);

export function buildHeaders(_authenticated = true): Record<string, string> {
  throw notYet('buildHeaders');
}

export function checkResponse(_response: Response): void {
  throw notYet('checkResponse');
}

export async function fetchAccountInfo(_cookieString: string): Promise<AccountInfo> {
  throw notYet('fetchAccountInfo');
}

export async function getUserByScreenName(_screenName: string): Promise<UserInfo> {
  throw notYet('getUserByScreenName');
}

export async function getUserMediaPage(_userId: string, _cursor?: string, _count = 20): Promise<TimelinePage> {
  throw notYet('getUserMediaPage');
}

export async function getUserTweetsPage(_userId: string, _cursor?: string, _count = 20): Promise<TimelinePage> {
  throw notYet('getUserTweetsPage');
}

export function mapTweetResults(_results: unknown[]): Post[] {
  throw notYet('mapTweetResults');
}

export function getDownloadUrl(_media: Media): string {
  throw notYet('getDownloadUrl');
}

export function postUrl(screenName: string, postId: string): string {
  return `https://twitter.com/${screenName}/status/${postId}`;
}

export function profileUrl(screenName: string): string {
  return `https://twitter.com/${screenName}`;
}
