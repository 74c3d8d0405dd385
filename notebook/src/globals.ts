// Names that the runtime page's global scope provides to every cell.

const dialectNames = [
  'Array', 'ArrayBuffer', 'atob', 'AudioContext', 'Blob', 'Boolean', 'BigInt', 'btoa',
  'clearInterval', 'clearTimeout', 'console', 'crypto', 'CustomEvent', 'DataView', 'Date',
  'decodeURI', 'decodeURIComponent', 'devicePixelRatio', 'document', 'encodeURI',
  'encodeURIComponent', 'Error', 'escape', 'eval', 'fetch', 'File', 'FileList', 'FileReader',
  'Float32Array', 'Float64Array', 'Function', 'Headers', 'Image', 'ImageData', 'Infinity',
  'Int16Array', 'Int32Array', 'Int8Array', 'Intl', 'isFinite', 'isNaN', 'JSON', 'Map', 'Math',
  'NaN', 'Number', 'navigator', 'Object', 'parseFloat', 'parseInt', 'performance', 'Path2D',
  'Promise', 'Proxy', 'RangeError', 'ReferenceError', 'Reflect', 'RegExp',
  'cancelAnimationFrame', 'requestAnimationFrame', 'Set', 'setInterval', 'setTimeout', 'String',
  'Symbol', 'SyntaxError', 'TextDecoder', 'TextEncoder', 'this', 'TypeError', 'Uint16Array',
  'Uint32Array', 'Uint8Array', 'Uint8ClampedArray', 'undefined', 'unescape', 'URIError', 'URL',
  'WeakMap', 'WeakSet', 'WebSocket', 'Worker', 'window',
];

/**
 * The globals a dialect cell reads without their being references; no dialect cell or
 * import may take one of these names.
 */
export const dialectGlobals: ReadonlySet<string> = new Set(dialectNames);

/**
 * The globals a JavaScript cell reads without their being references, and may neither
 * declare at its top level nor assign to. Unlike a dialect cell, a JavaScript cell cannot
 * take "quorvalent" as an input.
 */
export const defaultGlobals: ReadonlySet<string> = new Set(
  dialectNames.flatMap((name) => (name === 'Object' ? [name, 'quorvalent'] : [name])),
);
