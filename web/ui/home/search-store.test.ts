import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { Post, TimelinePage, UserInfo } from '../../x-api';

type Deferred<T> = { promise: Promise<T>; resolve: (v: T) => void; reject: (e: unknown) => void };
function deferred<T>(): Deferred<T> {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
}

const lookups = new Map<string, Deferred<UserInfo>>();
const pageCalls: { userId: string; cursor?: string; answer: Deferred<TimelinePage> }[] = [];
vi.mock('../../x-api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../../x-api')>()),
  getUserByScreenName: (name: string) => {
    const answer = deferred<UserInfo>();
    lookups.set(name, answer);
    return answer.promise;
  },
  getUserMediaPage: (userId: string, cursor?: string) => {
    const answer = deferred<TimelinePage>();
    pageCalls.push({ userId, cursor, answer });
    return answer.promise;
  },
}));

const { searchStore, searchUser } = await import('./search-store');
const { connectToasts } = await import('../../services');

const user = (screenName: string): UserInfo => ({ id: `id-${screenName}`, screenName, name: screenName });
const post = (id: string): Post => ({ id, tags: [], user: {}, medias: [] });
const flush = () => new Promise((r) => setTimeout(r, 0));

// The error toasts of the test that runs.
let errors: string[] = [];
connectToasts({ success() {}, warning() {}, info() {}, error: (text) => errors.push(text) });
beforeEach(() => {
  errors = [];
  lookups.clear();
  pageCalls.length = 0;
  searchStore.getState().clearUser();
  searchStore.getState().clearPostList();
});

describe('the search', () => {
  it('trims the text, loads the account and adds it to the history', async () => {
    const history: string[] = [];
    const done = searchUser('  Alice ', (n) => history.push(n));
    expect(searchStore.getState().keyword).toBe('Alice');
    expect(searchStore.getState().userInfo).toEqual({ loading: true, data: undefined });
    lookups.get('Alice')!.resolve(user('Alice'));
    await done;
    expect(searchStore.getState().userInfo).toEqual({ loading: false, data: user('Alice') });
    expect(history).toEqual(['Alice']);
    expect(errors).toEqual([]);
  });

  it('does nothing for an empty text, and reports a failed lookup without touching the history', async () => {
    const history: string[] = [];
    await searchUser('', (n) => history.push(n));
    expect(lookups.size).toBe(0);
    const done = searchUser('   ', (n) => history.push(n));
    expect(searchStore.getState().keyword).toBe('');
    lookups.get('')!.reject(new Error('找不到该用户'));
    await done;
    expect(errors).toEqual(['加载失败，请检查用户 ID 是否正确']);
    expect(history).toEqual([]);
    expect(searchStore.getState().userInfo).toEqual({ loading: false, data: undefined });
  });

  it("tells of X's change when X has retired its query ids, for the search and for the first page", async () => {
    const { RetiredQueryError } = await import('../../x-api');
    const done = searchUser('alice', () => {});
    lookups.get('alice')!.reject(new RetiredQueryError('UserByScreenName'));
    await done;
    expect(errors).toEqual(['X 的接口已更新，请检查 Vorlane 是否有新版本']);

    searchStore.setState({ userInfo: { loading: false, data: user('alice') } });
    const page = searchStore.getState().loadPostList();
    pageCalls[0].answer.reject(new RetiredQueryError('UserMedia'));
    await expect(page).rejects.toThrow(new Error('加载图片列表失败：X 的接口已更新，请检查 Vorlane 是否有新版本'));
  });

  it('shows only the later of two quick searches', async () => {
    const history: string[] = [];
    const first = searchUser('first', (n) => history.push(n));
    const second = searchUser('second', (n) => history.push(n));
    lookups.get('second')!.resolve(user('second'));
    await second;
    lookups.get('first')!.resolve(user('first'));
    await first;
    expect(searchStore.getState().userInfo.data?.screenName).toBe('second');
    expect(history).toEqual(['second', 'first']);
  });

  it('keeps the later search loading when the earlier one fails', async () => {
    const first = searchUser('first', () => {});
    const second = searchUser('second', () => {});
    lookups.get('first')!.reject(new Error('Response error: status=404'));
    await first;
    expect(errors).toHaveLength(1);
    expect(searchStore.getState().userInfo.loading).toBe(true);
    lookups.get('second')!.resolve(user('second'));
    await second;
    expect(searchStore.getState().userInfo.data?.screenName).toBe('second');
  });
});

