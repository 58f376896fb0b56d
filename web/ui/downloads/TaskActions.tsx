import { Tooltip } from 'antd';
import { memo, type ReactNode } from 'react';

export type TaskAction = {
  name: string;
  onClick: () => void | Promise<void>;
  icon: ReactNode;
  primary?: boolean;
  danger?: boolean;
};

/** The buttons of a row; drawn again only for another array of actions. */
export const TaskActions = memo(function TaskActions({ actions }: { actions: TaskAction[] }) {
  return (
    <div className="flex gap-3 text-sm">
      {actions.map((action) => (
        <Tooltip key={action.name} title={action.name}>
          <button
            type="button"
            aria-label={action.name}
            onClick={() => void action.onClick()}
            className={`flex cursor-pointer items-center gap-1 rounded border-0 bg-transparent px-1 py-0.5 text-sm hover:bg-gray-200 ${
              action.danger ? 'text-red-500 hover:text-red-400' : action.primary ? 'text-blue-500 hover:text-blue-400' : ''
            }`}
          >
            {action.icon}
            {action.name}
          </button>
        </Tooltip>
      ))}
    </div>
  );
});
