import { useEffect, useMemo, type ReactNode } from 'react';
import { PageHeader } from '../layout/PageHeader';
import { downloadStore, TaskStatus, unfinishedStatuses, type DownloadTask } from '../../download';
import { downloadingOrder, isComplete, isDownloading, isFailed } from './task-lists';
import { TaskList, useShownTasks } from './TaskList';

export type TaskTab = { name: string; children: ReactNode; countStatus: TaskStatus[] };

const storeInScreenTasks = (tasks: DownloadTask[]) => downloadStore.getState().setAutoSyncTaskIds(tasks.map((task) => task.gid));

function DownloadingTaskList() {
  return (
    <TaskList
      filter={isDownloading}
      sort={downloadingOrder}
      batchActions={['pauseAll', 'unpauseAll', 'deleteAll']}
      onInScreenTasksChanged={storeInScreenTasks}
    />
  );
}

function ErrorTaskList() {
  return <TaskList filter={isFailed} batchActions={['redownloadAll', 'deleteAll']} />;
}

function CompletedTaskList() {
  return <TaskList filter={isComplete} batchActions={['deleteAll']} />;
}

export const taskTabs: TaskTab[] = [
  {
    name: '下载中',
    children: <DownloadingTaskList />,
    countStatus: [...unfinishedStatuses],
  },
  { name: '错误', children: <ErrorTaskList />, countStatus: [TaskStatus.Error] },
  { name: '已完成', children: <CompletedTaskList />, countStatus: [TaskStatus.Complete] },
];

export function TaskTabs({ tabs }: { tabs: TaskTab[] }) {
  const currentTab = downloadStore((s) => s.currentTab);
  const downloadTasks = useShownTasks();

  useEffect(() => {
    if (!downloadStore.getState().currentTab && tabs.length) downloadStore.getState().setCurrentTab(tabs[0].name);
  }, [tabs]);

  // Tasks by status, in one pass over a list that may hold thousands.
  const byStatus = useMemo(() => {
    const counts = new Map<string, number>();
    for (const task of downloadTasks) counts.set(task.status, (counts.get(task.status) ?? 0) + 1);
    return counts;
  }, [downloadTasks]);

  const current = tabs.find((tab) => tab.name === currentTab);
  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <div role="tablist" className="flex gap-6">
        {tabs.map((tab) => {
          const selected = tab.name === currentTab;
          const count = tab.countStatus.reduce((sum, status) => sum + (byStatus.get(status) ?? 0), 0);
          return (
            <button
              key={tab.name}
              type="button"
              role="tab"
              aria-selected={selected}
              onClick={() => downloadStore.getState().setCurrentTab(tab.name)}
              className={`relative cursor-pointer border-0 bg-transparent px-0 pb-2 text-xl ${
                selected ? 'font-bold text-black' : 'text-gray-600 hover:text-primary'
              }`}
            >
              {`${tab.name}(${count})`}
              {selected && <span className="absolute right-0 bottom-0 left-0 h-1 rounded-lg bg-primary" />}
            </button>
          );
        })}
      </div>
      {current && (
        <div role="tabpanel" aria-label={current.name} className="mt-4 flex min-h-0 flex-1 flex-col">
          {current.children}
        </div>
      )}
    </div>
  );
}

export function DownloadManagementPage() {
  return (
    <div className="flex h-screen flex-col overflow-hidden">
      <PageHeader />
      <TaskTabs tabs={taskTabs} />
    </div>
  );
}
