import { AccountPanel } from '../account/AccountPanel';
import { routeStore } from '../app/route-store';
import { routes } from '../app/routes';
import { NavItem } from './NavItem';

export function Sidebar() {
  const route = routeStore((s) => s.route);
  if (!route) return null;
  return (
    <aside aria-label="侧边栏" className="fixed top-0 left-0 z-40 h-full w-52 bg-primary">
      <AccountPanel />
      <nav aria-label="页面导航" className="mt-6 pr-2">
        <ul className="m-0 flex list-none flex-col gap-2 p-0">
          {routes.map((entry) => (
            <li key={entry.id}>
              <NavItem route={entry} current={entry.id === route.id} />
            </li>
          ))}
        </ul>
      </nav>
    </aside>
  );
}
