// The class lists of the square icon buttons of the toolbar, the cell view and the assistant.
import { twMerge } from 'tailwind-merge';

/** A square 32-pixel button that centres its icon and fades while disabled. */
export const iconButtonBaseClass = 'w-8 h-8 rounded flex items-center justify-center disabled:opacity-30';

/** `iconButtonBaseClass` with the grey hover and press backgrounds of an enabled button. */
export const iconButtonClass = twMerge(iconButtonBaseClass, 'enabled:hover:bg-gray-100 enabled:active:bg-gray-300');
