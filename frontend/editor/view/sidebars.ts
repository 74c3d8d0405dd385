// The room the page keeps free at its edges: the assistant panel's at the right while it is
// open. Given as custom properties, which the column, the toolbar and the runtime frame read.
import type { CSSProperties } from 'react';

/** The width the assistant panel takes while it is open. */
export const assistantPanelWidth = 'calc(var(--spacing) * 96)';

/** The sidebars' custom properties while the assistant panel is open or not. */
export function sidebarVariables(assistantOpen: boolean): CSSProperties & Record<'--sidebar-left' | '--sidebar-right', string> {
  return { '--sidebar-left': '0', '--sidebar-right': assistantOpen ? assistantPanelWidth : '0' };
}
