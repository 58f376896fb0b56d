import { DownloadOutlined, HomeFilled, InfoCircleFilled, SettingFilled } from '@ant-design/icons';
import { AboutPage } from '../about/AboutPage';
import { DownloadManagementPage } from '../downloads/DownloadManagementPage';
import { HomePage } from '../home/HomePage';
import { SettingsPage } from '../settings/SettingsPage';
import { routeStore, type Route } from './route-store';

/** The pages, in the order of the sidebar. */
export const routes: Route[] = [
  { id: 'home', name: '主页', icon: <HomeFilled />, element: <HomePage /> },
  { id: 'download-management', name: '下载管理', icon: <DownloadOutlined />, element: <DownloadManagementPage /> },
  { id: 'settings', name: '设置', icon: <SettingFilled />, element: <SettingsPage /> },
  { id: 'about', name: '关于', icon: <InfoCircleFilled />, element: <AboutPage /> },
];

/** The route the location hash names, or null for an empty or unknown hash. */
export function readRouteFromHash(): Route | null {
  const hash = location.hash;
  if (!hash) return null;
  return routes.find((route) => route.id === hash.slice(1)) ?? null;
}

/**
 * Picks the first page shortly after load. The hash is read only then: later
 * changes of the hash do not move the page, only `setRoute` does.
 */
export function startFirstRouteTimer(): void {
  setTimeout(() => {
    routeStore.setState({ route: readRouteFromHash() ?? routes[0] });
  }, 10);
}
