// The transpiler reads its addresses from the build's settings module, which Vite serves
// to the pages and the tests; a benchmark that imports the transpiler in plain Node first
// registers this resolve hook, which serves the same module.
import { register } from 'node:module';
import { loadSettings, tsModule } from '../scripts/lib/settings.ts';

const settingsUrl = `data:text/javascript,${encodeURIComponent(tsModule(loadSettings(), false))}`;
const hook = `export async function resolve(specifier, context, next) {
  return specifier === 'virtual:settings' ? { url: ${JSON.stringify(settingsUrl)}, shortCircuit: true } : next(specifier, context);
}`;
register(`data:text/javascript,${encodeURIComponent(hook)}`);
