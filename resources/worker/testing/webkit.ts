// WebKitGTK, the engine the program embeds, driven through its own WebDriver service
// (WebKitWebDriver with the MiniBrowser of libwebkit2gtk): enough to load a page and
// run scripts in it. Needs a display (the test runner's Xvfb).
import { existsSync } from 'node:fs';
import { WebDriverSession, webDriverBinary } from '../../../tests/webdriver.ts';

const miniBrowser = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

/** Whether WebKitGTK can be driven here. */
export const webkitAvailable = Boolean(process.env.DISPLAY) && existsSync(miniBrowser) && existsSync(webDriverBinary);

/** One WebKitGTK browser session on the MiniBrowser. */
export class WebKitSession extends WebDriverSession {
  /** `engine`: environment variables of the engine's own (its painting), beside this process's. */
  static async start(engine: Record<string, string> = {}): Promise<WebKitSession> {
    return (await WebKitSession.open({ binary: miniBrowser, args: ['--automation'], timeout: 20_000, env: { ...process.env, ...engine } })) as WebKitSession;
  }
}
