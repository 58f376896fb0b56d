import { defineConfig } from 'vitest/config';

// The download pipeline against a real aria2c (Debian's), with the test host
// of web/testing. aria2c listens on the fixed port 6801, so these files run one
// after another, and scripts/test.sh runs them in a network namespace of
// their own.
export default defineConfig({
  test: {
    root: new URL('../..', import.meta.url).pathname,
    include: ['web/download/**/*.aria2.test.ts'],
    setupFiles: ['web/testing/node-globals.ts', 'web/testing/aria2-setup.ts', 'web/testing/address-check.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 30_000,
  },
});
