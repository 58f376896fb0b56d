import { CaretRightFilled, DeleteFilled, DownloadOutlined, FileFilled, FolderFilled, PauseOutlined } from '@ant-design/icons';
import { Avatar, Progress } from 'antd';
import { memo, useMemo, type CSSProperties } from 'react';
import { hostFs, hostPaths, hostShell, nativeDialog, toast } from '../../services';
import { postUrl, profileUrl, type UserInfo } from '../../x-api';
import { openInExplorer } from '../common/os-dispatch';
import { downloadStore, TaskStatus, type DownloadTask } from '../../download';
import { TaskActions, type TaskAction } from './TaskActions';
import { TaskStatusLabel } from './TaskStatusLabel';

/** Height of a row's thumbnail; each list item adds the gap below it. */
export const taskRowHeight = 144;
export const taskRowGap = 16;

/** The progress in whole percent; 0 while the size is unknown. */
export function progressPercent(task: Pick<DownloadTask, 'completeSize' | 'totalSize'>): number {
  const percent = Math.round((task.completeSize / task.totalSize) * 100);
  return Number.isNaN(percent) || !Number.isFinite(percent) ? 0 : percent;
}

/** The task's file path when the file is there; otherwise says so and gives null. */
async function existingFilePath(task: Pick<DownloadTask, 'dir' | 'fileName'>): Promise<string | null> {
  const path = await hostPaths.joinPath(task.dir, task.fileName);
  if (!(await hostFs.exists(path))) {
    void nativeDialog.message('文件不存在', { kind: 'error', title: '错误' });
    return null;
  }
  return path;
}

/** The actions of a task's status; the same array while the fields they use stay the same. */
function useTaskActions(task: DownloadTask): TaskAction[] {
  const { gid, status, dir, fileName } = task;
  return useMemo(() => taskActions({ gid, status, dir, fileName }), [gid, status, dir, fileName]);
}

function taskActions(task: Pick<DownloadTask, 'gid' | 'status' | 'dir' | 'fileName'>): TaskAction[] {
  const store = downloadStore.getState;
  const pause: TaskAction = {
    name: '暂停',
    icon: <PauseOutlined />,
    primary: true,
    onClick: () => void store().pauseDownloadTask(task.gid),
  };
  const resume: TaskAction = {
    name: '继续',
    icon: <CaretRightFilled />,
    primary: true,
    onClick: () => void store().unpauseDownloadTask(task.gid),
  };
  const remove: TaskAction = {
    name: '删除',
    icon: <DeleteFilled />,
    danger: true,
    onClick: async () => {
      const yes = await nativeDialog.confirm('确认删除该任务？\n已下载的文件不会被删除。', {
        kind: 'warning',
        title: '删除任务',
        okLabel: '删除',
        cancelLabel: '取消',
      });
      if (yes) await store().removeDownloadTask(task.gid);
    },
  };
  const redownload: TaskAction = {
    name: '重新下载',
    icon: <DownloadOutlined />,
    onClick: async () => {
      try {
        await store().redownloadTask(task.gid);
        toast.success('已开始重新下载该任务');
      } catch (e) {
        log.error('Redownload task failed', e);
        void nativeDialog.message('无法重新下载文件', { kind: 'error' });
      }
    },
  };
  const open: TaskAction = {
    name: '打开',
    icon: <FileFilled />,
    primary: true,
    onClick: async () => {
      const path = await existingFilePath(task);
      if (path) await hostShell.open(path);
    },
  };
  const openFolder: TaskAction = {
    name: '打开目录',
    icon: <FolderFilled />,
    onClick: async () => {
      const path = await existingFilePath(task);
      if (path) await openInExplorer(path, true);
    },
  };
  switch (task.status) {
    case TaskStatus.Active:
      return [pause, remove];
    case TaskStatus.Paused:
      return [resume, remove];
    case TaskStatus.Error:
      return [redownload, remove];
    case TaskStatus.Complete:
      return [open, openFolder, redownload, remove];
    default:
      return [];
  }
}

