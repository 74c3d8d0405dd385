// What the benchmarks of the real program share: the generated notebooks, the bare window
// they are measured against, the program started on a notebook through its automation
// option (as the end-to-end tests start it), and what /proc tells of a process.
import { spawn } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serializeNotebook } from '../notebook/src/file-format.ts';
import { normalizeNotebook, type CellInit } from '../notebook/src/notebook.ts';
import { buildDir, Program, repoRoot } from '../tests/e2e/program.ts';
import { poll } from '../tests/webdriver.ts';

const packageVersion = /project\([^)]*VERSION ([0-9.]+)/.exec(readFileSync(join(repoRoot, 'CMakeLists.txt'), 'utf8'))![1];

/** The name of the performance mark the runtime page sets when its first output is drawn. */
export const firstOutputMark = 'first output drawn';

/**
 * A notebook of `count` cells of mixed modes that the runtime page draws by itself, every
 * one with an output; one cell in `pinnedEvery` pinned (its code editor shown).
 */
export function generatedCells(count: number, pinnedEvery = 5): CellInit[] {
  const kinds: ((i: number) => Omit<CellInit, 'id' | 'pinned'>)[] = [
    (i) => ({ mode: 'js', value: `const value${i} = ${i} * 2` }),
    (i) => ({ mode: 'md', value: `## Section ${i}\n\nSome *text* for cell ${i}, with \`code\`.` }),
    (i) => ({ mode: 'js', value: `Array.from({length: 5}, (_, k) => k + ${i}).join(', ')` }),
    (i) => ({ mode: 'html', value: `<p>Paragraph <b>${i}</b></p>` }),
    (i) => ({ mode: 'tex', value: `x_{${i}} = \\frac{1}{${i + 1}}` }),
  ];
  return Array.from({ length: count }, (_, i) => ({ id: i + 1, pinned: i % pinnedEvery === 0, ...kinds[i % kinds.length](i) }));
}

export function notebookText(count: number, pinnedEvery = 5): string {
  return serializeNotebook(normalizeNotebook({ title: `Bench ${count}`, cells: generatedCells(count, pinnedEvery) }));
}

export function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

/** The Unix time in ms at which the process started (from /proc, to the kernel's 10 ms tick). */
export function processStart(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const started = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]) / 100;
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - started) * 1000;
}

/** The process's peak resident size in kB. */
export function peakRss(pid: number): number {
  return Number(/VmHWM:\s*(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? NaN);
}

/** What one thread has used so far: CPU time in ms, and page faults. */
export interface ThreadUse {
  /** CPU time in the process's own code. */
  readonly user: number;
  /** CPU time in the kernel on the thread's behalf. */
  readonly system: number;
  /** Page faults served without reading a file. */
  readonly minorFaults: number;
}

/** What the thread of `pid` that runs its main loop (the thread of the same id) has used so far. */
export function mainThreadUse(pid: number): ThreadUse {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return { user: Number(fields[11]) * 10, system: Number(fields[12]) * 10, minorFaults: Number(fields[7]) };
}

/** CPU time in ms of the thread of `pid` that runs its main loop. */
export function mainThreadCpuTime(pid: number): number {
  const use = mainThreadUse(pid);
  return use.user + use.system;
}

/** The engine settings that the program chooses for itself on this machine (none with a GPU). */
export const programEngine: Record<string, string> | null = (() => {
  let nodes: string[] = [];
  try {
    nodes = readdirSync('/dev/dri');
  } catch {
    // no devices: no GPU
  }
  if (nodes.some((name) => name.startsWith('renderD'))) return null;
  return { WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1', WEBKIT_DISABLE_DMABUF_RENDERER: '1' };
})();

/** The web processes the program started (its descendants named so). */
export function webProcesses(pid: number): number[] {
  const comm = (p: number) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim();
    } catch {
      return '';
    }
  };
  return childrenOf(pid).flatMap((child) => [...(comm(child) === 'WebKitWebProces' ? [child] : []), ...webProcesses(child)]);
}

