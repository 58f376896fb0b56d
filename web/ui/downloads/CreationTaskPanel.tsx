import { QuestionCircleOutlined } from '@ant-design/icons';
import { Avatar, Button, Tooltip } from 'antd';
import { profileUrl } from '../../x-api';
import { downloadStore } from '../../download';

const skipHelp = '以下几种情况会跳过：1. 已经有相同文件名存在并打开跳过相同文件开关；2. 爬取进程未到指定开始日期。';

/** The crawl jobs still waiting or running, with their counters. */
export function CreationTaskPanel() {
  const creationTasks = downloadStore((s) => s.creationTasks);
  if (!creationTasks.length) return null;
  return (
    <section className="mb-3 rounded-lg border border-solid border-gray-200 bg-white p-4">
      <h3 className="m-0 mb-2 text-sm font-bold">共 {creationTasks.length} 个任务创建中</h3>
      <ul className="m-0 flex max-h-40 list-none flex-col gap-4 overflow-y-auto p-0 text-sm">
        {creationTasks.map((task) => (
          <li key={task.id} className="flex items-center justify-between gap-4">
            <a
              href={task.user.screenName ? profileUrl(task.user.screenName) : undefined}
              target="_blank"
              rel="noreferrer"
              className="flex min-w-0 items-center gap-2 text-inherit no-underline"
            >
              <Avatar size={20} src={task.user.avatar} />
              <span className="truncate">
                {task.user.name || '未知用户'} {task.user.screenName ? `@${task.user.screenName}` : ''}
              </span>
            </a>
            <span className="flex shrink-0 items-center gap-2">
              <span>已发送：{task.completeCount}</span>
              {task.skipCount > 0 && (
                <span>
                  已跳过
                  <Tooltip title={skipHelp}>
                    <QuestionCircleOutlined className="mx-0.5" />
                  </Tooltip>
                  ：{task.skipCount}
                </span>
              )}
              <Button size="small" danger onClick={() => downloadStore.getState().removeCreationTask(task.id)}>
                取消
              </Button>
            </span>
          </li>
        ))}
      </ul>
    </section>
  );
}
