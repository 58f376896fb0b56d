// X's web GraphQL operations: the account lookup and one page of a timeline.
import { isJsonObject, type Response } from '../services';
import type { OperationName } from './config';
import { checkResponse } from './headers';
import { checkErrorsWithoutData, sendOperation } from './operations';
import { dig, digList, timelineInstructionList } from './read';
import { mapTweetResults, mapUserInfo } from './records';
import type { TimelinePage, UserInfo } from './types';

// One GET of an operation, checked: a status of 400 or more, or errors
// without the data the operation reads, fail.
async function sendChecked(name: OperationName, variables: object, signal?: AbortSignal): Promise<Response> {
  const response = await sendOperation(name, variables, signal);
  checkResponse(response);
  checkErrorsWithoutData(name, response);
  return response;
}

// The cursor key stands third and is left out altogether on the first page.
function pageVariables(
  userId: string,
  count: number,
  cursor: string | null | undefined,
  rest: Record<string, boolean>,
): Record<string, unknown> {
  const variables: Record<string, unknown> = { userId, count };
  if (cursor !== undefined && cursor !== null) variables.cursor = cursor;
  return Object.assign(variables, rest);
}

export async function getUserByScreenName(screenName: string): Promise<UserInfo> {
  const response = await sendChecked('UserByScreenName', { screen_name: screenName, withSafetyModeUserFields: true });
  const result = dig(response.body, 'data', 'user', 'result');
  // The profile stands in `legacy` (older answers) or in `core` (X's current form).
  if (!isJsonObject(dig(result, 'legacy')) && !isJsonObject(dig(result, 'core'))) throw new Error('找不到该用户');
  return mapUserInfo(result);
}

function timelineInstructions(body: unknown): unknown[] {
  return timelineInstructionList(body) ?? [];
}

function firstInstruction(instructions: unknown[], type: string): unknown {
  return instructions.find((instruction) => dig(instruction, 'type') === type);
}

function addEntries(instructions: unknown[]): unknown[] {
  return digList(firstInstruction(instructions, 'TimelineAddEntries'), 'entries') ?? [];
}

function itemResult(item: unknown): unknown {
  return dig(item, 'item', 'itemContent', 'tweet_results', 'result');
}

const isPresent = (value: unknown) => value !== undefined && value !== null;

/** The value of the first "Bottom" cursor entry, or null. */
export function bottomCursor(instructions: unknown[]): string | null {
  const entry = addEntries(instructions).find((candidate) => dig(candidate, 'content', 'cursorType') === 'Bottom');
  const value = dig(entry, 'content', 'value');
  return typeof value === 'string' ? value : null;
}

// The items of a media page: the grid module of a first page, else the items
// that a later page adds to that module.
function mediaItems(instructions: unknown[]): unknown[] {
  const module = addEntries(instructions).find((entry) => dig(entry, 'content', 'entryType') === 'TimelineTimelineModule');
  const items = digList(module, 'content', 'items');
  if (items) return items;
  return digList(firstInstruction(instructions, 'TimelineAddToModule'), 'moduleItems') ?? [];
}

const userMediaVariables = {
  includePromotedContent: false,
  withClientEventToken: false,
  withBirdwatchNotes: false,
  withVoice: true,
  withV2Timeline: true,
};

const userTweetsVariables = {
  includePromotedContent: true,
  withQuickPromoteEligibilityTweetFields: true,
  withVoice: true,
  withV2Timeline: true,
};

// The body of one timeline page.
async function sendTimelinePage(
  name: OperationName,
  variables: Record<string, boolean>,
  page: { userId: string; cursor?: string; count: number },
  signal?: AbortSignal,
): Promise<unknown> {
  const response = await sendChecked(name, pageVariables(page.userId, page.count, page.cursor, variables), signal);
  return response.body;
}

/** `signal` ends the page's request (see `request`). */
export async function getUserMediaPage(userId: string, cursor?: string, count = 20, signal?: AbortSignal): Promise<TimelinePage> {
  return readUserMediaPage(await sendTimelinePage('UserMedia', userMediaVariables, { userId, cursor, count }, signal));
}

/** One page of the media timeline from the body of a UserMedia answer. */
export function readUserMediaPage(body: unknown): TimelinePage {
  const instructions = timelineInstructions(body);
  const results = mediaItems(instructions)
    .map((item) => {
      const result = itemResult(item);
      return dig(result, '__typename') === 'TweetWithVisibilityResults' ? dig(result, 'tweet') : result;
    })
    .filter(isPresent);
  const twitterPosts = mapTweetResults(results);
  // An empty page ends the media timeline, whatever cursor it holds.
  if (twitterPosts.length === 0) return { twitterPosts, cursor: null };
  log.info('twitterPosts', twitterPosts);
  return { twitterPosts, cursor: bottomCursor(instructions) };
}

function postId(result: unknown): string | undefined {
  const id = dig(result, 'rest_id');
  return typeof id === 'string' ? id : undefined;
}

// Posts with a media list (possibly empty); reposts are dropped.
function hasOwnMediaList(result: unknown): boolean {
  const legacy = dig(result, 'legacy');
  if (!isPresent(result) || typeof legacy !== 'object' || legacy === null) return false;
  if ('retweeted_status_result' in legacy) return false;
  return Array.isArray(dig(legacy, 'entities', 'media'));
}

/** `signal` ends the page's request (see `request`). */
export async function getUserTweetsPage(userId: string, cursor?: string, count = 20, signal?: AbortSignal): Promise<TimelinePage> {
  return readUserTweetsPage(await sendTimelinePage('UserTweets', userTweetsVariables, { userId, cursor, count }, signal));
}

/** One page of the posts timeline from the body of a UserTweets answer. */
export function readUserTweetsPage(body: unknown): TimelinePage {
  const instructions = timelineInstructions(body);
  const results: unknown[] = [];
  for (const entry of addEntries(instructions)) {
    const entryId = dig(entry, 'entryId');
    if (typeof entryId !== 'string') continue;
    if (entryId.startsWith('tweet')) {
      results.push(dig(entry, 'content', 'itemContent', 'tweet_results', 'result'));
    } else if (entryId.startsWith('profile-conversation')) {
      for (const item of digList(entry, 'content', 'items') ?? []) results.push(itemResult(item));
    }
  }
  const kept = results.filter(hasOwnMediaList);
  const droppedPosts = results.filter((result) => isPresent(result) && !hasOwnMediaList(result)).map(postId);
  const twitterPosts = mapTweetResults(kept);
  const nextCursor = bottomCursor(instructions);
  // An empty page of the posts timeline does not end the paging.
  if (twitterPosts.length > 0) log.info('twitterPosts', twitterPosts);
  return droppedPosts.length ? { twitterPosts, cursor: nextCursor, droppedPosts } : { twitterPosts, cursor: nextCursor };
}
