// The parts of the notebook page that come once the cells are to be drawn, as one module
// that the layout loads then: the cell column (the cells, their code editors and menus) and
// the toolbar (its menus, and the notebook keys, which act on the cells).
export { CellColumn } from './cell-column.tsx';
export { NotebookToolbar } from './notebook-toolbar.tsx';
