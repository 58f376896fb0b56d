// The fixed item on which the settings page previews a template.
import dayjs from 'dayjs';
import { MediaType, type Media, type Post } from '../x-api';
import type { PostMedia } from './naming';

const sampleUser = {
  avatar: 'https://pbs.twimg.com/profile_images/1745362914612051968/sample_normal.jpg',
  name: '这是用户昵称',
  screenName: 'userscreenname',
  id: '1570912345',
  mediaCount: 8888,
  registerTime: dayjs('2024-01-01'),
};

const sampleMedia: Media = {
  id: '1748681839011528704',
  url: 'https://pbs.twimg.com/media/GEQhX8xbIAAUm5c.jpg',
  width: 1323,
  height: 1136,
  type: MediaType.Photo,
};

const samplePost: Post = {
  id: '1748681842018',
  views: 13496,
  createdAt: dayjs('2024-01-20T13:15:36Z'),
  bookmarkCount: 1,
  bookmarked: false,
  favoriteCount: 228,
  favorited: false,
  fullText: '这里是推文内容,这里是推文内容，这里是推文内容，这里是推文内容，这里是推文内容，这里是推文内容。',
  lang: 'ja',
  possiblySensitive: false,
  replyCount: 21,
  retweeted: false,
  retweetCount: 24,
  medias: [sampleMedia],
  tags: ['标签1', '标签2'],
  user: sampleUser,
};

/** The fixed item on which the settings page previews a template. */
export const samplePostMedia: PostMedia = { media: sampleMedia, post: samplePost };
