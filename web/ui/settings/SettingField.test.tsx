// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { Input, Switch } from 'antd';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, settingsStore } from '../../services';
import { SettingField, SettingsSection } from './SettingField';
import { fileNameMessage, fileNameTemplateValidator } from './validators';

describe('SettingField', () => {
  let updateOne: ReturnType<typeof vi.fn>;
  beforeEach(() => {
    vi.useFakeTimers();
    const original = settingsStore.getState().updateOne;
    updateOne = vi.fn(original);
    settingsStore.setState({ ...structuredClone(defaultSettings), updateOne: updateOne as never });
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const renderField = () =>
    render(
      <SettingsSection name="download" title="下载">
        <SettingField settingKey="fileNameTemplate" label="文件名模板" validator={fileNameTemplateValidator}>
          <Input />
        </SettingField>
        <SettingField settingKey="sameFileSkip" label="跳过相同文件" valuePropName="checked" description="存在同名文件时">
          <Switch />
        </SettingField>
      </SettingsSection>,
    );

  it('saves once, 200 ms after the last of three quick keystrokes', async () => {
    renderField();
    const input = screen.getByRole('textbox', { name: '文件名模板' }) as HTMLInputElement;
    expect(input.id).toBe('settings-download-fileNameTemplate');
    expect(input.value).toBe(defaultSettings.download.fileNameTemplate);
    for (const text of ['a', 'ab', 'abc']) {
      fireEvent.change(input, { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(input.value).toBe('abc');
    expect(updateOne).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(updateOne).toHaveBeenCalledOnce();
    expect(updateOne).toHaveBeenCalledWith('download', 'fileNameTemplate', 'abc');
    expect(settingsStore.getState().download.fileNameTemplate).toBe('abc');
  });

  it('shows the validator message and saves nothing for an invalid value', async () => {
    renderField();
    const input = screen.getByRole('textbox', { name: '文件名模板' }) as HTMLInputElement;
    fireEvent.change(input, { target: { value: 'a/b' } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByText(fileNameMessage)).toBeTruthy();
    expect(updateOne).not.toHaveBeenCalled();
    expect(input.value).toBe('a/b');
    fireEvent.change(input, { target: { value: 'ab' } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.queryByText(fileNameMessage)).toBeNull();
    expect(updateOne).toHaveBeenCalledWith('download', 'fileNameTemplate', 'ab');
  });

  it('saves a valid change still waiting for its delay when the page is left, and drops an invalid one', async () => {
    const first = renderField();
    fireEvent.change(screen.getByRole('textbox', { name: '文件名模板' }), { target: { value: 'left soon' } });
    await act(() => vi.advanceTimersByTimeAsync(50));
    first.unmount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(updateOne.mock.calls).toEqual([['download', 'fileNameTemplate', 'left soon']]);

    const second = renderField();
    fireEvent.change(screen.getByRole('textbox', { name: '文件名模板' }), { target: { value: 'left/invalid' } });
    second.unmount();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(updateOne).toHaveBeenCalledOnce();
    expect(settingsStore.getState().download.fileNameTemplate).toBe('left soon');
  });

  it('saves only the final state of a switch flipped twice quickly, and follows the store', async () => {
    renderField();
    const toggle = screen.getByRole('switch');
    expect(toggle.id).toBe('settings-download-sameFileSkip');
    expect(toggle.getAttribute('aria-describedby')).toBe('description-settings-download-sameFileSkip');
    fireEvent.click(toggle);
    fireEvent.click(toggle);
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(updateOne).toHaveBeenCalledOnce();
    expect(updateOne).toHaveBeenCalledWith('download', 'sameFileSkip', true);

    act(() => settingsStore.setState({ download: { ...settingsStore.getState().download, sameFileSkip: false } }));
    expect(toggle.getAttribute('aria-checked')).toBe('false');
  });

  it('shows the stored value again when a save could not be stored', async () => {
    renderField();
    const toggle = screen.getByRole('switch');
    // The store takes the change, its write fails and it goes back before the call ends.
    updateOne.mockImplementation(async (_group: 'download', key: 'sameFileSkip', value: boolean) => {
      const { download } = settingsStore.getState();
      settingsStore.setState({ download: { ...download, [key]: value } });
      settingsStore.setState({ download });
    });
    expect(toggle.getAttribute('aria-checked')).toBe('true');
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-checked')).toBe('false');
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(updateOne).toHaveBeenCalledWith('download', 'sameFileSkip', false);
    expect(settingsStore.getState().download.sameFileSkip).toBe(true);
    expect(toggle.getAttribute('aria-checked')).toBe('true');
  });

  it('keeps a value typed while an earlier one was being saved', async () => {
    renderField();
    const input = screen.getByRole('textbox', { name: '文件名模板' }) as HTMLInputElement;
    let finish!: () => void;
    updateOne.mockImplementationOnce(() => new Promise<void>((resolve) => (finish = resolve)));
    fireEvent.change(input, { target: { value: 'first' } });
    await act(() => vi.advanceTimersByTimeAsync(200));
    fireEvent.change(input, { target: { value: 'second' } });
    await act(async () => finish());
    expect(input.value).toBe('second');
  });
});
