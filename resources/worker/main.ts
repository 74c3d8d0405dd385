// Runtime page entry: evaluates the notebook's cells inside the sandboxed frame and
// draws their outputs under the editor's cells.
import './styles.css';
import { settings } from 'virtual:settings';
import { RuntimePage } from './page.ts';
import { installInteraction } from './interaction.ts';

// Outside release builds the steps to the first output are performance marks, read from
// outside through the automation session to time a start.
if (!settings.releaseBuild) {
  performance.mark('runtime script run');
  const seen = new Set<unknown>();
  window.addEventListener('message', (event: MessageEvent<{ type?: unknown } | null>) => {
    const type = event.data?.type;
    if ((type === 'init' || type === 'update') && !seen.has(type)) {
      seen.add(type);
      performance.mark(`runtime ${type} received`);
    }
  });
}

// The faces of most outputs load while the page starts, before the first outputs are laid
// out: a face still loading would have them laid out in the fallback families first, each
// family looked up among the system's fonts at that layout, then again once it arrives.
// (Text, bold text such as headings and table heads, and code and inspected values.)
for (const face of ['400 14px Inter', '700 14px Inter', '400 13px "Spline Sans Mono"']) document.fonts.load(face).catch(() => {});

const page = new RuntimePage(window.parent);
installInteraction((message) => page.post(message));
page.start();
