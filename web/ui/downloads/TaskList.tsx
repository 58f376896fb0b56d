import { useEventListener } from 'ahooks';
import { Button } from 'antd';
import { forwardRef, memo, useEffect, useMemo, useRef, useState, type CSSProperties, type HTMLAttributes } from 'react';
import { areEqual, FixedSizeList, type ListOnItemsRenderedProps } from 'react-window';
import { downloadStore, type DownloadTask } from '../../download';
import { usePacedValue } from '../common/use-paced-value';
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

/**
 * How long the rows in view must stay the same before their thumbnails are
 * asked for: rows scrolled past, or passing through the view as a crawl
 * moves the list, ask for none.
 */
export const thumbnailDelay = 600;

/**
 * How often at most the lists and counts of the page take in the store's
 * tasks: during a crawl they change many times a second, and each new set of
 * rows is drawn anew.
 */
export const taskViewInterval = 200;

const selectDownloadTasks = (state: ReturnType<typeof downloadStore.getState>) => state.downloadTasks;

/** The store's tasks as the page shows them: taken in at most once per `taskViewInterval`. */
export const useShownTasks = () => usePacedValue(downloadStore, selectDownloadTasks, taskViewInterval);

/** The list's rows and the tasks that have stayed in view. */
type RowData = { tasks: DownloadTask[]; settled: ReadonlySet<string> };

const Row = memo(function Row({ index, style, data }: { index: number; style: CSSProperties; data: RowData }) {
  const task = data.tasks[index];
  return <TaskRow task={task} itemClientHeight={taskRowHeight} style={style} showThumbnail={data.settled.has(task.gid)} />;
}, areEqual);

const gidsKey = (tasks: DownloadTask[]) => tasks.map((task) => task.gid).join('\n');

const rowKey = (index: number, data: RowData) => data.tasks[index].gid;

const sameRange = (a: Range | null, b: Range) => !!a && a.first === b.first && a.last === b.last;

/** The crawl jobs' panel, drawn again only when the jobs change. */
const CreationTasks = memo(CreationTaskPanel);

const ListElement = forwardRef<HTMLUListElement, HTMLAttributes<HTMLUListElement>>((props, ref) => (
  <ul ref={ref} {...props} className="m-0 p-0" />
));

export function TaskList({ filter, sort, onInScreenTasksChanged, batchActions: shownActions }: TaskListProps) {
  const downloadTasks = useShownTasks();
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
    const key = gidsKey(inScreen);
    if (key === reported.current) return;
    reported.current = key;
    onInScreenTasksChanged(inScreen);
  };
  const [visible, setVisible] = useState<Range | null>(null);
  const onItemsRendered = ({ visibleStartIndex, visibleStopIndex }: ListOnItemsRenderedProps) => {
    const shown = { first: visibleStartIndex, last: visibleStopIndex };
    range.current = shown;
    report();
    setVisible((last) => (sameRange(last, shown) ? last : shown));
  };
  useEffect(report);

  // The tasks in view, once they have stayed so for the thumbnails' delay.
  const inView = visible ? gidsKey(tasksInRange(tasks, visible)) : '';
  const [settledKey, setSettledKey] = useState('');
  useEffect(() => {
    const timer = setTimeout(() => setSettledKey(inView), thumbnailDelay);
    return () => clearTimeout(timer);
  }, [inView]);
  const settled = useMemo(() => new Set(settledKey.split('\n')), [settledKey]);
  const rowData = useMemo<RowData>(() => ({ tasks, settled }), [tasks, settled]);

  return (
    <div className="flex min-h-0 flex-1 flex-col pb-4">
      <CreationTasks />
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
          itemData={rowData}
          itemKey={rowKey}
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