const UserPill = memo(function UserPill({ user }: { user: UserInfo }) {
  const shown = user.name || '未知用户';
  return (
    <a
      href={user.screenName ? profileUrl(user.screenName) : undefined}
      target="_blank"
      rel="noreferrer"
      title={`跳转到 ${user.name || user.screenName || '未知用户'} 的主页`}
      className="inline-flex max-w-full items-center gap-1 rounded-full bg-gray-100 py-0.5 pr-2 pl-0.5 text-xs text-secondary no-underline"
    >
      <Avatar size={20} src={user.avatar} />
      <span className="truncate">{shown}</span>
      {user.screenName && <span className="truncate">@{user.screenName}</span>}
    </a>
  );
});

const RowProgress = memo(function RowProgress({ percent }: { percent: number }) {
  return <Progress percent={percent} status={percent === 100 ? 'success' : undefined} />;
});

// The thumbnails asked for so far: a row drawn again for one of them, after
// a scroll or in another tab, shows it at once from the cache.
const loadedThumbnails = new Set<string>();

/**
 * The small square image of the media, asked for once its row has stayed in
 * view for a moment; from then on it stays.
 */
function Thumbnail({ url, load }: { url: string; load: boolean }) {
  if (load) loadedThumbnails.add(url);
  const show = loadedThumbnails.has(url);
  return (
    <img
      src={show ? url : undefined}
      loading="lazy"
      decoding="async"
      alt=""
      className="h-full w-full object-cover transition-transform hover:scale-105"
    />
  );
}

type TaskRowProps = {
  task: DownloadTask;
  itemClientHeight: number;
  style?: CSSProperties;
  /** Whether the row may ask for its thumbnail now. */
  showThumbnail?: boolean;
};

/**
 * Whether two tasks show the same row: the fields that the row draws or
 * that its actions use. A task read back anew from aria2c with nothing
 * changed but its time draws nothing.
 */
export function sameRow(a: DownloadTask, b: DownloadTask): boolean {
  return (
    a === b ||
    (a.gid === b.gid &&
      a.status === b.status &&
      a.completeSize === b.completeSize &&
      a.totalSize === b.totalSize &&
      a.fileName === b.fileName &&
      a.dir === b.dir &&
      a.error === b.error &&
      a.media === b.media &&
      a.post === b.post)
  );
}

type TaskRowBodyProps = Omit<TaskRowProps, 'style'>;

const sameBody = (prev: TaskRowBodyProps, next: TaskRowBodyProps) =>
  prev.itemClientHeight === next.itemClientHeight && prev.showThumbnail === next.showThumbnail && sameRow(prev.task, next.task);

/**
 * One task of the list; drawn again only when what it shows changes. A row
 * that only moves (as the tasks above it leave the list) sets its place
 * again and nothing inside it.
 */
export const TaskRow = memo(
  function TaskRow({ style, ...body }: TaskRowProps) {
    return (
      <li
        // The row's size is fixed: nothing inside it lays out or paints the rest of the list.
        style={{ ...style, height: body.itemClientHeight, contain: 'strict' }}
        className="box-border flex list-none overflow-hidden rounded-lg border border-solid border-gray-200 bg-white"
      >
        <TaskRowBody {...body} />
      </li>
    );
  },
  (prev: TaskRowProps, next: TaskRowProps) => prev.style === next.style && sameBody(prev, next),
);

const TaskRowBody = memo(function TaskRowBody({ task, itemClientHeight, showThumbnail = true }: TaskRowBodyProps) {
  const actions = useTaskActions(task);
  const screenName = task.post.user?.screenName;
  const percent = progressPercent(task);
  return (
    <>
      <a
        href={screenName && task.post.id ? postUrl(screenName, task.post.id) : undefined}
        target="_blank"
        rel="noreferrer"
        title="打开推文页"
        className="block shrink-0 overflow-hidden"
        style={{ width: itemClientHeight, height: itemClientHeight }}
      >
        <Thumbnail url={`${task.media.url}?format=jpg&name=thumb`} load={showThumbnail} />
      </a>
      <div className="flex h-full w-full min-w-0 flex-col overflow-hidden px-4 pt-2">
        <div title={task.fileName} className="truncate font-bold">
          {task.fileName}
        </div>
        <div>
          <UserPill user={task.post.user ?? {}} />
        </div>
        <div className="mt-2">
          <TaskActions actions={actions} />
        </div>
        <RowProgress percent={percent} />
        <TaskStatusLabel task={task} />
      </div>
    </>
  );
}, sameBody);