describe('the media list', () => {
  async function loadAccount() {
    const done = searchUser('alice', () => {});
    lookups.get('alice')!.resolve(user('alice'));
    await done;
  }

  it('loads the first page, then the next pages from their cursors', async () => {
    await loadAccount();
    const first = searchStore.getState().loadPostList();
    expect(pageCalls[0]).toMatchObject({ userId: 'id-alice', cursor: undefined });
    expect(searchStore.getState().postList).toEqual({ cursor: null, list: undefined, loading: true });
    pageCalls[0].answer.resolve({ twitterPosts: [post('1')], cursor: 'c1' });
    await first;
    const more = searchStore.getState().loadMorePostList();
    await expect(searchStore.getState().loadMorePostList()).rejects.toThrow('已正在加载中');
    expect(pageCalls[1]).toMatchObject({ userId: 'id-alice', cursor: 'c1' });
    pageCalls[1].answer.resolve({ twitterPosts: [post('2')], cursor: null });
    await more;
    expect(searchStore.getState().postList).toEqual({ loading: false, list: [post('1'), post('2')], cursor: null });
    await expect(searchStore.getState().loadMorePostList()).rejects.toThrow('没有更多数据了');
  });

  it.each([
    ['the cursor it has just asked for', ['c1', 'c1']],
    ['a cursor it asked for pages before', ['c1', 'c2', 'c3', 'c1']],
    ['the cursor of the page before', ['c1', 'c2', 'c1']],
  ])('ends the list at a next cursor that is %s', async (_case, cursors) => {
    await loadAccount();
    const first = searchStore.getState().loadPostList();
    pageCalls[0].answer.resolve({ twitterPosts: [post('0')], cursor: cursors[0] });
    await first;
    for (let i = 1; i < cursors.length; i++) {
      const more = searchStore.getState().loadMorePostList();
      pageCalls[i].answer.resolve({ twitterPosts: [post(String(i))], cursor: cursors[i] });
      await more;
    }
    expect(pageCalls.map((call) => call.cursor)).toEqual([undefined, ...cursors.slice(0, -1)]);
    expect(searchStore.getState().postList).toMatchObject({ loading: false, cursor: null });
    expect(searchStore.getState().postList.list).toHaveLength(cursors.length);
    await expect(searchStore.getState().loadMorePostList()).rejects.toThrow('没有更多数据了');

    // A new list has asked for nothing yet: a cursor of the old one leads on.
    const again = searchStore.getState().loadPostList();
    pageCalls.at(-1)!.answer.resolve({ twitterPosts: [post('0')], cursor: 'n1' });
    await again;
    const more = searchStore.getState().loadMorePostList();
    pageCalls.at(-1)!.answer.resolve({ twitterPosts: [post('1')], cursor: cursors[0] });
    await more;
    expect(searchStore.getState().postList.cursor).toBe(cursors[0]);
  });

  // Each page: the ids of its posts and its next cursor; the first page is the list's first.
  it.each([
    {
      what: 'a next page that repeats shown posts among new ones',
      pages: [
        [['1', '2'], 'c1'],
        [['2', '3', '1', '4'], 'c2'],
      ],
      shown: ['1', '2', '3', '4'],
      cursor: 'c2',
    },
    {
      what: 'a post twice on one page',
      pages: [
        [['1', '1', '2'], 'c1'],
        [['3', '3'], 'c2'],
      ],
      shown: ['1', '2', '3'],
      cursor: 'c2',
    },
    {
      what: 'shown posts under new cursors, three pages in a row',
      pages: [
        [['1', '2'], 'c1'],
        [['2'], 'c2'],
        [['1', '2'], 'c3'],
        [['1'], 'c4'],
      ],
      shown: ['1', '2'],
      cursor: null,
    },
    {
      what: 'shown posts under new cursors, broken by a page with a new post',
      pages: [
        [['1'], 'c1'],
        [['1'], 'c2'],
        [['1'], 'c3'],
        [['1', '2'], 'c4'],
        [['2'], 'c5'],
        [['1'], 'c6'],
      ],
      shown: ['1', '2'],
      cursor: 'c6',
    },
  ] as { what: string; pages: [string[], string][]; shown: string[]; cursor: string | null }[])(
    'shows each post once on $what',
    async ({ pages, shown, cursor }) => {
      await loadAccount();
      const first = searchStore.getState().loadPostList();
      pageCalls[0].answer.resolve({ twitterPosts: pages[0][0].map(post), cursor: pages[0][1] });
      await first;
      for (const [ids, next] of pages.slice(1)) {
        const more = searchStore.getState().loadMorePostList();
        pageCalls.at(-1)!.answer.resolve({ twitterPosts: ids.map(post), cursor: next });
        await more;
      }
      expect(pageCalls.map((call) => call.cursor)).toEqual([undefined, ...pages.slice(0, -1).map(([, next]) => next)]);
      expect(searchStore.getState().postList.list!.map((p) => p.id)).toEqual(shown);
      expect(searchStore.getState().postList).toMatchObject({ loading: false, cursor });
    },
  );

  it('checks its preconditions in order', async () => {
    await expect(searchStore.getState().loadPostList()).rejects.toThrow('No userInfo');
    await expect(searchStore.getState().loadMorePostList()).rejects.toThrow('未初始化列表');
  });

  it('ends a failed first page with an empty list, and keeps the list when a next page fails', async () => {
    await loadAccount();
    const first = searchStore.getState().loadPostList();
    pageCalls[0].answer.reject(new Error('Response error: status=429'));
    await expect(first).rejects.toThrow('加载图片列表失败：Response error: status=429');
    expect(searchStore.getState().postList).toEqual({ cursor: null, list: [], loading: false });

    // The host rejects with its reason as a plain text; a failure without any text has none to show.
    for (const [reason, text] of [
      ['JSON 解析失败', '加载图片列表失败：JSON 解析失败'],
      ['', '加载图片列表失败：未知原因'],
      [new Error(''), '加载图片列表失败：未知原因'],
      [undefined, '加载图片列表失败：未知原因'],
      [{ code: 1 }, '加载图片列表失败：未知原因'],
    ] as const) {
      const again = searchStore.getState().loadPostList();
      pageCalls.at(-1)!.answer.reject(reason);
      await expect(again).rejects.toThrow(new Error(text));
    }

    const third = searchStore.getState().loadPostList();
    pageCalls.at(-1)!.answer.resolve({ twitterPosts: [post('1')], cursor: 'c1' });
    await third;
    const more = searchStore.getState().loadMorePostList();
    pageCalls.at(-1)!.answer.reject(new Error('offline'));
    await expect(more).rejects.toThrow('offline');
    expect(searchStore.getState().postList).toEqual({ loading: false, list: [post('1')], cursor: 'c1' });
  });

  it('drops the answer of a superseded load, also one that began before a new search', async () => {
    await loadAccount();
    const stale = searchStore.getState().loadPostList();
    const fresh = searchStore.getState().loadPostList();
    pageCalls[1].answer.resolve({ twitterPosts: [post('new')], cursor: null });
    await fresh;
    pageCalls[0].answer.resolve({ twitterPosts: [post('old')], cursor: 'old' });
    await stale;
    expect(searchStore.getState().postList.list).toEqual([post('new')]);

    // A page still under way when the user searches again never reaches the new account's list.
    const lateLoad = searchStore.getState().loadPostList();
    const late = pageCalls[2];
    const search = searchUser('bob', () => {});
    late.answer.resolve({ twitterPosts: [post('alice-late')], cursor: 'x' });
    await flush();
    expect(searchStore.getState().postList).toEqual({ cursor: null, list: undefined, loading: false });
    await lateLoad;
    lookups.get('bob')!.resolve(user('bob'));
    await search;
  });
});
