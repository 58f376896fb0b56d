import { defineConfig } from 'vitest/config';

// The Debian package, built and started by tests/package/run.sh.
export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['tests/package/**/*.test.mjs'],
    testTimeout: 600_000,
    hookTimeout: 90_000,
    fileParallelism: false,
    pool: 'forks',
  },
});
