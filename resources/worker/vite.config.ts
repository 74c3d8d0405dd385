// The runtime page's build: resources/worker/ into the build tree's resources/worker/.
// KaTeX (with its fonts) and d3-dsv come from the system's packages (libjs-katex,
// node-d3-dsv), which scripts/setup installs.
import { defineConfig, type UserConfig } from 'vite';
import { resolve } from 'node:path';
import { settingsPlugin } from '../../scripts/lib/vite-plugins.ts';
import { loadSettings, repoRoot, type Settings } from '../../scripts/lib/settings.ts';

/** Where the system's packages put the rendering libraries. */
export const vendorPaths = {
  katex: '/usr/share/javascript/katex',
  d3Dsv: '/usr/share/nodejs/d3-dsv',
};

export function workerConfig(settings: Settings, release: boolean, outDir: string): UserConfig {
  return {
    configFile: false,
    root: resolve(repoRoot, 'resources/worker'),
    base: './',
    plugins: [settingsPlugin(settings, release)],
    resolve: {
      alias: [
        { find: /^katex$/, replacement: `${vendorPaths.katex}/katex.mjs` },
        { find: /^katex\/katex\.css$/, replacement: `${vendorPaths.katex}/katex.css` },
        { find: /^d3-dsv$/, replacement: `${vendorPaths.d3Dsv}/src/index.js` },
      ],
    },
    server: { fs: { allow: [repoRoot, vendorPaths.katex, vendorPaths.d3Dsv] } },
    build: {
      outDir,
      emptyOutDir: true,
      assetsDir: 'assets',
      assetsInlineLimit: 0,
      // The page's base address becomes the notebook's folder after start, so the
      // page's own later loads must not resolve against it: the chunks loaded later (the
      // Graphviz engine, the Arrow and Parquet readers) are imported by addresses
      // relative to the script itself, with no preload helper reading the document.
      modulePreload: false,
      // The Graphviz chunk carries its WebAssembly inside and is large by nature.
      chunkSizeWarningLimit: 1600,
      rollupOptions: {
        input: { index: resolve(repoRoot, 'resources/worker/index.html') },
      },
    },
  } as UserConfig;
}

export default defineConfig(workerConfig(loadSettings(), false, resolve(repoRoot, 'build/resources/worker')));
