// The web half of the one build: the two pages into the dist folder and the runtime
// page into the resource tree. CMake runs it with the resolved settings of the build.
//   node scripts/lib/build-web.ts --settings FILE --release ON|OFF --dist DIR --worker DIR
import { build } from 'vite';
import { resolve } from 'node:path';
import { pagesConfig } from '../../vite.config.ts';
import { workerConfig } from '../../resources/worker/vite.config.ts';
import { loadSettings, repoRoot } from './settings.ts';

const args = new Map<string, string>();
for (let i = 2; i < process.argv.length; i += 2) args.set(process.argv[i], process.argv[i + 1] ?? '');
const release = /^(on|1|true|yes)$/i.test(args.get('--release') ?? 'OFF');
const settings = loadSettings(args.get('--settings') ?? undefined, release);
const dist = resolve(args.get('--dist') ?? resolve(repoRoot, 'build/dist'));
const worker = resolve(args.get('--worker') ?? resolve(repoRoot, 'build/resources/worker'));

await build({ ...pagesConfig(settings, release, dist), logLevel: 'warn' });
await build({ ...workerConfig(settings, release, worker), logLevel: 'warn' });
