import { TaskStatus, type DownloadTask } from '../../download';

/** The status text of a task and its colour class. */
export function taskStatusText(task: Pick<DownloadTask, 'status' | 'error'>): { text: string; className: string } {
  switch (task.status) {
    case TaskStatus.Waiting:
      return { text: '\u{1F7E1}等待中', className: 'text-gray-500' };
    case TaskStatus.Active:
      return { text: '\u25B6\uFE0E下载中', className: '' };
    case TaskStatus.Error:
      return { text: `\u274C\uFE0F下载错误：${task.error || '未知原因'}`, className: 'text-red-500' };
    case TaskStatus.Paused:
      return { text: '\u23F8\uFE0E已暂停', className: 'text-yellow-500' };
    case TaskStatus.Complete:
      return { text: '\u2705\uFE0E已完成', className: 'text-green-600' };
    default:
      return { text: '未知状态', className: '' };
  }
}

export function TaskStatusLabel({ task }: { task: DownloadTask }) {
  const { text, className } = taskStatusText(task);
  return (
    <div title={text} className={`truncate text-sm ${className}`}>
      {text}
    </div>
  );
}
