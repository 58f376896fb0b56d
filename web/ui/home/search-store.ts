import { create } from 'zustand';
import { immer } from 'zustand/middleware/immer';
import { getUserByScreenName, getUserMediaPage, MediaType, RetiredQueryError, type Post, type UserInfo } from '../../x-api';
import type { CreationFilter } from '../../download';
import { errorText, toast } from '../../services';

export type PostList = { list?: Post[]; loading: boolean; cursor: string | null };

export type SearchStore = {
  keyword: string;
  setKeyword: (keyword: string) => void;
  filter: CreationFilter;
  /** The label of the preset the kept date range was picked as; none for dates picked by hand. */
  datePreset?: string;
  setFilter: (filter: CreationFilter, datePreset?: string) => void;
  userInfo: { loading: boolean; data?: UserInfo };
  loadUser: (screenName: string) => Promise<void>;
  clearUser: () => void;
  postList: PostList;
  clearPostList: () => void;
  loadPostList: () => Promise<void>;
  loadMorePostList: () => Promise<void>;
};

export const defaultFilter: CreationFilter = {
  mediaTypes: [MediaType.Photo, MediaType.Video, MediaType.Gif],
  source: 'medias',
};

// Each load replaces its controller; a call whose controller was aborted while
// it waited has been superseded by a newer call of the same kind.
let userLoadController = new AbortController();
let postListLoadController = new AbortController();

function renewUserLoad(): AbortSignal {
  userLoadController.abort();
  userLoadController = new AbortController();
  return userLoadController.signal;
}

function renewPostListLoad(): AbortSignal {
  postListLoadController.abort();
  postListLoadController = new AbortController();
  return postListLoadController.signal;
}

// The cursors the shown list has asked for: a next page that points back at
// one of them would load the same pages over again, so the list ends there.
let requestedCursors = new Set<string>();
// Next pages in a row that brought no post the list did not show yet: X may
// send the shown posts again under new cursors, so the list ends after
// `emptyPagesToEnd` of them, as a crawl's paging does.
let emptyInRow = 0;
const emptyPagesToEnd = 3;

/** The posts whose ids are neither in `shown` nor on an earlier post of `posts`; their ids join `shown`. */
function unshown(posts: Post[], shown: Set<string | undefined>): Post[] {
  return posts.filter((post) => {
    if (shown.has(post.id)) return false;
    shown.add(post.id);
    return true;
  });
}

/** The home page's state: the searched account, its loaded media and the download configuration. */
export const searchStore = create<SearchStore>()(
  immer((set, get) => ({
    keyword: '',
    setKeyword: (keyword) => set({ keyword }),
    filter: defaultFilter,
    setFilter: (filter, datePreset) => set({ filter, datePreset }),
    userInfo: { loading: false },
    loadUser: async (screenName) => {
      set((s) => {
        s.userInfo = { data: undefined, loading: true };
      });
      const signal = renewUserLoad();
      try {
        const data = await getUserByScreenName(screenName);
        if (signal.aborted) return;
        set((s) => {
          s.userInfo = { loading: false, data };
        });
      } catch (e) {
        // A superseded call leaves the newer call's state alone.
        if (!signal.aborted) {
          set((s) => {
            s.userInfo = { data: undefined, loading: false };
          });
        }
        throw e;
      }
    },
    clearUser: () =>
      set((s) => {
        s.userInfo = { loading: false, data: undefined };
      }),
    postList: { cursor: null, loading: false },
    clearPostList: () => {
      // A list load still under way belongs to the account being cleared.
      renewPostListLoad();
      requestedCursors = new Set();
      emptyInRow = 0;
      set((s) => {
        s.postList = { cursor: null, list: undefined, loading: false };
      });
    },
    loadPostList: async () => {
      const signal = renewPostListLoad();
      const user = get().userInfo.data;
      if (!user) throw new Error('No userInfo');
      set((s) => {
        s.postList = { cursor: null, list: undefined, loading: true };
      });
      requestedCursors = new Set();
      emptyInRow = 0;
      try {
        const page = await getUserMediaPage(user.id!);
        if (signal.aborted) return;
        const list = unshown(page.twitterPosts, new Set());
        set((s) => {
          s.postList = { list, loading: false, cursor: page.cursor };
        });
      } catch (e) {
        log.error('Failed to load post list', e);
        if (signal.aborted) return;
        set((s) => {
          s.postList = { cursor: null, list: [], loading: false };
        });
        throw new Error(`加载图片列表失败：${errorText(e, '未知原因')}`);
      }
    },
    loadMorePostList: async () => {
      const { postList, userInfo } = get();
      if (!postList.list) throw new Error('未初始化列表');
      if (postList.loading) throw new Error('已正在加载中');
      if (postList.cursor === null) throw new Error('没有更多数据了');
      if (!userInfo.data) throw new Error('未加载用户信息');
      set((s) => {
        s.postList.loading = true;
      });
      const signal = renewPostListLoad();
      const { list, cursor } = postList;
      requestedCursors.add(cursor);
      try {
        const page = await getUserMediaPage(userInfo.data.id!, cursor);
        if (signal.aborted) return;
        // A post the list shows already is shown once.
        const added = unshown(page.twitterPosts, new Set(list.map((post) => post.id)));
        emptyInRow = added.length ? 0 : emptyInRow + 1;
        const ends = page.cursor !== null && (requestedCursors.has(page.cursor) || emptyInRow >= emptyPagesToEnd);
        const next = ends ? null : page.cursor;
        set((s) => {
          s.postList = { loading: false, list: [...list, ...added], cursor: next };
        });
      } catch (e) {
        if (!signal.aborted) {
          set((s) => {
            s.postList.loading = false;
          });
        }
        throw e;
      }
    },
  })),
);

/** A search: from the search box's Enter, the "加载" button or a history entry. */
export async function searchUser(text: string, addSearchHistory: (name: string) => void): Promise<void> {
  if (!text) return;
  const name = text.trim();
  const store = searchStore.getState();
  store.setKeyword(name);
  store.clearUser();
  store.clearPostList();
  try {
    await searchStore.getState().loadUser(name);
    addSearchHistory(name);
  } catch (e) {
    log.error('Load user failed', e);
    // X's change, not the user's input.
    toast.error(e instanceof RetiredQueryError ? e.message : '加载失败，请检查用户 ID 是否正确');
  }
}
