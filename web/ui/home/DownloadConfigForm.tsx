import { Button, Checkbox, DatePicker, Divider, Form, Radio } from 'antd';
import dayjs, { type Dayjs } from 'dayjs';
import { toast } from '../../services';
import { MediaType } from '../../x-api';
import { downloadStore, type CreationFilter } from '../../download';
import { searchStore } from './search-store';

type FormValues = { dateRange?: [Dayjs, Dayjs] | null; mediaTypes?: MediaType[]; source: CreationFilter['source'] };

/** The date-range presets, computed from the moment given. */
export function dateRangePresets(now: Dayjs) {
  return [
    { label: '至今', value: [dayjs(0), now] as [Dayjs, Dayjs] },
    { label: '最近 7 天', value: [now.subtract(7, 'day'), now] as [Dayjs, Dayjs] },
    { label: '最近 15 天', value: [now.subtract(15, 'day'), now] as [Dayjs, Dayjs] },
    { label: '最近 1 个月', value: [now.subtract(1, 'month'), now] as [Dayjs, Dayjs] },
    { label: '最近 6 个月', value: [now.subtract(6, 'month'), now] as [Dayjs, Dayjs] },
    { label: '最近 1 年', value: [now.subtract(1, 'year'), now] as [Dayjs, Dayjs] },
  ];
}

type Range = [Dayjs, Dayjs];

const sameInstants = (a: Range, b: Range) => a[0].valueOf() === b[0].valueOf() && a[1].valueOf() === b[1].valueOf();

/**
 * The range a job gets, and the preset it was picked as: a preset as it is;
 * the kept range unchanged while it came from a preset (the presets of an
 * earlier drawing have other instants); dates picked by hand cover whole days,
 * from the start of the first to the end of the last (the picker gives
 * midnight for both, which would leave the last day out).
 */
export function jobDateRange(
  range: Range,
  presets: { label: string; value: Range }[],
  kept: { range?: Range; preset?: string } = {},
): { range: Range; preset?: string } {
  const preset = presets.find(({ value }) => sameInstants(value, range));
  if (preset) return { range, preset: preset.label };
  if (kept.preset && kept.range && sameInstants(kept.range, range)) return { range: kept.range, preset: kept.preset };
  const [start, end] = range;
  return { range: [start.startOf('day'), end.endOf('day')] };
}

/** "开始下载": checks the account and the media types, then files a crawl job. */
export function startCreationTask(): void {
  const { userInfo, filter } = searchStore.getState();
  if (!userInfo.data) {
    toast.error('请先加载用户');
    return;
  }
  if (!filter.mediaTypes?.length) {
    toast.error('请至少选择一个媒体类型');
    return;
  }
  try {
    downloadStore.getState().createCreationTask(userInfo.data, filter);
    toast.success('已成功创建下载任务，请到下载管理页查看');
  } catch (e) {
    log.error('Create creation task failed', e);
    toast.error('创建下载任务失败');
  }
}

export function DownloadConfigForm() {
  const presets = dateRangePresets(dayjs());
  const onValuesChange = (_: unknown, values: FormValues) => {
    const { filter, datePreset, setFilter } = searchStore.getState();
    const picked = values.dateRange
      ? jobDateRange(values.dateRange, presets, { range: filter.dateRange, preset: datePreset })
      : undefined;
    setFilter(
      { dateRange: picked?.range, mediaTypes: values.mediaTypes ?? [], source: values.source } as CreationFilter,
      picked?.preset,
    );
  };
  return (
    <section aria-label="下载配置" className="mt-3 rounded-lg border border-solid border-gray-200 bg-white p-4">
      <h2 className="m-0 mb-3 text-base font-bold">下载配置</h2>
      <Form layout="inline" initialValues={searchStore.getState().filter} onValuesChange={onValuesChange}>
        <Form.Item name="dateRange" label="日期范围">
          <DatePicker.RangePicker presets={presets} disabledDate={(day) => day.isAfter(dayjs().endOf('day'))} />
        </Form.Item>
        <Form.Item name="mediaTypes" label="媒体类型">
          <Checkbox.Group
            options={[
              { label: '视频', value: MediaType.Video },
              { label: '照片', value: MediaType.Photo },
              { label: 'GIF', value: MediaType.Gif },
            ]}
          />
        </Form.Item>
        <Form.Item
          name="source"
          label="下载源"
          tooltip="帖子能下载到更早的推文，但爬取速度较慢；媒体可能下载不到更早的推文，但爬取速度更快。"
        >
          <Radio.Group
            options={[
              { label: '帖子', value: 'tweets' },
              { label: '媒体', value: 'medias' },
            ]}
          />
        </Form.Item>
      </Form>
      <Divider className="my-4" />
      <Button type="primary" onClick={() => startCreationTask()}>
        开始下载
      </Button>
    </section>
  );
}
