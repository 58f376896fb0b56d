import { nativeDialog } from '../../services';
import { downloadStore } from '../../download';
import { selectTasks, type BatchActionKey, type TaskFilter, type TaskSort } from './task-lists';

export type BatchAction = { label: string; danger?: boolean; run: () => Promise<unknown> };

const confirmOptions = { title: '警告', okLabel: '确认', cancelLabel: '取消' };

/**
 * The batch actions of one list. The confirmations can stay open while the
 * store changes, so the list's tasks are read again after the answer.
 */
export function batchActions(filter: TaskFilter, sort?: TaskSort): Record<BatchActionKey, BatchAction> {
  const store = () => downloadStore.getState();
  const currentGids = () => selectTasks(store().downloadTasks, filter, sort).map((task) => task.gid);
  return {
    unpauseAll: { label: '全部开始', run: () => store().unpauseAllDownloadTask() },
    pauseAll: { label: '全部暂停', run: () => store().pauseAllDownloadTask() },
    redownloadAll: {
      label: '全部重下',
      run: async () => {
        if (await nativeDialog.confirm('确认要重新下载全部任务？', confirmOptions)) {
          await store().batchRedownloadTask(currentGids());
        }
      },
    },
    deleteAll: {
      label: '全部删除',
      danger: true,
      run: async () => {
        if (await nativeDialog.confirm('确认要删除所有任务？\n已下载的文件不会被删除。', confirmOptions)) {
          await store().batchRemoveDownloadTasks(currentGids());
        }
      },
    },
  };
}
