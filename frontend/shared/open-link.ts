// Opening an address in the user's default browser. The shell's URL opener takes over
// clicks on links that target "_blank", so the page itself never navigates.

const openable = new Set(['http:', 'https:', 'mailto:', 'tel:']);

/**
 * Opens the address in the default browser by clicking a temporary "_blank" link.
 * Addresses of any other scheme (javascript:, file:, data:, the app's own) are ignored:
 * the opener would refuse them, and such a link must not run or open inside the app.
 */
export function openLink(address: string): void {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return;
  }
  if (!openable.has(url.protocol)) return;
  const link = document.createElement('a');
  link.target = '_blank';
  link.rel = 'noreferrer noopener';
  link.href = address;
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
  }
}
