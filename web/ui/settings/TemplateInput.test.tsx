// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { App } from 'antd';
import { afterEach, describe, expect, it, vi } from 'vitest';

const copied: string[] = [];
vi.mock('../../services', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../../services')>();
  return { ...actual, hostClipboard: { writeText: async (text: string) => void copied.push(text) } };
});

const { settingsStore, defaultSettings } = await import('../../services');
const { utf8Length } = await import('../../download');
const { SettingField, SettingsSection } = await import('./SettingField');
const { TemplateInput, templateHelpId } = await import('./TemplateInput');

describe('the template input', () => {
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  it('previews every keystroke at once and saves 200 ms after the last', async () => {
    vi.useFakeTimers();
    const updateOne = vi.fn(async () => {});
    settingsStore.setState({ ...structuredClone(defaultSettings), updateOne });
    render(
      <App>
        <SettingsSection name="download" title="下载">
          <SettingField settingKey="fileNameTemplate" label="文件名模板">
            <TemplateInput />
          </SettingField>
        </SettingsSection>
      </App>,
    );
    const input = screen.getByRole('textbox', { name: '文件名模板' }) as HTMLInputElement;
    expect(input.getAttribute('aria-describedby')).toBe(templateHelpId);
    // An unfinished variable stays as typed; a whole one gives the sample post's id.
    for (const [text, preview] of [
      ['%', '%'],
      ['%P', '%P'],
      ['%POST_ID%', '1748681842018'],
    ]) {
      fireEvent.change(input, { target: { value: text } });
      expect(screen.getByText('输出示例：').parentElement!.textContent).toBe(`输出示例：${preview}`);
    }
    expect(updateOne).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(updateOne).toHaveBeenCalledOnce();
    expect(updateOne).toHaveBeenCalledWith('download', 'fileNameTemplate', '%POST_ID%');
  });

  it('copies a variable between percent signs, without its parameters', async () => {
    render(
      <App>
        <TemplateInput value="" />
      </App>,
    );
    fireEvent.click(screen.getByRole('button', { name: /^%CONTENT% - / }));
    await vi.waitFor(() => expect(copied).toEqual(['%CONTENT%']));
  });

  // %CONTENT% on the sample is 32 code points of 94 bytes (one comma of
  // one byte); three of them are too long for a name.
  const content = '这里是推文内容,这里是推文内容，这里是推文内容，这里是推文内容，';
  it.each([
    // Each text gives way to 26 code points (76 bytes): 228 bytes before the 6 of "-1.jpg".
    ['file', '%CONTENT%%CONTENT%%CONTENT%-%MEDIA_INDEX%%EXT%', `${content.slice(0, 26).repeat(3)}-1.jpg`],
    ['file', '%CONTENT,t=0%', '!'],
    // An empty folder name adds no folder.
    ['folder', '%USER_SCREEN_NAME%\\%CONTENT,t=0%\\', 'userscreenname'],
    // 255 bytes: two texts and 23 code points.
    ['folder', '%CONTENT%%CONTENT%%CONTENT%', content.repeat(3).slice(0, 87)],
  ] as const)('previews a %s template as a download names it: %s', (kind, template, expected) => {
    render(
      <App>
        <TemplateInput value={template} kind={kind} />
      </App>,
    );
    const shown = screen.getByText('输出示例：').parentElement!.textContent!.slice('输出示例：'.length);
    expect(shown).toBe(expected);
    expect(utf8Length(shown)).toBeLessThanOrEqual(kind === 'file' ? 240 : 255);
  });
});
