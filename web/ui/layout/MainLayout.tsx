import { useMount } from 'ahooks';
import { appStateStore, settingsStore } from '../../services';
import { routeStore } from '../app/route-store';
import { useGlobalHooks } from './global-hooks';
import { Sidebar } from './Sidebar';

/** A store's data fields, without its actions. */
function dataOf(state: object): Record<string, unknown> {
  return Object.fromEntries(Object.entries(state).filter(([, value]) => typeof value !== 'function'));
}

function logStores(): void {
  log.info('Settings', dataOf(settingsStore.getState()));
  const appState = dataOf(appStateStore.getState());
  log.info('AppStates', { ...appState, cookieString: appState.cookieString ? '******' : '[empty]' });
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
