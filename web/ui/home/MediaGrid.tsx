import { LoadingOutlined } from '@ant-design/icons';
import dayjs from 'dayjs';
import { memo, useCallback, useMemo } from 'react';
import { MediaType, postUrl, type Media } from '../../x-api';
import { downloadStore } from '../../download';
import { errorText, toast } from '../../services';
import { InfiniteScroll } from './InfiniteScroll';
import { MediaActions, type MediaAction } from './MediaActions';
import { searchStore } from './search-store';

/** One tile of the grid: a media item with the id of its post. */
export type GridItem = Media & { postId?: string };

/** Video length as minutes and seconds within the hour, e.g. "03:07". */
export function formatVideoDuration(ms: number): string {
  return dayjs.duration(ms).format('mm:ss');
}

function Badge({ item }: { item: GridItem }) {
  const badgeClass = 'absolute right-1 bottom-1 rounded bg-[rgba(0,0,0,0.6)] px-1 text-xs text-white';
  if (item.type === MediaType.Video) {
    const duration = item.videoInfo?.duration;
    return (
      <span className={badgeClass}>
        {duration ? (
          <>
            <span className="sr-only">视频时长：</span>
            {formatVideoDuration(duration)}
          </>
        ) : (
          '视频'
        )}
      </span>
    );
  }
  if (item.type === MediaType.Gif) return <span className={badgeClass}>GIF</span>;
  return null;
}

/** Resolves once no list load is running in the store. */
function listLoadSettled(): Promise<void> {
  return new Promise((resolve) => {
    const settled = () => !searchStore.getState().postList.loading;
    if (settled()) return resolve();
    const stop = searchStore.subscribe(() => {
      if (!settled()) return;
      stop();
      resolve();
    });
  });
}

const downloadActionName: Partial<Record<MediaType, string>> = {
  [MediaType.Photo]: '下载图片',
  [MediaType.Video]: '下载视频',
  [MediaType.Gif]: '下载 GIF（视频）',
};

// One grid item per media for the media's life: a page added to the list
// copies nothing again, and the tiles already drawn stay as they are.
const gridItems = new WeakMap<Media, GridItem>();
const gridItem = (media: Media, postId?: string): GridItem => {
  let item = gridItems.get(media);
  if (!item || item.postId !== postId) gridItems.set(media, (item = { ...media, postId }));
  return item;
};

type TileProps = { item: GridItem; screenName?: string; onDownload: (item: GridItem) => Promise<void> };

/** One tile; drawn again only when its item or what its actions use changes. */
const Tile = memo(function Tile({ item, screenName, onDownload }: TileProps) {
  const name = downloadActionName[item.type];
  const actions: MediaAction[] = [];
  if (name) {
    if (screenName) actions.push({ name: '打开推文', href: postUrl(screenName, item.postId ?? '') });
    actions.push({ name, onClick: () => void onDownload(item) });
  }
  return (
    <div tabIndex={0} className="group relative h-48 overflow-hidden bg-white">
      <img
        src={`${item.url}?format=jpg&name=small`}
        loading="lazy"
        decoding="async"
        alt="推文图片"
        className="h-full w-full object-cover transition-transform group-hover:scale-105"
      />
      <Badge item={item} />
      <div className="absolute inset-0 flex items-center justify-center bg-[rgba(0,0,0,0.7)] opacity-0 transition-opacity group-focus-within:opacity-100 group-hover:opacity-100">
        <MediaActions actions={actions} />
      </div>
    </div>
  );
});

export function MediaGrid() {
  const postList = searchStore((s) => s.postList);
  const user = searchStore((s) => s.userInfo.data);

  const items = useMemo<GridItem[]>(
    () => (postList.list ?? []).flatMap((post) => (post.medias ?? []).map((media) => gridItem(media, post.id))),
    [postList.list],
  );

  // A failed page rejects after its one toast, so the grid does not ask again by itself.
  const requestFn = useCallback(async () => {
    const store = searchStore.getState();
    const { list, loading, cursor } = store.postList;
    if (list && loading) {
      // A next page that the grid asked for before the page was left and
      // shown again is still on its way: wait for it rather than fail at once
      // with "已正在加载中", and again at every turn while it lasts.
      await listLoadSettled();
      // It failed, and that grid showed the toast.
      if (searchStore.getState().postList.list === list) throw new Error('The page asked for earlier failed');
    } else if (list && cursor === null) {
      // A list loaded to its end before the page was left: nothing to ask for.
      return { hasMore: false };
    } else {
      try {
        if (list) await store.loadMorePostList();
        else await store.loadPostList();
      } catch (e) {
        toast.error(errorText(e, ''));
        throw e;
      }
    }
    return { hasMore: searchStore.getState().postList.cursor !== null };
  }, []);

  const download = useCallback(async (item: GridItem) => {
    const post = searchStore.getState().postList.list?.find((p) => p.id === item.postId);
    try {
      await downloadStore.getState().createDownloadTask({ post: post!, media: item });
      toast.success('已添加到下载队列');
    } catch (e) {
      log.error('Create download task failed', e);
      toast.error(`创建下载任务失败：${errorText(e, '')}`);
    }
  }, []);

  return (
    <InfiniteScroll requestFn={requestFn} className="absolute inset-0 overflow-y-auto pb-10">
      {postList.loading && !postList.list ? (
        <div role="status" className="flex items-center gap-2 py-2">
          <LoadingOutlined className="text-primary" />
          加载图片列表中...
        </div>
      ) : (
        <div role="status" className="sr-only">
          列表加载完成
        </div>
      )}
      <div className="grid grid-cols-[repeat(auto-fill,minmax(12rem,1fr))] gap-2">
        {items.map((item) => (
          <Tile key={`${item.postId}/${item.id}`} item={item} screenName={user?.screenName} onDownload={download} />
        ))}
        {postList.loading && items.length > 0 && (
          <div tabIndex={0} className="flex h-60 items-center justify-center bg-white">
            <LoadingOutlined className="text-4xl text-primary" />
            <span className="sr-only">加载更多图片中</span>
          </div>
        )}
      </div>
      {!postList.loading && user && postList.cursor === null && (
        <div role="alert" className="mt-4 text-center text-sm text-secondary">
          列表没有更多数据了
        </div>
      )}
    </InfiniteScroll>
  );
}
