// One test runner for every TypeScript package. Three projects: "unit" (Node, or jsdom
// where a file asks for it), "browser" (files named *.browser.test.ts(x), which drive
// Debian's Chromium through playwright-core; see tests/browser.ts) and "e2e" (files named
// *.e2e.test.ts, which drive the real program under WebKitWebDriver; see tests/e2e/program.ts).
// scripts/test runs "e2e" as a step of its own after the C++ build.
import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import { settingsPlugin, windowEventsPlugin } from './scripts/lib/vite-plugins.ts';

const roots = ['notebook', 'frontend', 'resources/worker', 'tools', 'scripts', 'tests'];

export default defineConfig({
  plugins: [react(), settingsPlugin(), windowEventsPlugin()],
  test: {
    projects: [
      {
        extends: true,
        test: {
          name: 'unit',
          include: roots.map((r) => `${r}/**/*.test.{ts,tsx}`),
          exclude: ['**/node_modules/**', '**/*.browser.test.{ts,tsx}', '**/*.e2e.test.ts'],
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
      {
        extends: true,
        test: {
          name: 'e2e',
          include: ['tests/e2e/**/*.e2e.test.ts'],
          exclude: ['**/node_modules/**'],
          environment: 'node',
          // One program at a time: the stand-ins hold the fixed ports of the settings.
          fileParallelism: false,
          testTimeout: 180_000,
          hookTimeout: 300_000,
        },
      },
    ],
  },
});
