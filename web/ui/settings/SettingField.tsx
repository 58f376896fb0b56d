import { QuestionCircleFilled, SettingFilled } from '@ant-design/icons';
import { useDebounceFn, useUnmount } from 'ahooks';
import { Tooltip } from 'antd';
import { cloneElement, createContext, useContext, useEffect, useRef, useState, type ReactElement, type ReactNode } from 'react';
import { settingsStore, type Settings } from '../../services';
import type { Validator } from './validators';

type Group = keyof Settings | '';

export const settingSectionContext = createContext<{ name: Group }>({ name: '' });

/** The wait after the last change before a field validates and saves. */
export const settingSaveDelay = 200;

export function useSettingSection(): { name: Group } {
  return useContext(settingSectionContext);
}

const settingOf = (state: Settings, group: Group, key: string) =>
  group ? (state[group] as Record<string, unknown> | undefined)?.[key] : undefined;

function storedSetting(group: Group, key: string): unknown {
  return settingOf(settingsStore.getState(), group, key);
}

export function useSetting(group: Group, key: string) {
  const value = settingsStore((s) => settingOf(s, group, key));
  const setValue = async (next: unknown) => {
    if (!group) return;
    await settingsStore.getState().updateOne(group, key as never, next as never);
  };
  return { value, setValue };
}

export function SettingsSection({
  name,
  title,
  titleIcon = <SettingFilled />,
  children,
}: {
  name: keyof Settings;
  title: string;
  titleIcon?: ReactNode;
  children?: ReactNode;
}) {
  const titleId = `settings-section-${name}`;
  return (
    <settingSectionContext.Provider value={{ name }}>
      <section aria-labelledby={titleId} className="mb-4 rounded-lg border border-solid border-gray-200 bg-white p-4">
        <h2 id={titleId} className="m-0 mb-4 flex items-center text-xl font-bold">
          <span className="text-primary">{titleIcon}</span>
          <span className="ml-2">{title}</span>
        </h2>
        {children}
      </section>
    </settingSectionContext.Provider>
  );
}

function isEvent(arg: unknown): arg is { target: Record<string, unknown> } {
  return typeof arg === 'object' && arg !== null && 'target' in arg && typeof arg.target === 'object';
}

export type SettingFieldProps = {
  settingKey: string;
  children: ReactElement;
  label: string;
  valuePropName?: string;
  description?: string;
  validator?: Validator;
};

/**
 * One setting: shows its own copy of the value, and validates and saves it a
 * short while after the last change.
 */
export function SettingField({
  settingKey,
  children,
  label,
  valuePropName = 'value',
  description,
  validator = () => '',
}: SettingFieldProps) {
  const { name: group } = useSettingSection();
  const { value: stored, setValue } = useSetting(group, settingKey);
  const [shown, setShown] = useState(stored);
  const [error, setError] = useState('');

  useEffect(() => setShown(stored), [stored]);

  // Counts the changes, so a save that ends knows whether a newer value waits.
  const changes = useRef(0);

  // Leaving the page does not lose a change still waiting for its delay: it
  // is validated and saved at once (declared first, so it runs before the
  // debounce's own clean-up cancels it).
  const savePending = useRef<() => void>();
  useUnmount(() => savePending.current?.());

  const { run: scheduleSave, flush } = useDebounceFn(
    async (value: unknown) => {
      const message = await validator(value);
      if (message) {
        setError(message);
        return;
      }
      setError('');
      const change = changes.current;
      await setValue(value);
      // A value the store could not keep is not shown as saved: the field
      // shows what is stored, unless the user has changed it since.
      if (changes.current === change) setShown(storedSetting(group, settingKey));
    },
    { wait: settingSaveDelay },
  );
  savePending.current = () => void flush();

  const onChange = (arg: unknown) => {
    const value = isEvent(arg) ? arg.target[valuePropName] : arg;
    changes.current++;
    setShown(value);
    scheduleSave(value);
  };

  const id = `settings-${group}-${settingKey}`;
  const labelId = `label-${id}`;
  const descriptionId = `description-${id}`;
  const control = cloneElement(children, {
    id,
    'aria-labelledby': labelId,
    'aria-describedby': description ? descriptionId : undefined,
    [valuePropName]: shown,
    onChange,
    status: error ? 'error' : undefined,
    ...children.props,
  });

  return (
    <section tabIndex={0} aria-labelledby={labelId} className="mb-4">
      <div className="mb-2 flex items-center">
        <label id={labelId} htmlFor={id} title={label} className="text-sm font-bold">
          {label}
        </label>
        {description && (
          <>
            <Tooltip title={description}>
              <QuestionCircleFilled className="ml-1 text-primary" />
            </Tooltip>
            <span id={descriptionId} role="tooltip" className="sr-only">
              {description}
            </span>
          </>
        )}
      </div>
      {control}
      {error && <div className="mt-1 text-sm text-error">{error}</div>}
    </section>
  );
}
