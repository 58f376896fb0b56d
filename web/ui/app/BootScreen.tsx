import { CloseCircleFilled, LoadingOutlined } from '@ant-design/icons';

export function BootScreen({ error }: { error?: string }) {
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-4">
      {error === undefined ? (
        <>
          <LoadingOutlined className="text-5xl text-primary" />
          <div className="text-xl">应用启动中，请稍候...</div>
        </>
      ) : (
        <>
          <CloseCircleFilled className="text-5xl text-error" />
          <div className="text-xl">应用启动失败，请尝试重启应用</div>
          <div className="whitespace-pre text-gray-500">{error || '未知错误'}</div>
        </>
      )}
    </div>
  );
}
