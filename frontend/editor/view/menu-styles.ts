// Class lists shared by the dropdown menus of the toolbar and the cells.

/** The floating panel of a dropdown menu. */
export const menuContentClass = 'min-w-27 bg-white text-sm cursor-default select-none font-medium border border-gray-300 p-1.5 shadow-md rounded-md';
