import { defineConfig } from 'vitest/config';

// The journeys: the real program against the stand-in X service, inside the
// namespace of tests/e2e/run.sh. One file at a time: they share port 443 and
// aria2c's port 6801.
export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['tests/e2e/**/*.test.mjs'],
    testTimeout: 240_000,
    hookTimeout: 120_000,
    fileParallelism: false,
    pool: 'forks',
    sequence: { concurrent: false },
  },
});
