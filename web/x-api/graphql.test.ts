import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { appStateStore, request, type RequestOptions } from '../services';
import { getDownloadUrl, getUserByScreenName, getUserMediaPage, getUserTweetsPage, MediaType, xBearerToken } from '.';
import { formEncode, loadFixture, response, sentUrl } from '../testing/x-answers';
import { logged } from '../testing/log-stand-in';

vi.mock('../services', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../services')>()),
  request: vi.fn(),
}));

const answer = (body: unknown, status = 200) => vi.mocked(request).mockResolvedValueOnce(response(body, status));
const sent = (): RequestOptions => vi.mocked(request).mock.calls[0][0];

beforeEach(() => {
  vi.stubGlobal('navigator', { userAgent: 'TestWebView/1.0' });
  appStateStore.setState({ cookieString: 'auth_token=tok;ct0=csrf' });
  vi.mocked(request).mockReset();
});
afterEach(() => {
  vi.unstubAllGlobals();
  appStateStore.setState({ cookieString: '' });
});

// Answers are read from the captured X answers; the helpers below build the
// small shapes those answers lack.
const timeline = (...instructions: unknown[]) => ({
  data: { user: { result: { __typename: 'User', timeline_v2: { timeline: { instructions } } } } },
});
// The same timeline in X's current form, below `timeline`.
const currentTimeline = (...instructions: unknown[]) => ({
  data: { user: { result: { __typename: 'User', timeline: { timeline: { instructions } } } } },
});
const addEntries = (...entries: unknown[]) => ({ type: 'TimelineAddEntries', entries });
const cursorEntry = (cursorType: string, value: string) => ({
  entryId: `cursor-${cursorType.toLowerCase()}-1`,
  content: { entryType: 'TimelineTimelineCursor', cursorType, value },
});
const moduleItem = (result: unknown) => ({
  entryId: 'profile-grid-0-tweet-1',
  item: { itemContent: { itemType: 'TimelineTweet', tweet_results: result === undefined ? {} : { result } } },
});
const tweetEntry = (id: string, result: unknown) => ({
  entryId: `tweet-${id}`,
  content: { entryType: 'TimelineTimelineItem', itemContent: { tweet_results: { result } } },
});
const gridEntry = (...results: unknown[]) => ({
  entryId: 'profile-grid-0',
  content: { entryType: 'TimelineTimelineModule', items: results.map(moduleItem) },
});
const withVisibility = (tweet: unknown) => ({
  __typename: 'TweetWithVisibilityResults',
  tweet,
  limitedActionResults: { limited_actions: [] },
});

// Real post results of the media timeline, by id.
function realMediaResults(): Map<string, any> {
  const body = loadFixture('user-media-2025-03.json');
  const entries = body.data.user.result.timeline_v2.timeline.instructions[2].entries;
  return new Map(
    entries[0].content.items.map((item: any) => {
      const result = item.item.itemContent.tweet_results.result;
      return [result.rest_id, result];
    }),
  );
}

