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

// The status symbols, drawn with the font named for each: the colour emoji
// font for those asked for in emoji style, Symbola for those asked for in
// text style. The variation selector stays outside the symbol's span: the
// colour emoji font has no glyph for it, and the web view then draws the
// symbol and its selector as an empty box, or nothing.
const symbols: { base: string; selector: string; font: string }[] = [
  { base: '\u{1F7E1}', selector: '', font: 'font-emoji' },
  { base: '\u274C', selector: '\uFE0F', font: 'font-emoji' },
  { base: '\u25B6', selector: '\uFE0E', font: 'font-symbol' },
  { base: '\u23F8', selector: '\uFE0E', font: 'font-symbol' },
  { base: '\u2705', selector: '\uFE0E', font: 'font-symbol' },
];

/** The text with its leading status symbol in a span of the font that draws it. */
function withSymbolFont(text: string) {
  const symbol = symbols.find(({ base, selector }) => text.startsWith(base + selector));
  if (!symbol) return text;
  return (
    <>
      <span className={symbol.font}>{symbol.base}</span>
      {text.slice(symbol.base.length)}
    </>
  );
}

export function TaskStatusLabel({ task }: { task: DownloadTask }) {
  const { text, className } = taskStatusText(task);
  return (
    <div title={text} className={`truncate text-sm ${className}`}>
      {withSymbolFont(text)}
    </div>
  );
}
