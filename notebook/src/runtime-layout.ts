// The geometry that the editor's column of cells and the runtime page's outputs share:
// every output must stand exactly under its cell's box, so both sides lay out the same
// centred column with the same gaps. Lengths are CSS pixels (1rem = 16px).

/** How the editor's cell column and the runtime page's outputs are placed in the frame. */
export const runtimeLayout = {
  /** The frame starts this far above the editor page's root element. */
  frameOverhang: 16,
  /** Top of the column's content box in frame coordinates (the main element's margin and padding). */
  columnTop: 32,
  /** The column's greatest width, padding included (64rem). */
  columnMaxWidth: 1024,
  /** The column's padding on every side (1rem). */
  columnPadding: 16,
  /** The vertical margin of the column and of each cell's box; adjacent margins collapse. */
  cellGap: 17,
} as const;
