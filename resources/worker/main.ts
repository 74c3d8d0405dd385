// Runtime page entry: evaluates the notebook's cells inside the sandboxed frame and
// draws their outputs under the editor's cells.
import './styles.css';
import { RuntimePage } from './page.ts';
import { installInteraction } from './interaction.ts';

const page = new RuntimePage(window.parent);
installInteraction((message) => page.post(message));
page.start();
