export type MediaAction = { name: string; href?: string; onClick?: () => void };

const entryClass =
  'box-border block w-full rounded-full border border-solid border-white bg-transparent py-1 text-center text-sm text-white ' +
  'no-underline cursor-pointer hover:bg-white hover:text-black focus:bg-white focus:text-black';

export function MediaActions({ actions }: { actions: MediaAction[] }) {
  return (
    <ul aria-label="推文资源操作" className="m-0 box-border flex w-full list-none flex-col items-center gap-2 px-6 py-0">
      {actions.map((action) => (
        <li key={action.name} className="w-full">
          {action.href ? (
            <a href={action.href} target="_blank" rel="noreferrer" onClick={action.onClick} className={entryClass}>
              {action.name}
            </a>
          ) : (
            <button type="button" onClick={action.onClick} className={entryClass}>
              {action.name}
            </button>
          )}
        </li>
      ))}
    </ul>
  );
}
