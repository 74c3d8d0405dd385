// One harness and one host page per test file.
import { afterAll, beforeAll } from 'vitest';
import { startHarness, type Driver, type Harness } from './harness.ts';

/** Starts the harness before the file's tests and closes it after them; `ready` gets both. */
export function useHarness(ready: (harness: Harness, driver: Driver) => void): void {
  let harness: Harness | undefined;
  beforeAll(async () => {
    harness = await startHarness();
    ready(harness, await harness.open());
  });
  afterAll(async () => {
    await harness?.close();
  });
}