describe('request addresses', () => {
  const base = 'https://x.com/i/api/graphql';
  const lookupFeatures =
    '{"hidden_profile_likes_enabled":true,"hidden_profile_subscriptions_enabled":true,' +
    '"responsive_web_graphql_exclude_directive_enabled":true,"verified_phone_label_enabled":false,' +
    '"subscriptions_verification_info_is_identity_verified_enabled":true,' +
    '"subscriptions_verification_info_verified_since_enabled":true,"highlights_tweets_tab_ui_enabled":true,' +
    '"responsive_web_twitter_article_notes_tab_enabled":false,"creator_subscriptions_tweet_preview_api_enabled":true,' +
    '"responsive_web_graphql_skip_user_profile_image_extensions_enabled":false,' +
    '"responsive_web_graphql_timeline_navigation_enabled":true' +
    // then the switches of X's web client that the list above lacks
    ',"subscriptions_feature_can_gift_premium":false' +
    ',"profile_label_improvements_pcf_label_in_post_enabled":false,"articles_preview_enabled":false' +
    ',"c9s_tweet_anatomy_moderator_badge_enabled":true' +
    ',"communities_web_enable_tweet_community_results_fetch":true' +
    ',"creator_subscriptions_quote_tweet_preview_enabled":false' +
    ',"freedom_of_speech_not_reach_fetch_enabled":true' +
    ',"graphql_is_translatable_rweb_tweet_is_translatable_enabled":true' +
    ',"longform_notetweets_consumption_enabled":true,"longform_notetweets_inline_media_enabled":true' +
    ',"longform_notetweets_rich_text_read_enabled":true,"responsive_web_edit_tweet_api_enabled":true' +
    ',"responsive_web_enhance_cards_enabled":false' +
    ',"responsive_web_grok_community_note_auto_translation_is_enabled":false' +
    ',"responsive_web_grok_imagine_annotation_enabled":false' +
    ',"responsive_web_media_download_video_enabled":false' +
    ',"responsive_web_profile_redirect_enabled":true' +
    ',"responsive_web_twitter_article_tweet_consumption_enabled":true' +
    ',"rweb_tipjar_consumption_enabled":true,"rweb_video_timestamps_enabled":true' +
    ',"standardized_nudges_misinfo":true,"tweet_awards_web_tipping_enabled":false' +
    ',"tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled":true' +
    ',"tweet_with_visibility_results_prefer_gql_media_interstitial_enabled":false' +
    ',"tweetypie_unmention_optimization_enabled":true,"view_counts_everywhere_api_enabled":true' +
    ',"responsive_web_grok_analyze_button_fetch_trends_enabled":false' +
    ',"premium_content_api_read_enabled":false,"responsive_web_grok_share_attachment_enabled":false' +
    ',"responsive_web_grok_analyze_post_followups_enabled":false' +
    ',"responsive_web_grok_image_annotation_enabled":false' +
    ',"responsive_web_grok_analysis_button_from_backend":false,"responsive_web_jetfuel_frame":false' +
    ',"rweb_video_screen_enabled":true,"responsive_web_grok_show_grok_translated_post":true' +
    '}';
  const mediaFeatures =
    '{"responsive_web_graphql_exclude_directive_enabled":true,"verified_phone_label_enabled":false,' +
    '"creator_subscriptions_tweet_preview_api_enabled":true,"responsive_web_graphql_timeline_navigation_enabled":true,' +
    '"responsive_web_graphql_skip_user_profile_image_extensions_enabled":false,' +
    '"c9s_tweet_anatomy_moderator_badge_enabled":true,"tweetypie_unmention_optimization_enabled":true,' +
    '"responsive_web_edit_tweet_api_enabled":true,"graphql_is_translatable_rweb_tweet_is_translatable_enabled":true,' +
    '"view_counts_everywhere_api_enabled":true,"longform_notetweets_consumption_enabled":true,' +
    '"responsive_web_twitter_article_tweet_consumption_enabled":true,"tweet_awards_web_tipping_enabled":false,' +
    '"freedom_of_speech_not_reach_fetch_enabled":true,"standardized_nudges_misinfo":true,' +
    '"tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled":true,' +
    '"rweb_video_timestamps_enabled":true,"longform_notetweets_rich_text_read_enabled":true,' +
    '"longform_notetweets_inline_media_enabled":true,"responsive_web_media_download_video_enabled":false,' +
    '"responsive_web_enhance_cards_enabled":false' +
    // then the switches of X's web client that the list above lacks
    ',"articles_preview_enabled":false,"communities_web_enable_tweet_community_results_fetch":true' +
    ',"creator_subscriptions_quote_tweet_preview_enabled":false' +
    ',"responsive_web_grok_community_note_auto_translation_is_enabled":false' +
    ',"responsive_web_grok_imagine_annotation_enabled":false' +
    ',"responsive_web_profile_redirect_enabled":true,"rweb_tipjar_consumption_enabled":true' +
    ',"tweet_with_visibility_results_prefer_gql_media_interstitial_enabled":false' +
    ',"responsive_web_grok_analyze_button_fetch_trends_enabled":false' +
    ',"premium_content_api_read_enabled":false' +
    ',"profile_label_improvements_pcf_label_in_post_enabled":false' +
    ',"responsive_web_grok_share_attachment_enabled":false' +
    ',"responsive_web_grok_analyze_post_followups_enabled":false' +
    ',"responsive_web_grok_image_annotation_enabled":false' +
    ',"responsive_web_grok_analysis_button_from_backend":false,"responsive_web_jetfuel_frame":false' +
    ',"rweb_video_screen_enabled":true,"responsive_web_grok_show_grok_translated_post":true' +
    '}';
  const tweetsFeatures =
    '{"rweb_tipjar_consumption_enabled":true,"responsive_web_graphql_exclude_directive_enabled":true,' +
    '"verified_phone_label_enabled":false,"creator_subscriptions_tweet_preview_api_enabled":true,' +
    '"responsive_web_graphql_timeline_navigation_enabled":true,' +
    '"responsive_web_graphql_skip_user_profile_image_extensions_enabled":false,' +
    '"communities_web_enable_tweet_community_results_fetch":true,"c9s_tweet_anatomy_moderator_badge_enabled":true,' +
    '"articles_preview_enabled":false,"tweetypie_unmention_optimization_enabled":true,' +
    '"responsive_web_edit_tweet_api_enabled":true,"graphql_is_translatable_rweb_tweet_is_translatable_enabled":true,' +
    '"view_counts_everywhere_api_enabled":true,"longform_notetweets_consumption_enabled":true,' +
    '"responsive_web_twitter_article_tweet_consumption_enabled":true,"tweet_awards_web_tipping_enabled":false,' +
    '"creator_subscriptions_quote_tweet_preview_enabled":false,"freedom_of_speech_not_reach_fetch_enabled":true,' +
    '"standardized_nudges_misinfo":true,' +
    '"tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled":true,' +
    '"tweet_with_visibility_results_prefer_gql_media_interstitial_enabled":false,' +
    '"rweb_video_timestamps_enabled":true,"longform_notetweets_rich_text_read_enabled":true,' +
    '"longform_notetweets_inline_media_enabled":true,"responsive_web_enhance_cards_enabled":false' +
    // then the switches of X's web client that the list above lacks
    ',"responsive_web_grok_community_note_auto_translation_is_enabled":false' +
    ',"responsive_web_grok_imagine_annotation_enabled":false' +
    ',"responsive_web_media_download_video_enabled":false' +
    ',"responsive_web_profile_redirect_enabled":true' +
    ',"responsive_web_grok_analyze_button_fetch_trends_enabled":false' +
    ',"premium_content_api_read_enabled":false' +
    ',"profile_label_improvements_pcf_label_in_post_enabled":false' +
    ',"responsive_web_grok_share_attachment_enabled":false' +
    ',"responsive_web_grok_analyze_post_followups_enabled":false' +
    ',"responsive_web_grok_image_annotation_enabled":false' +
    ',"responsive_web_grok_analysis_button_from_backend":false,"responsive_web_jetfuel_frame":false' +
    ',"rweb_video_screen_enabled":true,"responsive_web_grok_show_grok_translated_post":true' +
    '}';
  const mediaRest =
    '"includePromotedContent":false,"withClientEventToken":false,"withBirdwatchNotes":false,' +
    '"withVoice":true,"withV2Timeline":true}';
  const tweetsRest =
    '"includePromotedContent":true,"withQuickPromoteEligibilityTweetFields":true,"withVoice":true,"withV2Timeline":true}';
  const cursor = 'DAABCgABGlZxdmY___0KAAIVdq52NdWwAAgAAwAAAAIAAA';

  it.each([
    {
      name: 'UserByScreenName',
      call: () => getUserByScreenName('XDevelopers'),
      body: () => loadFixture('user-by-screen-name-2025-03.json'),
      url: `${base}/AMIBMjtxEEATh4z8V9GtRg/UserByScreenName`,
      query: {
        features: lookupFeatures,
        fieldToggles: '{"withAuxiliaryUserLabels":false}',
        variables: '{"screen_name":"XDevelopers","withSafetyModeUserFields":true}',
      },
    },
    {
      name: 'UserMedia, first page',
      call: () => getUserMediaPage('2244994945'),
      body: () => timeline(),
      url: `${base}/iTSlWbsmD00dAE7Sk9xvIw/UserMedia`,
      query: { features: mediaFeatures, variables: `{"userId":"2244994945","count":20,${mediaRest}` },
    },
    {
      name: 'UserMedia, later page',
      call: () => getUserMediaPage('2244994945', cursor),
      body: () => timeline(),
      url: `${base}/iTSlWbsmD00dAE7Sk9xvIw/UserMedia`,
      query: { features: mediaFeatures, variables: `{"userId":"2244994945","count":20,"cursor":"${cursor}",${mediaRest}` },
    },
    {
      name: 'UserTweets, first page',
      call: () => getUserTweetsPage('2244994945'),
      body: () => timeline(),
      url: `${base}/7_KBXBpG0zBPRN6UCIV0-w/UserTweets`,
      query: { features: tweetsFeatures, variables: `{"userId":"2244994945","count":20,${tweetsRest}` },
    },
    {
      name: 'UserTweets, later page',
      call: () => getUserTweetsPage('2244994945', cursor),
      body: () => timeline(),
      url: `${base}/7_KBXBpG0zBPRN6UCIV0-w/UserTweets`,
      query: { features: tweetsFeatures, variables: `{"userId":"2244994945","count":20,"cursor":"${cursor}",${tweetsRest}` },
    },
  ])('$name', async ({ call, body, url, query }) => {
    answer(body());
    await call();
    expect(request).toHaveBeenCalledOnce();
    const options = sent();
    expect(options).toEqual({
      method: 'GET',
      url,
      responseType: 'json',
      onFailure: expect.any(Function),
      headers: {
        'User-Agent': 'TestWebView/1.0',
        Referer: 'https://x.com',
        Authorization: `Bearer ${xBearerToken}`,
        Cookie: 'auth_token=tok;ct0=csrf',
        'X-Csrf-Token': 'csrf',
      },
      query,
    });
    expect(options.body).toBeUndefined();
    expect(Object.keys(options.headers!)).toEqual(['User-Agent', 'Referer', 'Authorization', 'Cookie', 'X-Csrf-Token']);
    expect(Object.keys(options.query!)).toEqual(Object.keys(query));
    const expectedUrl = `${url}?${Object.entries(query)
      .map(([key, value]) => `${key}=${formEncode(value)}`)
      .join('&')}`;
    expect(sentUrl(options)).toBe(expectedUrl);
  });

  it('encodes a JSON parameter as a form-urlencoded query value', async () => {
    answer(timeline());
    await getUserMediaPage('1', 'a b/c+d');
    expect(sentUrl(sent())).toContain(
      '&variables=%7B%22userId%22%3A%221%22%2C%22count%22%3A20%2C%22cursor%22%3A%22a+b%2Fc%2Bd%22%2C' +
        '%22includePromotedContent%22%3Afalse%2C',
    );
  });

  it('sends a screen name exactly as given', async () => {
    answer(loadFixture('user-by-screen-name-2025-03.json'));
    await getUserByScreenName('xDevelopers ');
    expect(JSON.parse(sent().query!.variables).screen_name).toBe('xDevelopers ');
  });
});

