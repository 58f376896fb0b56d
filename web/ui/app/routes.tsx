import { DownloadOutlined, HomeFilled, InfoCircleFilled, SettingFilled } from '@ant-design/icons';
import type { ReactNode } from 'react';
import { AboutPage } from '../about/AboutPage';
import { DownloadManagementPage } from '../downloads/DownloadManagementPage';
import { PageErrorBoundary } from '../common/PageErrorBoundary';
import { HomePage } from '../home/HomePage';
import { SettingsPage } from '../settings/SettingsPage';
import { routeStore, type Route } from './route-store';

const goHome = () => routeStore.getState().setRoute(routes[0]);

/** A page whose rendering failure stays within it; the other pages offer the way home. */
const guarded = (page: ReactNode, onHome?: () => void) => <PageErrorBoundary onHome={onHome}>{page}</PageErrorBoundary>;

/** The pages, in the order of the sidebar. */
export const routes: Route[] = [
  { id: 'home', name: '主页', icon: <HomeFilled />, element: guarded(<HomePage />) },
  { id: 'download-management', name: '下载管理', icon: <DownloadOutlined />, element: guarded(<DownloadManagementPage />, goHome) },
  { id: 'settings', name: '设置', icon: <SettingFilled />, element: guarded(<SettingsPage />, goHome) },
  { id: 'about', name: '关于', icon: <InfoCircleFilled />, element: guarded(<AboutPage />, goHome) },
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
