// The runtime page's build: resources/worker/ into the build tree's resources/worker/.
import { defineConfig, type UserConfig } from 'vite';
import { resolve } from 'node:path';
import { settingsPlugin } from '../../scripts/lib/vite-plugins.ts';
import { loadSettings, repoRoot, type Settings } from '../../scripts/lib/settings.ts';

export function workerConfig(settings: Settings, release: boolean, outDir: string): UserConfig {
  return {
    configFile: false,
    root: resolve(repoRoot, 'resources/worker'),
    base: './',
    plugins: [settingsPlugin(settings, release)],
    build: {
      outDir,
      emptyOutDir: true,
      assetsDir: 'assets',
      rollupOptions: { input: { index: resolve(repoRoot, 'resources/worker/index.html') } },
    },
  } as UserConfig;
}

export default defineConfig(workerConfig(loadSettings(), false, resolve(repoRoot, 'build/resources/worker')));
