// One test runner for every TypeScript package. Two projects: "unit" (Node, or jsdom
// where a file asks for it) and "browser" (files named *.browser.test.ts(x), which drive
// Debian's Chromium through playwright-core; see tests/browser.ts).
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { settingsPlugin } from './scripts/lib/vite-plugins.ts';

const roots = ['notebook', 'frontend', 'resources/worker', 'tools', 'scripts', 'tests'];

export default defineConfig({
  plugins: [react(), settingsPlugin()],
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: roots.map((r) => `${r}/**/*.test.{ts,tsx}`),
          exclude: ['**/node_modules/**', '**/*.browser.test.{ts,tsx}'],
          environment: 'node',
          // CI machines may have two cores and other suites running beside: generous limits.
          testTimeout: 30_000,
        },
      },
      {
        extends: true,
        test: {
          name: 'browser',
          include: roots.map((r) => `${r}/**/*.browser.test.{ts,tsx}`),
          exclude: ['**/node_modules/**'],
          environment: 'node',
          testTimeout: 60_000,
          hookTimeout: 60_000,
          fileParallelism: false,
        },
      },
    ],
  },
});
