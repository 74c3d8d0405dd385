// Runtime page entry: evaluates the notebook's cells inside the sandboxed frame.
// Until the runtime itself lands it only announces that it loaded.
window.parent.postMessage({ type: 'hello' }, '*');
