// The transpiler reads its addresses from the build's settings module, which Vite serves
// to the pages and the tests; a program that imports the transpiler in plain Node (a
// benchmark, the stand-in module service) first imports this file, whose resolve hook
// serves the same module. Dynamic imports after it see the hook.
import { register } from 'node:module';
import { loadSettings, tsModule } from './settings.ts';

const settingsUrl = `data:text/javascript,${encodeURIComponent(tsModule(loadSettings(), false))}`;
const hook = `export async function resolve(specifier, context, next) {
  return specifier === 'virtual:settings' ? { url: ${JSON.stringify(settingsUrl)}, shortCircuit: true } : next(specifier, context);
}`;
register(`data:text/javascript,${encodeURIComponent(hook)}`);
