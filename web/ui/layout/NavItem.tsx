import { routeStore, type Route } from '../app/route-store';

export function NavItem({ route, current }: { route: Route; current: boolean }) {
  return (
    <button
      type="button"
      aria-label={`切换到${route.name}${current ? '（当前）' : ''}`}
      onClick={() => routeStore.getState().setRoute(route)}
      className={`flex w-full cursor-pointer items-center gap-3 rounded-r-lg border-0 px-6 py-3 text-left text-base ${
        current ? 'bg-white font-bold text-primary' : 'bg-transparent text-white hover:bg-[rgba(255,255,255,0.2)]'
      }`}
    >
      <span className="float-left flex text-lg">{route.icon}</span>
      <span>{route.name}</span>
    </button>
  );
}
