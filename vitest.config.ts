import { configDefaults, defineConfig } from 'vitest/config';

// Front-end unit tests, next to the code they test. The tests that drive a
// real aria2c run apart (web/download/vitest.aria2.config.ts). Every file
// starts with the logger stand-in of web/testing/unit-setup.ts as `log`.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  test: {
    include: ['web/**/*.test.{ts,tsx}'],
    exclude: [...configDefaults.exclude, 'web/**/*.aria2.test.ts'],
    environment: 'node',
    setupFiles: ['web/testing/node-globals.ts', 'web/testing/unit-setup.ts'],
    passWithNoTests: true,
  },
});
