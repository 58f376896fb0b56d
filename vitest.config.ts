import { defineConfig } from 'vitest/config';

// Front-end unit tests, next to the code they test.
export default defineConfig({
  esbuild: { jsx: 'automatic' },
  test: {
    include: ['web/**/*.test.{ts,tsx}'],
    environment: 'node',
    passWithNoTests: true,
  },
});
