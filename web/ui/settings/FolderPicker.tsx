import { Button, Input, Space, type InputProps } from 'antd';
import { hostDialog, hostFs, toast } from '../../services';
import { openInExplorer } from '../common/os-dispatch';

type FolderPickerProps = {
  value?: string;
  onChange?: (event: { target: { value: string } }) => void;
} & Omit<InputProps, 'value' | 'onChange'>;

/** A read-only folder path with buttons to open it and to choose another. */
export function FolderPicker({ value = '', onChange, ...rest }: FolderPickerProps) {
  const open = async () => {
    if (!(await hostFs.exists(value))) {
      toast.error(`文件夹不存在：${value}`);
      return;
    }
    await openInExplorer(value);
  };
  const choose = async () => {
    const folder = await hostDialog.openFolder({ defaultPath: value, title: '选择保存路径' });
    if (folder) onChange?.({ target: { value: folder } });
  };
  return (
    <Space.Compact block>
      <Input {...rest} readOnly value={value} />
      <Button onClick={() => void open()}>打开</Button>
      <Button type="primary" onClick={() => void choose()}>
        选择路径
      </Button>
    </Space.Compact>
  );
}
