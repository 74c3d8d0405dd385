// The runtime page asks the editor to open addresses in the user's browser ("open").
// Code in any cell can send that message, so a notebook could launch the browser again
// and again: a few openings in a short time go at once, any more are asked about, one
// question at a time, and after a refusal the notebook's requests are dropped for a while.

/** How many addresses open without asking within `openPeriodMs`. */
export const freeOpens = 3;
export const openPeriodMs = 10_000;
/** How long requests are dropped after the user refused one. */
export const refusedQuietMs = 30_000;

/** The question before one more address opens. */
export function openQuestion(address: string): string {
  return `This notebook keeps asking to open addresses in your browser. Open ${address}?`;
}

/** Opens addresses through `open`, asking through `ask` once the free ones are spent. */
export class OpenLimiter {
  private recent: number[] = [];
  private asking = false;
  private quietUntil = -Infinity;

  constructor(
    private readonly open: (address: string) => void,
    private readonly ask: (question: string) => Promise<boolean>,
    private readonly now: () => number = () => performance.now(),
  ) {}

  /** One "open" message of the runtime page. */
  request(address: string): void {
    const now = this.now();
    if (now < this.quietUntil || this.asking) return;
    this.recent = this.recent.filter((time) => now - time < openPeriodMs);
    if (this.recent.length < freeOpens) {
      this.recent.push(now);
      this.open(address);
      return;
    }
    this.asking = true;
    this.ask(openQuestion(address))
      .then(
        (yes) => {
          if (yes) this.open(address);
          else this.quietUntil = this.now() + refusedQuietMs;
        },
        (error: unknown) => console.error('open not asked:', error),
      )
      .finally(() => {
        this.asking = false;
      });
  }
}
