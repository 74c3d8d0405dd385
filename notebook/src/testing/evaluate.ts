// Test helper: builds a transpiled body into a function the way the runtime page does (an
// indirect eval of "(body\n)"), in this engine's global scope with Node's own module
// loader, so the generated imports load for real. `document` stands in for the page's.
import vm from 'node:vm';

export type BodyFunction = (...inputs: any[]) => any;

export function evaluateBody(body: string, document?: { baseURI: string }): BodyFunction {
  const script = new vm.Script(`(function (document) { return (${body}\n); })`, {
    importModuleDynamically: vm.constants.USE_MAIN_CONTEXT_DEFAULT_LOADER,
  });
  return (script.runInThisContext() as (document: unknown) => BodyFunction)(document);
}
