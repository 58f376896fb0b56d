import { Avatar, Button, Input, Space } from 'antd';
import { appStateStore } from '../../services';
import { profileUrl } from '../../x-api';
import { PageHeader } from '../layout/PageHeader';
import { DownloadConfigForm } from './DownloadConfigForm';
import { MediaGrid } from './MediaGrid';
import { searchStore, searchUser } from './search-store';

function useSearch() {
  return (text: string) => searchUser(text, (name) => appStateStore.getState().addSearchHistory(name));
}

function SearchSection() {
  const search = useSearch();
  const keyword = searchStore((s) => s.keyword);
  const loading = searchStore((s) => s.userInfo.loading);
  const signedIn = appStateStore((s) => !!s.cookieString);
  return (
    <section aria-label="搜索用户">
      <Space.Compact block>
        <Input
          type="search"
          autoComplete="search"
          className="text-center"
          value={keyword}
          disabled={loading || !signedIn}
          placeholder={signedIn ? '请输入用户 ID，如：XDevelopers' : '请先登录后再搜索'}
          onChange={(e) => searchStore.getState().setKeyword(e.target.value)}
          onPressEnter={() => void search(searchStore.getState().keyword)}
        />
        <Button
          type="primary"
          disabled={!keyword || !signedIn}
          loading={loading}
          onClick={() => void search(searchStore.getState().keyword)}
        >
          加载
        </Button>
      </Space.Compact>
      {loading && (
        <div role="status" className="sr-only">
          加载用户信息中
        </div>
      )}
    </section>
  );
}

function SearchHistory() {
  const search = useSearch();
  const history = appStateStore((s) => s.searchHistory);
  const loading = searchStore((s) => s.userInfo.loading);
  if (!history.length) return null;
  return (
    <section tabIndex={0} aria-label="搜索历史" className="mt-2 text-sm">
      搜索历史（
      <Button type="link" size="small" className="px-0" onClick={() => appStateStore.getState().clearSearchHistory()}>
        清空<span className="sr-only">历史记录</span>
      </Button>
      ） ：
      {history.map((name) => (
        <Button
          key={name}
          type="link"
          size="small"
          disabled={loading}
          onClick={() => {
            searchStore.getState().setKeyword(name);
            void search(name);
          }}
        >
          <span className="sr-only">搜索</span>
          {name}
        </Button>
      ))}
    </section>
  );
}

function UserCard() {
  const user = searchStore((s) => s.userInfo.data);
  if (!user) return null;
  const name = user.name || '未知用户';
  return (
    <section aria-label="用户信息" className="mt-4 rounded-lg border border-solid border-gray-300 bg-white p-4">
      <div role="status" className="sr-only">
        用户信息加载完成，当前搜索用户：{name}
      </div>
      <a
        href={user.screenName ? profileUrl(user.screenName) : undefined}
        target="_blank"
        rel="noreferrer"
        title="跳转到主页"
        className="inline-flex items-center rounded text-inherit no-underline focus:outline focus:outline-4 focus:outline-cyan-200"
      >
        <Avatar size={50} src={user.avatar} alt="头像" />
        <span className="ml-2">
          <span>
            {name}
            <span className="text-gray-500">（共 {user.mediaCount ?? 0} 个媒体）</span>
          </span>
          {user.screenName && <span className="mt-1 block text-sm text-secondary">@{user.screenName}</span>}
        </span>
      </a>
    </section>
  );
}

export function HomePage() {
  const loaded = searchStore((s) => !!s.userInfo.data);
  return (
    <div className="flex h-screen flex-col">
      <PageHeader />
      <div className="shrink-0">
        <SearchSection />
        <SearchHistory />
        {loaded && (
          <>
            <DownloadConfigForm />
            <UserCard />
          </>
        )}
      </div>
      {loaded && (
        <section aria-label="内容预览" className="relative mt-4 mb-4 min-h-[50vh] flex-1">
          <MediaGrid />
        </section>
      )}
    </div>
  );
}
