// The page build: the editor page (app.html) and the sign-in page (signin.html) from
// frontend/ into dist/, hashed scripts, the style sheet and the fonts under dist/assets/.
import { defineConfig, type UserConfig } from 'vite';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { resolve } from 'node:path';
import { settingsPlugin, windowEventsPlugin, withoutCompilerPlugin } from './scripts/lib/vite-plugins.ts';
import { loadSettings, repoRoot, type Settings } from './scripts/lib/settings.ts';

export function pagesConfig(settings: Settings, release: boolean, outDir = resolve(repoRoot, 'build/dist')): UserConfig {
  return {
    configFile: false,
    root: resolve(repoRoot, 'frontend'),
    base: '/',
    plugins: [react(), tailwindcss(), settingsPlugin(settings, release), windowEventsPlugin()],
    // The transpile worker is a module of its own chunks, with the pages' settings and
    // without the TypeScript compiler, whose cells it leaves to the page.
    worker: { format: 'es', plugins: () => [settingsPlugin(settings, release), withoutCompilerPlugin()] },
    server: { port: 1420, strictPort: true },
    build: {
      outDir,
      emptyOutDir: true,
      assetsDir: 'assets',
      // Fonts and small files stay separate files: every file is one entry of the asset table.
      assetsInlineLimit: 0,
      rollupOptions: {
        input: {
          app: resolve(repoRoot, 'frontend/app.html'),
          signin: resolve(repoRoot, 'frontend/signin.html'),
        },
      },
    },
  } as UserConfig;
}

export default defineConfig(pagesConfig(loadSettings(), false));