function listTasks(pid: number): string[] {
  try {
    return readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
}

export interface BareRun {
  /** ms from exec to load-finished, and to the page's text drawn. */
  loaded: number;
  drawn: number;
  peakRssKb: number;
  /** What the thread of its page had used by the time the text was drawn. */
  page: ThreadUse | null;
}

/** One run of bench/native's bare window, on a session bus of its own as the program has;
 *  its peak size is taken `lingerMs` after drawing. `engine` is added to its environment. */
export function runBareWindow(lingerMs: number, engine: Record<string, string> = {}): Promise<BareRun> {
  const binary = join(buildDir(), 'bench', 'bare_window');
  return new Promise((resolve, reject) => {
    const env: NodeJS.ProcessEnv = { ...process.env, ...engine, NO_AT_BRIDGE: '1' };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const child = spawn('dbus-run-session', ['--', binary, String(lingerMs)], { env, stdio: ['ignore', 'pipe', 'ignore'] });
    // Timed from the fork of the window's own process, as the program is.
    let start = 0;
    let window = 0;
    const findWindow = () => {
      const pid = childrenOf(child.pid!).find((p) => exeOf(p) === binary);
      if (pid) {
        window = pid;
        start = processStart(pid);
      } else if (child.exitCode === null) setTimeout(findWindow, 2);
    };
    child.once('spawn', findWindow);
    let out = '';
    let page: ThreadUse | null = null;
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (page || !window || !/bare-window drawn/.test(out)) return;
      const [pageProcess] = webProcesses(window);
      try {
        if (pageProcess !== undefined) page = mainThreadUse(pageProcess);
      } catch {
        // gone already: no figure for this run
      }
    });
    child.on('error', reject);
    child.on('exit', (code) => {
      const value = (name: string) => Number(new RegExp(`bare-window ${name} (\\d+)`).exec(out)?.[1]);
      if (code !== 0 || !start) return reject(new Error(`the bare window ended with ${code}: ${out}`));
      resolve({ loaded: value('loaded') - start, drawn: value('drawn') - start, peakRssKb: value('peak-rss'), page });
    });
  });
}

function childrenOf(pid: number): number[] {
  return listTasks(pid).flatMap((task) => {
    try {
      return readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number);
    } catch {
      return [];
    }
  });
}

function exeOf(pid: number): string | null {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

export interface ProgramRun {
  program: Program;
  pid: number;
  /** Unix time in ms at which the program process started. */
  started: number;
  folder: string;
  stop: () => Promise<void>;
}

/** Starts the program, signed in, on a new notebook of `count` generated cells, on its editor window. */
export async function startProgramOn(count: number, pinnedEvery = 5, env?: Record<string, string>): Promise<ProgramRun> {
  const folder = mkdtempSync(join(tmpdir(), 'qv-bench-'));
  const file = join(folder, `bench-${count}.html`);
  writeFileSync(file, notebookText(count, pinnedEvery));
  // Release notes already seen: the launch opens the notebook's window only.
  const program = await Program.start({ notebooks: [file], accountKey: true, store: { 'last-release-notes': packageVersion }, timeout: 300_000, env });
  const pid = await program.programPid();
  const started = processStart(pid);
  await program.switchToLabel(/^editor-/, 300_000);
  return {
    program, pid, started, folder,
    stop: async () => {
      await program.stop();
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** The Unix time in ms at which the runtime frame of the current window drew its first output. */
export async function firstOutputAt(program: Program, timeout = 300_000): Promise<number> {
  await program.driver.switchToFrame('iframe', timeout);
  try {
    return await poll(async () => program.driver.run<number | null>(
      `const mark = performance.getEntriesByName(arguments[0])[0]; return mark ? performance.timeOrigin + mark.startTime : null;`,
      firstOutputMark,
    ), timeout, 'the runtime page never marked its first output');
  } finally {
    await program.driver.switchToFrame(null);
  }
}

/** The short label of a ratio against its floor. */
export function ratio(value: number, floor: number): string {
  return `${(value / floor).toFixed(2)}×`;
}
