import { describe, expect, it } from 'vitest';
import { freeOpens, openPeriodMs, openQuestion, OpenLimiter, refusedQuietMs } from './open-limiter.ts';

function limiter(answers: boolean[]) {
  let now = 0;
  const opened: string[] = [];
  const questions: string[] = [];
  const pending: ((yes: boolean) => void)[] = [];
  const opener = new OpenLimiter(
    (address) => opened.push(address),
    (question) => {
      questions.push(question);
      return new Promise<boolean>((resolve) => pending.push(resolve));
    },
    () => now,
  );
  const answer = async () => {
    pending.shift()!(answers.shift()!);
    await new Promise((r) => setTimeout(r, 0));
  };
  return { opener, opened, questions, answer, later: (ms: number) => (now += ms) };
}

describe('OpenLimiter', () => {
  it('a flood of thirty opens a few addresses and asks one question for the rest', async () => {
    const t = limiter([false]);
    for (let i = 0; i < 30; i++) t.opener.request(`https://example.test/${i}`);
    expect(t.opened).toEqual(['https://example.test/0', 'https://example.test/1', 'https://example.test/2']);
    expect(t.questions).toEqual([openQuestion('https://example.test/3')]);
    await t.answer();
    // Refused: the notebook is quiet for a while, then gets its free openings back.
    t.later(refusedQuietMs - 1);
    t.opener.request('https://example.test/quiet');
    expect([t.opened.length, t.questions.length]).toEqual([freeOpens, 1]);
    t.later(1);
    t.opener.request('https://example.test/again');
    expect(t.opened.at(-1)).toBe('https://example.test/again');
  });

  it('a yes opens the address asked about; links clicked now and then never ask', async () => {
    const t = limiter([true]);
    for (let i = 0; i < 4; i++) t.opener.request(`https://example.test/${i}`);
    await t.answer();
    expect(t.opened).toEqual(['https://example.test/0', 'https://example.test/1', 'https://example.test/2', 'https://example.test/3']);
    t.later(openPeriodMs);
    for (let i = 0; i < 10; i++) {
      t.later(openPeriodMs / freeOpens + 1);
      t.opener.request(`https://example.test/click-${i}`);
    }
    expect([t.opened.length, t.questions.length]).toEqual([14, 1]);
  });
});
