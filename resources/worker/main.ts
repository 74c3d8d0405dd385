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

const page = new RuntimePage(window.parent);
installInteraction((message) => page.post(message));
page.start();