describe('getUserByScreenName', () => {
  it('reads the account from a real lookup answer', async () => {
    answer(loadFixture('user-by-screen-name-2025-03.json'));
    const user = await getUserByScreenName('xdevelopers');
    expect(Object.keys(user)).toEqual(['avatar', 'name', 'screenName', 'id', 'mediaCount', 'registerTime']);
    expect(user).toMatchObject({
      avatar: 'https://pbs.twimg.com/profile_images/1683501992314798080/xl1POYLw_normal.jpg',
      name: 'Developers',
      screenName: 'XDevelopers',
      id: '2244994945',
      mediaCount: 821,
    });
    expect(user.registerTime!.toISOString()).toBe('2013-12-14T04:35:55.000Z');
  });

  it("reads the account from X's current lookup answer, whose profile is in core, avatar and tweet_counts", async () => {
    answer(loadFixture('user-by-screen-name-2026-08.json'));
    const user = await getUserByScreenName('xdevelopers');
    expect(Object.keys(user)).toEqual(['avatar', 'name', 'screenName', 'id', 'mediaCount', 'registerTime']);
    expect(user).toMatchObject({
      avatar: 'https://pbs.twimg.com/profile_images/1683501992314798080/xl1POYLw_normal.jpg',
      name: 'Developers',
      screenName: 'XDevelopers',
      id: '2244994945',
      mediaCount: 829,
    });
    expect(user.registerTime!.toISOString()).toBe('2013-12-14T04:35:55.000Z');
  });

  it.each([
    ['an unknown screen name', { data: { user: {} } }],
    ['an empty answer', { data: {} }],
    ['a result without legacy', { data: { user: { result: { __typename: 'User', rest_id: '1' } } } }],
    ['a null legacy', { data: { user: { result: { rest_id: '1', legacy: null } } } }],
    ['a legacy and a core of the wrong type', { data: { user: { result: { rest_id: '1', legacy: 'x', core: [] } } } }],
  ])('fails with "找不到该用户" on %s', async (_case, body) => {
    answer(body);
    await expect(getUserByScreenName('nobody')).rejects.toThrow(new Error('找不到该用户'));
  });

  it('keeps missing profile fields absent', async () => {
    answer({ data: { user: { result: { legacy: { screen_name: 'bare', created_at: '' } } } } });
    expect(await getUserByScreenName('bare')).toEqual({ screenName: 'bare' });
  });

  it('fails with the status check on a rate-limited answer', async () => {
    answer({ errors: [{ message: 'Rate limit exceeded' }] }, 429);
    await expect(getUserByScreenName('XDevelopers')).rejects.toThrow(new Error('Response error: status=429'));
    expect(logged().error).toHaveBeenCalledOnce();
  });
});

