import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The crawl benchmark: the pipeline's own imports of the X client go to the
// scripted account, and those of the download address check to its check of
// the loopback stand-in addresses.
export default defineConfig({
  resolve: {
    alias: [
      { find: /^\.\.\/x-api$/, replacement: fileURLToPath(new URL('./bench-x-api.ts', import.meta.url)) },
      { find: /^\.\/item-checks$/, replacement: fileURLToPath(new URL('./bench-item-checks.ts', import.meta.url)) },
    ],
  },
});
