import type { ReactNode } from 'react';
import { create } from 'zustand';

/** One page of the program; its id is also the location hash without "#". */
export type Route = {
  id: string;
  name: string;
  icon: ReactNode;
  element: ReactNode;
};

export type RouteStore = {
  route: Route | null;
  setRoute: (route: Route) => void;
};

export function writeRouteToHash(route: Route): void {
  location.hash = `#${route.id}`;
}

export const routeStore = create<RouteStore>()((set) => ({
  route: null,
  setRoute: (route) => {
    set({ route });
    writeRouteToHash(route);
  },
}));
