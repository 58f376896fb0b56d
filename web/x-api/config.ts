// Fixed configuration of the X client. These are not user settings: they are
// never stored in the state files and never shown.
//
// Everything that follows X's own web client lives here: the host names, the
// bearer token, each operation's query id and the feature switches sent with
// it. X retires query ids from time to time; then the client reads the current
// ones from X's web client (web-client.ts), and these stay the fallback.

/** Host name of the X service; the web origin is "https://" + xHost. */
export const xHost = 'x.com';

/** The X service's older host name; used only for links to posts and profiles. */
export const xLegacyHost = 'twitter.com';

/**
 * The public bearer token of X's web client, sent on every authenticated call.
 * Sent exactly as written: the "%3D" stays percent-encoded.
 */
export const xBearerToken =
  'AAAAAAAAAAAAAAAAAAAAANRILgAAAAAAnNwIzUejRCOuH5E6I8xnZz4puTs%3D1Zv7ttfk8LF81IUq16cHjhLTvJu4FA33AGWWjCpTnA';

export const xOrigin = `https://${xHost}`;
export const xLegacyOrigin = `https://${xLegacyHost}`;

export type OperationName = 'UserByScreenName' | 'UserMedia' | 'UserTweets';

export const operationNames: readonly OperationName[] = ['UserByScreenName', 'UserMedia', 'UserTweets'];

/** The query id of each operation, as X's web client sends it (November 2026). */
export const queryIds: Record<OperationName, string> = {
  UserByScreenName: 'AMIBMjtxEEATh4z8V9GtRg',
  UserMedia: 'iTSlWbsmD00dAE7Sk9xvIw',
  UserTweets: '7_KBXBpG0zBPRN6UCIV0-w',
};

/** The `fieldToggles` parameter of each operation; none is sent where there are none. */
export const operationFieldToggles: Record<OperationName, Record<string, boolean>> = {
  UserByScreenName: { withAuxiliaryUserLabels: false },
  UserMedia: {},
  UserTweets: {},
};

type Switches = Record<string, boolean>;
type SwitchList = ReadonlyArray<readonly [string, boolean]>;

// Each operation's own switches, in the order in which they are sent.
const userByScreenNameSwitches: Switches = {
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

const userMediaSwitches: Switches = {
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

const userTweetsSwitches: Switches = {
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

// The switches of X's web client (August 2026): the lookup's own list, and
// the list that every operation sends.
const webClientUserByScreenNameSwitches: SwitchList = [
  ['highlights_tweets_tab_ui_enabled', true],
  ['hidden_profile_likes_enabled', true],
  ['creator_subscriptions_tweet_preview_api_enabled', true],
  ['hidden_profile_subscriptions_enabled', true],
  ['subscriptions_verification_info_verified_since_enabled', true],
  ['subscriptions_verification_info_is_identity_verified_enabled', false],
  ['responsive_web_twitter_article_notes_tab_enabled', false],
  ['subscriptions_feature_can_gift_premium', false],
  ['profile_label_improvements_pcf_label_in_post_enabled', false],
];

const webClientCommonSwitches: SwitchList = [
  ['articles_preview_enabled', false],
  ['c9s_tweet_anatomy_moderator_badge_enabled', true],
  ['communities_web_enable_tweet_community_results_fetch', true],
  ['creator_subscriptions_quote_tweet_preview_enabled', false],
  ['creator_subscriptions_tweet_preview_api_enabled', true],
  ['freedom_of_speech_not_reach_fetch_enabled', true],
  ['graphql_is_translatable_rweb_tweet_is_translatable_enabled', true],
  ['longform_notetweets_consumption_enabled', true],
  ['longform_notetweets_inline_media_enabled', true],
  ['longform_notetweets_rich_text_read_enabled', true],
  ['responsive_web_edit_tweet_api_enabled', true],
  ['responsive_web_enhance_cards_enabled', false],
  ['responsive_web_graphql_exclude_directive_enabled', true],
  ['responsive_web_graphql_skip_user_profile_image_extensions_enabled', false],
  ['responsive_web_grok_community_note_auto_translation_is_enabled', false],
  ['responsive_web_graphql_timeline_navigation_enabled', true],
  ['responsive_web_grok_imagine_annotation_enabled', false],
  ['responsive_web_media_download_video_enabled', false],
  ['responsive_web_profile_redirect_enabled', true],
  ['responsive_web_twitter_article_tweet_consumption_enabled', true],
  ['rweb_tipjar_consumption_enabled', true],
  ['rweb_video_timestamps_enabled', true],
  ['standardized_nudges_misinfo', true],
  ['tweet_awards_web_tipping_enabled', false],
  ['tweet_with_visibility_results_prefer_gql_limited_actions_policy_enabled', true],
  ['tweet_with_visibility_results_prefer_gql_media_interstitial_enabled', false],
  ['tweetypie_unmention_optimization_enabled', true],
  ['verified_phone_label_enabled', false],
  ['view_counts_everywhere_api_enabled', true],
  ['responsive_web_grok_analyze_button_fetch_trends_enabled', false],
  ['premium_content_api_read_enabled', false],
  ['profile_label_improvements_pcf_label_in_post_enabled', false],
  ['responsive_web_grok_share_attachment_enabled', false],
  ['responsive_web_grok_analyze_post_followups_enabled', false],
  ['responsive_web_grok_image_annotation_enabled', false],
  ['responsive_web_grok_analysis_button_from_backend', false],
  ['responsive_web_jetfuel_frame', false],
  ['rweb_video_screen_enabled', true],
  ['responsive_web_grok_show_grok_translated_post', true],
];

// An operation's own switches first; then, in order, each switch of the
// further lists that is not yet there. A switch already there keeps its value.
function withFurther(own: Switches, ...lists: SwitchList[]): Switches {
  const switches: Switches = { ...own };
  for (const list of lists) {
    for (const [name, value] of list) if (!(name in switches)) switches[name] = value;
  }
  return switches;
}

/** The `features` parameter of each operation, keys in the order sent. */
export const operationFeatures: Record<OperationName, Switches> = {
  UserByScreenName: withFurther(userByScreenNameSwitches, webClientUserByScreenNameSwitches, webClientCommonSwitches),
  UserMedia: withFurther(userMediaSwitches, webClientCommonSwitches),
  UserTweets: withFurther(userTweetsSwitches, webClientCommonSwitches),
};