describe('both timelines in both answer forms', () => {
  it.each([
    { form: 'timeline_v2', wrap: timeline },
    { form: 'timeline', wrap: currentTimeline },
  ])('read the instructions below $form', async ({ form, wrap }) => {
    const [item] = realMediaResults().values();
    answer(wrap(addEntries(gridEntry(item), cursorEntry('Bottom', `media-${form}`))));
    const media = await getUserMediaPage('1');
    expect(media.twitterPosts.map((post) => post.id)).toEqual([item.rest_id]);
    expect(media.cursor).toBe(`media-${form}`);
    answer(wrap(addEntries(tweetEntry('1', item), cursorEntry('Bottom', `tweets-${form}`))));
    const tweets = await getUserTweetsPage('1');
    expect(tweets.twitterPosts.map((post) => post.id)).toEqual([item.rest_id]);
    expect(tweets.cursor).toBe(`tweets-${form}`);
  });
});

describe('getUserMediaPage', () => {
  it.each([
    ['user-media-2025-03.json', 29, 'DAABCgABGlZxdmY___0KAAIVdq52NdWwAAgAAwAAAAIAAA', '1845258780788834795'],
    ['user-media-2024-04.json', 25, 'DAABCgABGLdHUC-___0KAAIVZyAgKBRwAQgAAwAAAAIAAA', '1585707921433923585'],
  ])('reads every post of the grid module of %s', async (file, count, cursor, firstId) => {
    answer(loadFixture(file));
    const page = await getUserMediaPage('2244994945');
    expect(page.cursor).toBe(cursor);
    expect(page.twitterPosts).toHaveLength(count);
    expect(page.twitterPosts[0].id).toBe(firstId);
    expect(page.twitterPosts.every((post) => post.user.screenName === 'XDevelopers')).toBe(true);
    expect(logged().info).toHaveBeenCalledWith('twitterPosts', page.twitterPosts);
  });

  it("reads X's current first page, below timeline, with its media and authors", async () => {
    const body = loadFixture('user-media-2026-08.json');
    answer(body);
    const page = await getUserMediaPage('2244994945');
    expect(page.cursor).toBe('DAABCgABHPEX6_u___0KAAIVdq52NdWwAAgAAwAAAAIAAA');
    expect(page.twitterPosts).toHaveLength(37);
    expect(page.twitterPosts[0].id).toBe('2074882755905585583');
    for (const post of page.twitterPosts) {
      expect(post.user).toMatchObject({ id: '2244994945', name: 'Developers', screenName: 'XDevelopers', mediaCount: 829 });
      expect(post.user.avatar).toBe('https://pbs.twimg.com/profile_images/1683501992314798080/xl1POYLw_normal.jpg');
    }
    // Every media item's download address, worked out from X's own entities.
    const items: any[] = body.data.user.result.timeline.timeline.instructions[2].entries[0].content.items;
    const expected = items.flatMap((item) =>
      (item.item.itemContent.tweet_results.result.legacy.entities.media ?? []).map((entity: any) => {
        if (entity.type === 'photo') return `${entity.media_url_https}?name=orig`;
        const mp4s = entity.video_info.variants.filter((variant: any) => variant.content_type === 'video/mp4');
        if (entity.type === 'animated_gif') return entity.video_info.variants[0].url;
        return mp4s.reduce((best: any, variant: any) => (variant.bitrate >= best.bitrate ? variant : best)).url;
      }),
    );
    const chosen = page.twitterPosts.flatMap((post) => (post.medias ?? []).map(getDownloadUrl));
    expect(chosen).toEqual(expected);
    expect(chosen.slice(0, 3)).toEqual([
      'https://video.twimg.com/amplify_video/2074882547796832256/vid/avc1/1080x1080/tTKa11kiPdc1LfJs.mp4?tag=28',
      'https://pbs.twimg.com/media/HMGsNCDacAAMUUb.png?name=orig',
      'https://pbs.twimg.com/media/HK-v8WBaoAEuzZj.jpg?name=orig',
    ]);
    const kinds = page.twitterPosts.flatMap((post) => (post.medias ?? []).map((media) => media.type));
    expect(new Set(kinds)).toEqual(new Set([MediaType.Photo, MediaType.Video, MediaType.Gif]));
    const gif = page.twitterPosts.find((post) => post.id === '1961527131134988419')!.medias![0];
    expect(getDownloadUrl(gif)).toBe('https://video.twimg.com/tweet_video/Gzi-hxlXoAAUdQa.mp4');
  });

  it('prefers timeline_v2 when an answer holds both', async () => {
    const [item] = realMediaResults().values();
    const body: any = timeline(addEntries(gridEntry(item), cursorEntry('Bottom', 'v2')));
    body.data.user.result.timeline = currentTimeline(addEntries(cursorEntry('Bottom', 'current'))).data.user.result.timeline;
    answer(body);
    expect((await getUserMediaPage('1')).cursor).toBe('v2');
  });

  it('keeps the kinds, order and absence of media of the real posts', async () => {
    answer(loadFixture('user-media-2025-03.json'));
    const { twitterPosts } = await getUserMediaPage('2244994945');
    const kinds = (id: string) => twitterPosts.find((post) => post.id === id)!.medias?.map((media) => media.type);
    expect(kinds('1782199752874246406')).toEqual([MediaType.Video, MediaType.Photo]);
    expect(kinds('1559325365054619648')).toEqual([MediaType.Gif]);
    // The last post of the grid carries no media list of its own.
    expect(kinds('1546615344780914688')).toBeUndefined();
  });

  it('reads a later page from "TimelineAddToModule", unwrapping visibility wrappers', async () => {
    const results = realMediaResults();
    const first = results.get('1782199752874246406');
    const second = results.get('1559325365054619648');
    answer(
      timeline(
        {
          type: 'TimelineAddToModule',
          moduleEntryId: 'profile-grid-0',
          moduleItems: [
            moduleItem(first),
            moduleItem(undefined),
            moduleItem(withVisibility(second)),
            moduleItem(withVisibility(undefined)),
          ],
        },
        { type: 'TimelineAddToModule', moduleItems: [moduleItem(results.get('1845258780788834795'))] },
        addEntries(cursorEntry('Top', 'top-2'), cursorEntry('Bottom', 'bottom-2')),
      ),
    );
    const page = await getUserMediaPage('2244994945', 'bottom-1');
    expect(page.twitterPosts.map((post) => post.id)).toEqual(['1782199752874246406', '1559325365054619648']);
    expect(page.twitterPosts[1].medias![0].videoInfo!.url).toBe('https://video.twimg.com/tweet_video/FaPWHfNXgAEv8Lw.mp4');
    expect(page.cursor).toBe('bottom-2');
  });

  it.each([
    ['posts but only a "Bottom" cursor', timeline(addEntries(cursorEntry('Top', 't'), cursorEntry('Bottom', 'b')))],
    [
      'an empty grid module, even beside "TimelineAddToModule"',
      timeline(
        addEntries(
          { entryId: 'profile-grid-0', content: { entryType: 'TimelineTimelineModule', items: [] } },
          cursorEntry('Bottom', 'b'),
        ),
        { type: 'TimelineAddToModule', moduleItems: [moduleItem(realMediaResults().get('1845258780788834795'))] },
      ),
    ],
    ['neither timeline_v2 nor timeline', { data: { user: { result: { __typename: 'User' } } } }],
    ['a timeline of the wrong type', { data: { user: { result: { timeline: [{ timeline: {} }] } } } }],
    ['no instructions', timeline()],
    [
      'a module entry whose items are all absent',
      timeline(
        addEntries(
          { entryId: 'profile-grid-0', content: { entryType: 'TimelineTimelineModule', items: [moduleItem(undefined)] } },
          cursorEntry('Bottom', 'b'),
        ),
      ),
    ],
  ])('ends the timeline with no posts and a null cursor on %s', async (_case, body) => {
    answer(body);
    expect(await getUserMediaPage('1', 'c')).toEqual({ twitterPosts: [], cursor: null });
    expect(logged().info).not.toHaveBeenCalled();
  });
});

