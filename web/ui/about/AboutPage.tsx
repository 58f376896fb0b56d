import { useState } from 'react';
import logo from '../../../host/icons/128x128.png';
import { appStateStore, nativeDialog } from '../../services';
import { appVersion } from '../app/version';
import { PageHeader } from '../layout/PageHeader';
import { isNewerVersion, useCheckUpdate } from './update-check';

export function AboutPage() {
  const latestVersion = appStateStore((s) => s.latestVersion);
  const latestUrl = appStateStore((s) => s.latestUrl);
  const check = useCheckUpdate();
  const [checking, setChecking] = useState(false);

  const onCheck = async () => {
    setChecking(true);
    try {
      if ((await check()) !== true) {
        void nativeDialog.message('软件已是最新版本', { title: '软件已是最新版本' });
      }
    } catch (e) {
      log.error('Check update failed', e);
      void nativeDialog.message('无法获取最新更新，请稍后再试', { title: '获取更新错误' });
    } finally {
      setChecking(false);
    }
  };

  return (
    <div>
      <PageHeader />
      <div className="flex items-center">
        <img src={logo} alt="logo" className="w-28" />
        <span className="ml-4 text-5xl font-bold">Vorlane</span>
      </div>
      <ul className="mt-4 flex list-none flex-col gap-2 p-0 [&_a]:underline">
        <li>
          <b>版本号：</b>
          {appVersion}
          {isNewerVersion(latestVersion, appVersion) && (
            <>
              {'\u00a0→\u00a0'}
              <a href={latestUrl} target="_blank" rel="noreferrer" title="前往下载" className="text-green-600">
                {latestVersion}
              </a>
            </>
          )}
          （
          <button
            type="button"
            disabled={checking}
            onClick={() => void onCheck()}
            className="cursor-pointer border-0 bg-transparent p-0 text-blue-500 [font:inherit] disabled:cursor-not-allowed disabled:text-gray-400"
          >
            {checking ? '请稍候...' : '检查更新'}
          </button>
          ）
        </li>
      </ul>
    </div>
  );
}
