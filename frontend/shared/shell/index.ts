// The page-side interface of the shell, shared by both pages.
export * from './bridge.ts';
export * from './app.ts';
export * from './store.ts';
export * from './http.ts';
export * from './window.ts';
export * from './events.ts';
export * from './dialog.ts';
export * from './fs.ts';
