// WebKitGTK, the engine the program embeds, driven through its own WebDriver service
// (WebKitWebDriver with the MiniBrowser of libwebkit2gtk): enough to load a page and
// run scripts in it. Needs a display (the test runner's Xvfb).
import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createServer } from 'node:net';

const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

/** Whether WebKitGTK can be driven here. */
export const webkitAvailable = Boolean(process.env.DISPLAY) && existsSync(miniBrowser) && existsSync('/usr/bin/WebKitWebDriver');

/** One WebKitGTK browser session. */
export class WebKitSession {
  private constructor(private readonly driver: ChildProcess, private readonly base: string, private readonly id: string) {}

  static async start(): Promise<WebKitSession> {
    const port = await freePort();
    const driver = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], { stdio: 'ignore' });
    const base = `http://127.0.0.1:${port}`;
    for (let attempt = 0; ; attempt++) {
      try {
        const session = await command(base, 'POST', '/session', {
          capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } } },
        }) as { sessionId: string };
        return new WebKitSession(driver, base, session.sessionId);
      } catch (error) {
        if (attempt >= 50) {
          driver.kill();
          throw error;
        }
        await new Promise((r) => setTimeout(r, 100));
      }
    }
  }

  navigate(url: string): Promise<unknown> {
    return command(this.base, 'POST', `/session/${this.id}/url`, { url });
  }

  /** Runs a function body in the page and answers its returned value. */
  run<T>(script: string, ...args: unknown[]): Promise<T> {
    return command(this.base, 'POST', `/session/${this.id}/execute/sync`, { script, args }) as Promise<T>;
  }

  /** Polls a script until it answers a truthy value. */
  async waitFor<T>(script: string, timeout = 15_000): Promise<T> {
    const deadline = Date.now() + timeout;
    for (;;) {
      const value = await this.run<T>(script);
      if (value) return value;
      if (Date.now() > deadline) throw new Error(`timed out waiting for: ${script}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async close(): Promise<void> {
    try {
      await command(this.base, 'DELETE', `/session/${this.id}`);
    } finally {
      this.driver.kill();
    }
  }
}

async function command(base: string, method: string, path: string, body?: unknown): Promise<unknown> {
  const response = await fetch(base + path, { method, headers: { 'Content-Type': 'application/json' }, body: body === undefined ? undefined : JSON.stringify(body) });
  const answer = (await response.json()) as { value: unknown };
  if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(answer.value)}`);
  return answer.value;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}
