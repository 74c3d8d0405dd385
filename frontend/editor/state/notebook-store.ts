// The notebook store of an editor page. Its context (notebook-context.ts) gives page
// components the host, the open code editors and the runtime page.
import { useReducer } from 'react';
import type { NotebookDispatch } from './notebook-action.ts';
import { pageNotebookReducer } from './notebook-actions.ts';
import type { EditorNotebook, EditorNotebookInit } from './notebook-state.ts';
import { createNotebookContext, getNotebookContext, shareNotebookContext } from './notebook-context.ts';
import { createPageNotebook, type StoreStart } from './store-start.ts';

/**
 * Holds the page's notebook, built once from `initial`, or taken over from `start` (its
 * state with the actions dispatched to it so far, and its context); `dispatch` queues
 * actions. The dispatch function's context is made on the first call, from the members
 * of `implementation`, and stays the same for the store's life.
 */
export function useNotebook<Host extends object>(initial: EditorNotebookInit, implementation: Host, start?: StoreStart<Host>): [EditorNotebook, NotebookDispatch] {
  const [state, dispatch] = useReducer(pageNotebookReducer, initial, (first) => (start ? start.pending().reduce(pageNotebookReducer, start.notebook) : createPageNotebook(first)));
  // Once per store: its dispatch function keeps its context for its life.
  if (getNotebookContext(dispatch)) return [state, dispatch];
  if (start) {
    shareNotebookContext(dispatch, start.context);
    start.handTo(dispatch);
  } else createNotebookContext(dispatch, implementation);
  return [state, dispatch];
}
