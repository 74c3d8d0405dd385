// The notebook format and the cell transpiler: what the editor and the runtime page import.