describe('getUserTweetsPage', () => {
  it.each([
    ['user-tweets-2025-03.json', 20],
    ['user-tweets-2024-04.json', 18],
  ])(
    'drops the reposts and the posts without media of %s, keeps the cursor and counts the %i posts dropped',
    async (file, dropped) => {
      const body = loadFixture(file);
      const entries: any[] = body.data.user.result.timeline_v2.timeline.instructions.find(
        (instruction: any) => instruction.type === 'TimelineAddEntries',
      ).entries;
      const bottom = entries.find((entry) => entry.content.cursorType === 'Bottom').content.value;
      answer(body);
      // None of these posts carries a media list of its own; the reposts that
      // carry one (photo, video) are dropped as reposts.
      const page = await getUserTweetsPage('2244994945');
      expect(page).toEqual({ twitterPosts: [], cursor: bottom, droppedPosts: expect.any(Array) });
      expect(new Set(page.droppedPosts).size).toBe(dropped);
      expect(page.droppedPosts!.every((id) => typeof id === 'string')).toBe(true);
      expect(logged().info).not.toHaveBeenCalled();
    },
  );

  it("reads X's current first page, below timeline: the two posts with media of their own, with their author", async () => {
    answer(loadFixture('user-tweets-2026-08.json'));
    const page = await getUserTweetsPage('2244994945');
    expect(page.cursor).toBe('DAAHCgABHPEX6f6__-sLAAIAAAATMjA3MjEyNjY3NzUzNTM0Njc3OQgAAwAAAAIAAA');
    expect(page.twitterPosts.map((post) => [post.id, post.medias!.map((media) => media.type)])).toEqual([
      ['2074882755905585583', [MediaType.Video]],
      ['2072126677535346779', [MediaType.Photo]],
    ]);
    for (const post of page.twitterPosts) {
      expect(post.user).toMatchObject({ id: '2244994945', name: 'Developers', screenName: 'XDevelopers', mediaCount: 829 });
    }
    expect(page.twitterPosts[0].createdAt!.isValid()).toBe(true);
    expect(logged().info).toHaveBeenCalledWith('twitterPosts', page.twitterPosts);
  });

  it('reads "tweet" and "profile-conversation" entries in order and keeps posts with a media list', async () => {
    const results = realMediaResults();
    const withMedia = results.get('1845258780788834795');
    const gif = results.get('1559325365054619648');
    const noMediaList = results.get('1546615344780914688');
    const emptyMediaList = structuredClone(noMediaList);
    emptyMediaList.rest_id = '900';
    emptyMediaList.legacy.entities.media = [];
    const repost = structuredClone(results.get('1782073003628757362'));
    repost.legacy.retweeted_status_result = { result: structuredClone(withMedia) };
    const realTweets = loadFixture('user-tweets-2025-03.json').data.user.result.timeline_v2.timeline.instructions;
    const whoToFollow = realTweets[2].entries.find((entry: any) => entry.entryId.startsWith('who-to-follow'));
    answer(
      timeline(
        { type: 'TimelineClearCache' },
        addEntries(
          tweetEntry('1', withMedia),
          tweetEntry('2', repost),
          tweetEntry('3', noMediaList),
          tweetEntry('4', undefined),
          whoToFollow,
          {
            entryId: 'profile-conversation-5',
            content: {
              entryType: 'TimelineTimelineModule',
              items: [moduleItem(emptyMediaList), moduleItem(withVisibility(withMedia)), moduleItem(gif)],
            },
          },
          { content: { itemContent: { tweet_results: { result: withMedia } } } },
          { entryId: 'profile-conversation-6', content: { entryType: 'TimelineTimelineModule' } },
          cursorEntry('Top', 'top'),
          cursorEntry('Bottom', 'bottom'),
          cursorEntry('Bottom', 'later-bottom'),
        ),
        addEntries(tweetEntry('7', gif)),
      ),
    );
    const page = await getUserTweetsPage('2244994945', 'c');
    expect(page.twitterPosts.map((post) => post.id)).toEqual(['1845258780788834795', '900', '1559325365054619648']);
    expect(page.twitterPosts[1].medias).toEqual([]);
    expect(page.cursor).toBe('bottom');
    // The repost, the post without a media list and the visibility wrapper.
    expect(page.droppedPosts).toEqual(['1782073003628757362', '1546615344780914688', undefined]);
    expect(logged().info).toHaveBeenCalledWith('twitterPosts', page.twitterPosts);
  });

  it.each([
    ['only cursor entries', timeline(addEntries(cursorEntry('Top', 't'), cursorEntry('Bottom', 'b'))), 'b'],
    ['only a "Top" cursor', timeline(addEntries(cursorEntry('Top', 't'))), null],
    ['neither timeline_v2 nor timeline', { data: { user: { result: { __typename: 'User' } } } }, null],
    ['no "TimelineAddEntries"', timeline({ type: 'TimelineClearCache' }), null],
    ['a "bottom" cursor in the wrong letter case', timeline(addEntries(cursorEntry('bottom', 'b'))), null],
  ])('gives no posts and the cursor on %s', async (_case, body, cursor) => {
    answer(body);
    expect(await getUserTweetsPage('1')).toEqual({ twitterPosts: [], cursor });
  });

  it('fails with the status check', async () => {
    answer({}, 400);
    await expect(getUserTweetsPage('1')).rejects.toThrow(new Error('Response error: status=400'));
  });
});

describe('both timelines', () => {
  it.each([
    ['getUserMediaPage', getUserMediaPage],
    ['getUserTweetsPage', getUserTweetsPage],
  ])("%s hands the caller's cancellation to its request", async (_name, page) => {
    const controller = new AbortController();
    answer(timeline());
    await page('1', 'c', 20, controller.signal);
    expect(sent().signal).toBe(controller.signal);
  });
});
