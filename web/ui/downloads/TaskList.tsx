import { useEventListener } from 'ahooks';
import { Button } from 'antd';
import { forwardRef, useEffect, useMemo, useRef, useState, type CSSProperties, type HTMLAttributes } from 'react';
import { FixedSizeList, type ListOnItemsRenderedProps } from 'react-window';
import { downloadStore, type DownloadTask } from '../../download';
import { batchActions } from './batch-actions';
import { CreationTaskPanel } from './CreationTaskPanel';
import { batchActionOrder, selectTasks, type BatchActionKey, type TaskFilter, type TaskSort } from './task-lists';
import { TaskRow, taskRowGap, taskRowHeight } from './TaskRow';

export type TaskListProps = {
  filter: TaskFilter;
  sort?: TaskSort;
  onInScreenTasksChanged?: (tasks: DownloadTask[]) => void;
  batchActions: BatchActionKey[];
};

type Range = { first: number; last: number };

/** The tasks between the first and the last visible row, both included. */
export function tasksInRange(tasks: DownloadTask[], range: Range): DownloadTask[] {
  return tasks.slice(range.first, range.last + 1);
}

function Row({ index, style, data }: { index: number; style: CSSProperties; data: DownloadTask[] }) {
  return <TaskRow task={data[index]} itemClientHeight={taskRowHeight} style={style} />;
}

const ListElement = forwardRef<HTMLUListElement, HTMLAttributes<HTMLUListElement>>((props, ref) => (
  <ul ref={ref} {...props} className="m-0 p-0" />
));

export function TaskList({ filter, sort, onInScreenTasksChanged, batchActions: shownActions }: TaskListProps) {
  const downloadTasks = downloadStore((s) => s.downloadTasks);
  const tasks = useMemo(() => selectTasks(downloadTasks, filter, sort), [downloadTasks, filter, sort]);
  const actions = useMemo(() => batchActions(filter, sort), [filter, sort]);
  const region = useRef<HTMLDivElement>(null);
  const [height, setHeight] = useState(600);

  const fitHeight = () => {
    if (region.current) setHeight(region.current.clientHeight);
  };
  useEffect(fitHeight, []);
  useEventListener('resize', fitHeight);

  // Report the tasks on screen when the rendered range moves, and also when
  // other tasks come into that range while it stays put.
  const range = useRef<Range | null>(null);
  const reported = useRef<string>('');
  const report = () => {
    if (!range.current || !tasks.length || !onInScreenTasksChanged) return;
    const inScreen = tasksInRange(tasks, range.current);
    const key = inScreen.map((task) => task.gid).join('\n');
    if (key === reported.current) return;
    reported.current = key;
    onInScreenTasksChanged(inScreen);
  };
  const onItemsRendered = ({ visibleStartIndex, visibleStopIndex }: ListOnItemsRenderedProps) => {
    range.current = { first: visibleStartIndex, last: visibleStopIndex };
    report();
  };
  useEffect(report);

  return (
    <div className="flex min-h-0 flex-1 flex-col pb-4">
      <CreationTaskPanel />
      <div>共 {tasks.length} 个下载任务。</div>
      <div className="mt-3 flex gap-2">
        {batchActionOrder
          .filter((key) => shownActions.includes(key))
          .map((key) => (
            <Button key={key} danger={actions[key].danger} disabled={!tasks.length} onClick={() => void actions[key].run()}>
              {actions[key].label}
            </Button>
          ))}
      </div>
      <div ref={region} className="mt-4 mr-4 min-h-0 flex-1 overflow-hidden">
        <FixedSizeList
          height={height}
          width="100%"
          itemCount={tasks.length}
          itemSize={taskRowHeight + taskRowGap}
          itemData={tasks}
          itemKey={(index, data) => data[index].gid}
          overscanCount={2}
          innerElementType={ListElement}
          onItemsRendered={onItemsRendered}
        >
          {Row}
        </FixedSizeList>
      </div>
    </div>
  );
}
