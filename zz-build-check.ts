import { build } from 'vite';
import { pagesConfig } from '/work/main/vite.config.ts';
import { loadSettings } from '/work/main/scripts/lib/settings.ts';
const config = pagesConfig(loadSettings(), false, '/tmp/issue15-build');
(config.build as any).rollupOptions.input = { harness: '/work/main/frontend/editor/test-pages/cell-editor.html' };
await build({ ...config, logLevel: 'warn' });
