import { useMount } from 'ahooks';
import { appStateStore, settingsStore } from '../../services';
import { routeStore } from '../app/route-store';
import { useGlobalHooks } from './global-hooks';
import { Sidebar } from './Sidebar';

function logStores(): void {
  const { proxy, download, app } = settingsStore.getState();
  log.info('Settings', { proxy, download, app });
  const { cookieString, searchHistory, latestVersion, lastCheckUpdateTime, latestUrl, systemProxyUrl } =
    appStateStore.getState();
  log.info('AppStates', {
    cookieString: cookieString ? '******' : '[empty]',
    searchHistory,
    latestVersion,
    lastCheckUpdateTime,
    latestUrl,
    systemProxyUrl,
  });
}

export function MainLayout() {
  const route = routeStore((s) => s.route);
  useMount(logStores);
  useGlobalHooks();
  return (
    <div className="h-full w-full overflow-auto bg-gray-50">
      <Sidebar />
      {route && (
        <main key={route.id} aria-label={route.name} className="ml-52 px-10">
          {route.element}
        </main>
      )}
    </div>
  );
}
