// @vitest-environment happy-dom
import '../../testing/dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { routeStore } from './route-store';
import { readRouteFromHash, routes, startFirstRouteTimer } from './routes';

describe('routes in the location hash', () => {
  afterEach(() => {
    vi.useRealTimers();
    location.hash = '';
    routeStore.setState({ route: null });
  });

  it.each([
    ['', null],
    ['#home', 'home'],
    ['#settings', 'settings'],
    ['#download-management', 'download-management'],
    ['#nowhere', null],
    ['#Settings', null],
  ])('reads %j as %j', (hash, id) => {
    location.hash = hash;
    expect(readRouteFromHash()?.id ?? null).toBe(id);
  });

  it('picks the first page 10 ms after load and reads the hash only then', () => {
    vi.useFakeTimers();
    location.hash = '#settings';
    startFirstRouteTimer();
    vi.advanceTimersByTime(9);
    expect(routeStore.getState().route).toBeNull();
    vi.advanceTimersByTime(1);
    expect(routeStore.getState().route?.id).toBe('settings');
    location.hash = '#about';
    vi.advanceTimersByTime(100);
    expect(routeStore.getState().route?.id).toBe('settings');
  });

  it('falls back to the home page without writing the hash; setRoute writes it', () => {
    vi.useFakeTimers();
    location.hash = '#unknown';
    startFirstRouteTimer();
    vi.advanceTimersByTime(10);
    expect(routeStore.getState().route?.id).toBe('home');
    expect(location.hash).toBe('#unknown');
    routeStore.getState().setRoute(routes[3]);
    expect(location.hash).toBe('#about');
    expect(routeStore.getState().route).toBe(routes[3]);
  });
});
