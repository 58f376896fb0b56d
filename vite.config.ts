import { defineConfig } from 'vite';

// One script bundle, one style sheet and the logo, all under assets/ with
// content-hashed names; nothing inlined, nothing split.
export default defineConfig({
  root: 'web',
  base: '/',
  publicDir: false,
  esbuild: { jsx: 'automatic' },
  build: {
    outDir: '../dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    chunkSizeWarningLimit: 8192,
    rollupOptions: {
      // The "use client" lines of the libraries are for React server
      // components; a single client bundle drops them, which is right.
      onwarn(warning, warn) {
        if (warning.code === 'MODULE_LEVEL_DIRECTIVE' && warning.message.includes('"use client"')) return;
        warn(warning);
      },
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        // The one style sheet is named after the entry, like the script bundle.
        assetFileNames: (asset) =>
          asset.name?.endsWith('.css') ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  server: { port: 1420, strictPort: true, host: '127.0.0.1' },
});
