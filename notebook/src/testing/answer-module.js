// A local module for the transpiler's browser test to import.
export const answer = 42;
export default 'the default';
