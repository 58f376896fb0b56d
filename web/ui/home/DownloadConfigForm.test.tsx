// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import dayjs, { type Dayjs } from 'dayjs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { MediaType, type UserInfo } from '../../x-api';
import { downloadStore } from '../../download';
import { connectToasts } from '../../services';
import { Kit } from '../../testing/Kit';
import { dateRangePresets, DownloadConfigForm, jobDateRange, startCreationTask } from './DownloadConfigForm';
import { defaultFilter, searchStore } from './search-store';

const shown = (range?: [Dayjs, Dayjs]) => range?.map((d) => d.format('YYYY-MM-DD HH:mm:ss.SSS'));

describe('the download configuration drawn again', () => {
  afterEach(() => {
    cleanup();
    searchStore.setState({ filter: defaultFilter, datePreset: undefined });
  });

  // The range was kept from a form drawn an hour earlier; here another field changes.
  const earlier = dayjs().subtract(1, 'hour');
  const preset = dateRangePresets(earlier)[1];
  const byHand: [Dayjs, Dayjs] = [dayjs('2025-03-01T00:00:00'), dayjs('2025-03-10T23:59:59.999')];
  it.each([
    ["a preset keeps that preset's instants", preset.value, preset.label, preset.value, preset.label],
    ['dates picked by hand keep their whole days', byHand, undefined, byHand, undefined],
    // Kept without its preset's identity, the same instants count as picked by hand.
    [
      'a range not marked as a preset is widened to whole days',
      preset.value,
      undefined,
      [preset.value[0].startOf('day'), preset.value[1].endOf('day')],
      undefined,
    ],
  ] as const)('%s', async (_case, range, datePreset, want, wantPreset) => {
    searchStore.getState().setFilter({ ...defaultFilter, dateRange: [range[0], range[1]] }, datePreset);
    const view = render(
      <Kit>
        <DownloadConfigForm />
      </Kit>,
    );
    await act(async () => {
      fireEvent.click(view.getByLabelText('视频'));
    });
    const { filter, datePreset: keptPreset } = searchStore.getState();
    expect(filter.mediaTypes).toEqual(defaultFilter.mediaTypes.filter((t) => t !== 'video'));
    expect(shown(filter.dateRange)).toEqual(shown([want[0], want[1]]));
    expect(keptPreset).toBe(wantPreset);
  });
});

const user: UserInfo = { id: '42', screenName: 'alice', name: 'Alice' };

describe('"开始下载"', () => {
  let toasts: { success: string[]; error: string[] };
  const createCreationTask = vi.fn();
  const run = () => startCreationTask();
  let disconnectToasts = () => {};

  beforeEach(() => {
    toasts = { success: [], error: [] };
    disconnectToasts = connectToasts({
      success: (t) => toasts.success.push(t),
      error: (t) => toasts.error.push(t),
      warning() {},
      info() {},
    });
    createCreationTask.mockReset();
    downloadStore.setState({ createCreationTask });
    searchStore.setState({ userInfo: { loading: false, data: user }, filter: defaultFilter });
  });
  afterEach(() => disconnectToasts());

  it('files a crawl job for the loaded account with the filter', () => {
    const now = dayjs('2025-06-10T12:00:00.123');
    const filter = { ...defaultFilter, dateRange: dateRangePresets(now)[1].value };
    searchStore.setState({ filter });
    run();
    expect(createCreationTask).toHaveBeenCalledWith(user, filter);
    expect(filter.dateRange.map((d) => d.toISOString())).toEqual([now.subtract(7, 'day').toISOString(), now.toISOString()]);
    expect(toasts).toEqual({ success: ['已成功创建下载任务，请到下载管理页查看'], error: [] });
  });

  it.each([
    ['no account', { userInfo: { loading: false } }, '请先加载用户'],
    ['no media type', { filter: { ...defaultFilter, mediaTypes: [] } }, '请至少选择一个媒体类型'],
    ['media types missing', { filter: { source: 'medias' } }, '请至少选择一个媒体类型'],
  ])('refuses with %s', (_case, state, text) => {
    searchStore.setState(state as never);
    run();
    expect(createCreationTask).not.toHaveBeenCalled();
    expect(toasts).toEqual({ success: [], error: [text] });
  });

  it('reports a failure to file the job', () => {
    createCreationTask.mockImplementation(() => {
      throw new Error('boom');
    });
    run();
    expect(toasts).toEqual({ success: [], error: ['创建下载任务失败'] });
  });

  it('offers the presets from the epoch and back 7, 15 days, 1, 6 months and 1 year', () => {
    const now = dayjs('2025-03-31T08:00:00');
    const presets = dateRangePresets(now);
    expect(presets.map((p) => p.label)).toEqual(['至今', '最近 7 天', '最近 15 天', '最近 1 个月', '最近 6 个月', '最近 1 年']);
    expect(presets.map((p) => p.value[0].format('YYYY-MM-DD HH:mm'))).toEqual([
      dayjs(0).format('YYYY-MM-DD HH:mm'),
      '2025-03-24 08:00',
      '2025-03-16 08:00',
      '2025-02-28 08:00',
      '2024-09-30 08:00',
      '2024-03-31 08:00',
    ]);
    expect(presets.every((p) => p.value[1] === now)).toBe(true);
    expect(defaultFilter.mediaTypes).toEqual([MediaType.Photo, MediaType.Video, MediaType.Gif]);
  });

  it('keeps a preset to the millisecond and widens dates picked by hand to whole days', () => {
    const presets = dateRangePresets(dayjs('2025-03-31T08:00:00.123'));
    const range = (a: string, b: string) =>
      jobDateRange([dayjs(a), dayjs(b)], presets).range.map((d) => d.format('YYYY-MM-DD HH:mm:ss.SSS'));
    expect(range('2025-03-24T08:00:00.123', '2025-03-31T08:00:00.123')).toEqual([
      '2025-03-24 08:00:00.123',
      '2025-03-31 08:00:00.123',
    ]);
    expect(jobDateRange(presets[1].value, presets).preset).toBe('最近 7 天');
    expect(jobDateRange([dayjs('2025-03-01'), dayjs('2025-03-02')], presets).preset).toBeUndefined();
    for (const [a, b, expected] of [
      ['2025-03-01T14:23:05.001', '2025-03-10T14:23:05.001', ['2025-03-01 00:00:00.000', '2025-03-10 23:59:59.999']],
      // One day picked as both ends: that whole day, not an empty range.
      ['2025-03-05T09:00:00', '2025-03-05T09:00:00', ['2025-03-05 00:00:00.000', '2025-03-05 23:59:59.999']],
      // A preset's end with another start is a hand-picked range.
      ['2025-03-20T08:00:00.123', '2025-03-31T08:00:00.123', ['2025-03-20 00:00:00.000', '2025-03-31 23:59:59.999']],
    ] as const) {
      expect(range(a, b)).toEqual(expected);
    }
  });
});
