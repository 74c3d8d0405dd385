// A window whose notebook code stopped answering can stop it: the native side then opens
// the page again with the query "stopped". Such a page runs no cell at open.

/** The query the native side gives a page it opened again after stopping its code. */
const stoppedQuery = 'stopped';

/** Whether the page was opened again after its code was stopped. */
export function openedAfterStop(search: string = window.location.search): boolean {
  return new URLSearchParams(search).has(stoppedQuery);
}
