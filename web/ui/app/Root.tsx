import { StyleProvider } from '@ant-design/cssinjs';
import { App, ConfigProvider } from 'antd';
import zhCN from 'antd/locale/zh_CN';
import { MainLayout } from '../layout/MainLayout';
import { useBoot } from './boot';
import { bootSteps } from './boot-steps';
import { BootScreen } from './BootScreen';
import { FeedbackBridge } from './feedback';
import { theme } from './theme';

export function Root() {
  const { ready, error } = useBoot(bootSteps);
  return (
    <StyleProvider layer>
      <ConfigProvider theme={theme} locale={zhCN} button={{ autoInsertSpace: false }}>
        <App>
          <FeedbackBridge />
          <div className="flex h-screen w-screen select-none flex-col overflow-hidden text-gray-800">
            {ready ? <MainLayout /> : <BootScreen error={error} />}
          </div>
        </App>
      </ConfigProvider>
    </StyleProvider>
  );
}
