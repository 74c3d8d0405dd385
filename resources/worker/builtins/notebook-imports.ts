// The names that notebook imports compile to. Imported notebooks come from the
// maker's notebook-module service, which this page cannot reach, so every notebook
// import fails with one clear message.

const unsupported = () => new SyntaxError('notebook imports are not supported here');

/** The cell builtin `__qvjs_runtime`. */
export const __qvjs_runtime = {
  module(): never {
    throw unsupported();
  },
};

/** The cell builtin `__qvjs_observer`. */
export function __qvjs_observer(): never {
  throw unsupported();
}
