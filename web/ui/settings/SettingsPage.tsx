import { DownloadOutlined, GlobalOutlined } from '@ant-design/icons';
import { Button, Input, Switch } from 'antd';
import { hostFs, hostPaths } from '../../services';
import { openInExplorer } from '../common/os-dispatch';
import { PageHeader } from '../layout/PageHeader';
import { FolderPicker } from './FolderPicker';
import { SettingField, SettingsSection } from './SettingField';
import { TemplateInput } from './TemplateInput';
import { dirTemplateValidator, fileNameTemplateValidator, proxyUrlValidator, saveDirBaseValidator } from './validators';

/** Opens the log folder, made first when no log file was written yet. */
async function openLogFolder(): Promise<void> {
  const folder = await hostPaths.resolveDir('appLog');
  if (!(await hostFs.exists(folder))) await hostFs.createDir(folder, { recursive: true });
  await openInExplorer(folder);
}

export function SettingsPage() {
  return (
    <div className="pb-4">
      <PageHeader />
      <SettingsSection name="download" title="下载" titleIcon={<DownloadOutlined />}>
        <SettingField settingKey="saveDirBase" label="保存路径" validator={saveDirBaseValidator}>
          <FolderPicker />
        </SettingField>
        <SettingField
          settingKey="dirTemplate"
          label="文件夹模板"
          validator={dirTemplateValidator}
          description="为空时下载的文件直接保存在上方的“保存路径”里面"
        >
          <TemplateInput kind="folder" />
        </SettingField>
        <SettingField settingKey="fileNameTemplate" label="文件名模板" validator={fileNameTemplateValidator}>
          <TemplateInput />
        </SettingField>
        <SettingField
          settingKey="sameFileSkip"
          label="跳过相同文件"
          valuePropName="checked"
          description="存在同名文件时，是否跳过下载"
        >
          <Switch />
        </SettingField>
      </SettingsSection>
      <SettingsSection name="proxy" title="代理" titleIcon={<GlobalOutlined />}>
        <SettingField settingKey="enable" label="启用代理" valuePropName="checked">
          <Switch />
        </SettingField>
        <SettingField
          settingKey="useSystem"
          label="使用系统代理"
          valuePropName="checked"
          description="自动使用系统代理，如果代理未生效，可能是你的代理软件没有自动设置系统代理，此时请手动配置代理地址。"
        >
          <Switch />
        </SettingField>
        <SettingField settingKey="url" label="代理地址" validator={proxyUrlValidator}>
          <Input placeholder="代理地址，例如：“http://127.0.0.1:7890”" />
        </SettingField>
      </SettingsSection>
      <SettingsSection name="app" title="应用">
        <SettingField settingKey="autoCheckUpdate" label="自动检查更新" valuePropName="checked">
          <Switch />
        </SettingField>
        <SettingField
          settingKey="acceptPrerelease"
          label="接收预览版"
          valuePropName="checked"
          description="预览版更新更频繁，能获取到最新的特性，但不太稳定，可能会出现各种错误。"
        >
          <Switch />
        </SettingField>
        <SettingField
          settingKey="writeLogs"
          label="记录日志文件"
          valuePropName="checked"
          description="日志文件可能体积较大，建议软件运行出问题需要上报时再开启，开启后请重启软件。"
        >
          <Switch />
        </SettingField>
        <Button onClick={() => void openLogFolder()}>打开日志文件夹</Button>
      </SettingsSection>
    </div>
  );
}
