// Runs the stand-ins on the settings' ports until it is stopped or its parent goes.
//   node tools/standins/main.ts --tls-dir DIR [--parent PID] [--free-ports]
// PID is the process whose end stops the stand-ins (by default the one that started us).
import { startStandins } from './standins.ts';

const args = process.argv.slice(2);
const option = (name: string) => (args.indexOf(name) >= 0 ? args[args.indexOf(name) + 1] : undefined);
const tlsDir = option('--tls-dir');
const parent = Number(option('--parent') ?? process.ppid);
if (!tlsDir || !Number.isInteger(parent) || parent <= 1) {
  console.error('usage: node tools/standins/main.ts --tls-dir DIR [--parent PID]');
  process.exit(2);
}
const parentAlive = () => {
  try { process.kill(parent, 0); return true; } catch { return false; }
};
if (!parentAlive()) process.exit(0);

const standins = await startStandins({ tlsDir, ports: args.includes('--free-ports') ? 'free' : 'settings' });
const stop = async () => { await standins.close(); process.exit(0); };
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
// Stop by ourselves when the process that started us goes away.
setInterval(() => { if (!parentAlive()) void stop(); }, 250).unref();
console.log(`standins: ready (${Object.entries(standins.services).map(([n, s]) => `${n} ${s.origin}`).join(', ')})`);
// Keep the event loop alive while the servers run.
setInterval(() => {}, 1 << 30);
