// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useWindowFocus } from './window-focus.ts';
import { render } from './testing/render.tsx';

function Probe({ renders }: { renders: boolean[] }) {
  const focused = useWindowFocus();
  renders.push(focused);
  return <span>{String(focused)}</span>;
}

describe('useWindowFocus', () => {
  afterEach(() => vi.restoreAllMocks());

  it('follows focus and blur of the window and stops listening on unmount', async () => {
    let focused = false;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    const renders: boolean[] = [];
    const { container, unmount } = await render(<Probe renders={renders} />);
    expect(container.textContent).toBe('false');

    focused = true;
    await act(async () => window.dispatchEvent(new Event('focus')));
    expect(container.textContent).toBe('true');

    focused = false;
    await act(async () => window.dispatchEvent(new Event('blur')));
    expect(container.textContent).toBe('false');

    const removed = vi.spyOn(window, 'removeEventListener');
    await unmount();
    expect(removed.mock.calls.map(([type]) => type).sort()).toEqual(['blur', 'focus']);
    const count = renders.length;
    focused = true;
    window.dispatchEvent(new Event('focus'));
    expect(renders.length).toBe(count);
  });

});
