// DuckDB's columns as the result file holds them: their type names and their
// values as JSON text.
#pragma once
#include <duckdb.h>

#include <string>
#include <vector>

namespace query {

// What writing a column's values needs to know of its type, read once per column.
struct Shape {
  duckdb_type type = DUCKDB_TYPE_INVALID;
  std::string name;              // DuckDB's name of the type, e.g. "DECIMAL(18,3)", "INTEGER[]"
  duckdb_type storage = DUCKDB_TYPE_INVALID;  // how a DECIMAL or ENUM value is stored
  unsigned scale = 0;            // DECIMAL
  idx_t size = 0;                // ARRAY
  std::vector<std::string> labels;  // ENUM values, or STRUCT and UNION member names, as JSON strings
  std::vector<Shape> children;   // LIST and ARRAY: the element; MAP: key, value; STRUCT, UNION: members
};

// Reads the shape of a type (which stays the caller's).
Shape shape_of(duckdb_logical_type type);

// Appends the JSON text of the value at `row` of a flat vector of that shape.
void append_value(std::string& out, const Shape& shape, duckdb_vector vector, idx_t row);

// Appends `text` as a JSON string.
void append_string(std::string& out, const char* text, std::size_t length);

}  // namespace query
