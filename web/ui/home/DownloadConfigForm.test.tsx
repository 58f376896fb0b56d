// @vitest-environment happy-dom
import '../../testing/dom';
import { act, cleanup, fireEvent, render } from '@testing-library/react';
import dayjs, { type Dayjs } from 'dayjs';
import { afterEach, describe, expect, it } from 'vitest';
import { Kit } from '../../testing/Kit';
import { dateRangePresets, DownloadConfigForm } from './DownloadConfigForm';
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
    ['a preset keeps that preset\'s instants', preset.value, preset.label, preset.value, preset.label],
    ['dates picked by hand keep their whole days', byHand, undefined, byHand, undefined],
    // Kept without its preset's identity, the same instants count as picked by hand.
    ['a range not marked as a preset is widened to whole days', preset.value, undefined, [preset.value[0].startOf('day'), preset.value[1].endOf('day')], undefined],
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
