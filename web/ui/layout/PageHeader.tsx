import { routeStore } from '../app/route-store';

/** The heading every page draws at its top: the current route's icon and name. */
export function PageHeader() {
  const route = routeStore((s) => s.route);
  if (!route) return null;
  return (
    <header className="mt-8 mb-4 border-0 border-b border-solid border-primary">
      <h1 className="m-0 flex items-center pb-4 font-bold">
        <span
          aria-hidden="true"
          className="flex h-10 w-10 items-center justify-center rounded-full border-2 border-solid border-primary text-xl text-primary"
        >
          {route.icon}
        </span>
        <span className="ml-3 text-3xl">{route.name}</span>
      </h1>
    </header>
  );
}
