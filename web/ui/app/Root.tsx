import { StyleProvider } from '@ant-design/cssinjs';
import { App, ConfigProvider } from 'antd';
import zhCN from 'antd/locale/zh_CN';
import { MainLayout } from '../layout/MainLayout';
import { useBoot, useRestartFailure } from './boot';
import { bootSteps } from './boot-steps';
import { BootScreen } from './BootScreen';
import { FeedbackBridge } from './FeedbackBridge';
import { theme } from './theme';

export function Root() {
  const { ready, error } = useBoot(bootSteps);
  // aria2c that cannot be started again after an exit ends the program as a failed boot does.
  const restartFailure = useRestartFailure();
  const failure = error ?? restartFailure;
  return (
    <StyleProvider layer>
      <ConfigProvider theme={theme} locale={zhCN} button={{ autoInsertSpace: false }}>
        <App>
          <FeedbackBridge />
          <div className="flex h-screen w-screen select-none flex-col overflow-hidden text-gray-800">
            {ready && failure === undefined ? <MainLayout /> : <BootScreen error={failure} />}
          </div>
        </App>
      </ConfigProvider>
    </StyleProvider>
  );
}
