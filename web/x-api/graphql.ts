// X's web GraphQL operations: the account lookup and one page of a timeline.
import { request, type Response } from '../services';
import { xOrigin } from './config';
import { buildHeaders, checkResponse } from './headers';
import { dig, digList } from './read';
import { mapTweetResults, mapUserInfo } from './records';
import type { TimelinePage, UserInfo } from './types';

const graphqlBase = `${xOrigin}/i/api/graphql`;

type Operation = { queryId: string; name: string };

export const userByScreenName: Operation = { queryId: 'NimuplG1OB7Fd2btCLdBOw', name: 'UserByScreenName' };
export const userMedia: Operation = { queryId: 'cEjpJXA15Ok78yO4TUQPeQ', name: 'UserMedia' };
export const userTweets: Operation = { queryId: '9zyyd1hebl7oNWIPdA8HRw', name: 'UserTweets' };

const userByScreenNameFeatures = {
  hidden_profile_likes_enabled: true,
  hidden_profile_subscriptions_enabled: true,
  responsive_web_graphql_exclude_directive_enabled: true,
  verified_phone_label_enabled: false,
  subscriptions_verification_info_is_identity_verified_enabled: true,
  subscriptions_verification_info_verified_since_enabled: true,
  highlights_tweets_tab_ui_enabled: true,
  responsive_web_twitter_article_notes_tab_enabled: false,
  creator_subscriptions_tweet_preview_api_enabled: true,
  responsive_web_graphql_skip_user_profile_image_extensions_enabled: false,
  responsive_web_graphql_timeline_navigation_enabled: true,
};

const userByScreenNameFieldToggles = { withAuxiliaryUserLabels: false };

const userMediaFeatures = {
  responsive_web_graphql_exclude_directive_enabled: true,
  verified_phone_label_enabled: false,
  creator_subscriptions_tweet_preview_api_enabled: true,
  responsive_web_graphql_timeline_navigation_enabled: true,
  responsive_web_graphql_skip_user_profile_image_extensions_enabled: false,
  c9s_tweet_anatomy_moderator_badge_enabled: true,
  tweetypie_unmention_optimization_enabled: true,
  responsive_web_edit_tweet_api_enabled: true,
  graphql_is_translatable_rweb_tweet_is_translatable_enabled: true,
  view_counts_everywhere_api_enabled: true,
  longform_notetweets_consumption_enabled: true,
  responsive_web_twitter_article_tweet_consumption_enabled: true,
  tweet_awards_web_tipping_enabled: false,
  freedom_of_speech_not_reach_fetch_enabled: true,
  standardized_nudges_misinfo: true,
  tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled: true,
  rweb_video_timestamps_enabled: true,
  longform_notetweets_rich_text_read_enabled: true,
  longform_notetweets_inline_media_enabled: true,
  responsive_web_media_download_video_enabled: false,
  responsive_web_enhance_cards_enabled: false,
};

const userTweetsFeatures = {
  rweb_tipjar_consumption_enabled: true,
  responsive_web_graphql_exclude_directive_enabled: true,
  verified_phone_label_enabled: false,
  creator_subscriptions_tweet_preview_api_enabled: true,
  responsive_web_graphql_timeline_navigation_enabled: true,
  responsive_web_graphql_skip_user_profile_image_extensions_enabled: false,
  communities_web_enable_tweet_community_results_fetch: true,
  c9s_tweet_anatomy_moderator_badge_enabled: true,
  articles_preview_enabled: false,
  tweetypie_unmention_optimization_enabled: true,
  responsive_web_edit_tweet_api_enabled: true,
  graphql_is_translatable_rweb_tweet_is_translatable_enabled: true,
  view_counts_everywhere_api_enabled: true,
  longform_notetweets_consumption_enabled: true,
  responsive_web_twitter_article_tweet_consumption_enabled: true,
  tweet_awards_web_tipping_enabled: false,
  creator_subscriptions_quote_tweet_preview_enabled: false,
  freedom_of_speech_not_reach_fetch_enabled: true,
  standardized_nudges_misinfo: true,
  tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled: true,
  tweet_with_visibility_results_prefer_gql_media_interstitial_enabled: false,
  rweb_video_timestamps_enabled: true,
  longform_notetweets_rich_text_read_enabled: true,
  longform_notetweets_inline_media_enabled: true,
  responsive_web_enhance_cards_enabled: false,
};

// One GET of an operation; every parameter value is the compact JSON of one object.
async function sendOperation(operation: Operation, parameters: Record<string, object>): Promise<Response> {
  const query: Record<string, string> = {};
  for (const [name, value] of Object.entries(parameters)) query[name] = JSON.stringify(value);
  const response = await request({
    method: 'GET',
    url: `${graphqlBase}/${operation.queryId}/${operation.name}`,
    responseType: 'json',
    headers: buildHeaders(true),
    query,
  });
  checkResponse(response);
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
  const response = await sendOperation(userByScreenName, {
    features: userByScreenNameFeatures,
    fieldToggles: userByScreenNameFieldToggles,
    variables: { screen_name: screenName, withSafetyModeUserFields: true },
  });
  const result = dig(response.body, 'data', 'user', 'result');
  const legacy = dig(result, 'legacy');
  if (legacy === undefined || legacy === null) throw new Error('找不到该用户');
  return mapUserInfo(result);
}

function timelineInstructions(body: unknown): unknown[] {
  return digList(body, 'data', 'user', 'result', 'timeline_v2', 'timeline', 'instructions') ?? [];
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
  const module = addEntries(instructions).find(
    (entry) => dig(entry, 'content', 'entryType') === 'TimelineTimelineModule',
  );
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

// The body of one timeline page: the operation with its features and the page's variables.
async function sendTimelinePage(
  operation: Operation,
  features: object,
  variables: Record<string, boolean>,
  page: { userId: string; cursor?: string; count: number },
): Promise<unknown> {
  const response = await sendOperation(operation, {
    features,
    variables: pageVariables(page.userId, page.count, page.cursor, variables),
  });
  return response.body;
}

export async function getUserMediaPage(userId: string, cursor?: string, count = 20): Promise<TimelinePage> {
  return readUserMediaPage(await sendTimelinePage(userMedia, userMediaFeatures, userMediaVariables, { userId, cursor, count }));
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

// Posts with a media list (possibly empty); reposts are dropped.
function hasOwnMediaList(result: unknown): boolean {
  const legacy = dig(result, 'legacy');
  if (!isPresent(result) || typeof legacy !== 'object' || legacy === null) return false;
  if ('retweeted_status_result' in legacy) return false;
  return Array.isArray(dig(legacy, 'entities', 'media'));
}

export async function getUserTweetsPage(userId: string, cursor?: string, count = 20): Promise<TimelinePage> {
  return readUserTweetsPage(await sendTimelinePage(userTweets, userTweetsFeatures, userTweetsVariables, { userId, cursor, count }));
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
  const twitterPosts = mapTweetResults(results.filter(hasOwnMediaList));
  const nextCursor = bottomCursor(instructions);
  // An empty page of the posts timeline does not end the paging.
  if (twitterPosts.length > 0) log.info('twitterPosts', twitterPosts);
  return { twitterPosts, cursor: nextCursor };
}
