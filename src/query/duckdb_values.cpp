/*
 * Turns DuckDB column types and the cells of flat vectors into text: a type name in SQL form and a
 * JSON value per cell. shape_of walks a logical type once and keeps what the cells need (storage
 * width, scale, labels, child shapes) in a Shape that no longer depends on the DuckDB type.
 * append_value then takes that Shape with a vector and a row, deals with NULL first, and picks a
 * helper by type. Nested types call both functions again on their children, so a Shape tree must
 * match the vector tree it is used with. The helpers append to the caller's string, and numbers
 * that a double could not hold exactly are written as quoted text.
 */
#include "duckdb_values.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "database.h"

namespace query {
namespace {

// __extension__ stops GCC and Clang from warning about the non-standard 128-bit type in pedantic
// builds.
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// DuckDB hands out text it allocated; this gives it back.
struct Text {
  char* text;
  // The text is freed at the end of the scope, so anything needed later has to be copied into a
  // std::string first. Do not copy a Text: both copies would free the same pointer.
  ~Text() { duckdb_free(text); }
};

// Owns a type handle obtained from DuckDB and destroys it at the end of the scope. As with Text, a
// copy would release the handle twice. The type passed into shape_of is not wrapped in this,
// because it belongs to the caller.
struct LogicalType {
  duckdb_logical_type type;
  ~LogicalType() { duckdb_destroy_logical_type(&type); }
};

// Covers types whose name has no parts to fill in. DECIMAL, ENUM and the nested types have no case
// here because shape_of builds their names from their parameters and children.
const char* plain_name(duckdb_type type) {
  switch (type) {
    case DUCKDB_TYPE_BOOLEAN: return "BOOLEAN";
    case DUCKDB_TYPE_TINYINT: return "TINYINT";
    case DUCKDB_TYPE_SMALLINT: return "SMALLINT";
    case DUCKDB_TYPE_INTEGER: return "INTEGER";
    case DUCKDB_TYPE_BIGINT: return "BIGINT";
    case DUCKDB_TYPE_UTINYINT: return "UTINYINT";
    case DUCKDB_TYPE_USMALLINT: return "USMALLINT";
    case DUCKDB_TYPE_UINTEGER: return "UINTEGER";
    case DUCKDB_TYPE_UBIGINT: return "UBIGINT";
    case DUCKDB_TYPE_HUGEINT: return "HUGEINT";
    case DUCKDB_TYPE_UHUGEINT: return "UHUGEINT";
    case DUCKDB_TYPE_FLOAT: return "FLOAT";
    case DUCKDB_TYPE_DOUBLE: return "DOUBLE";
    case DUCKDB_TYPE_VARCHAR: return "VARCHAR";
    case DUCKDB_TYPE_BLOB: return "BLOB";
    case DUCKDB_TYPE_DATE: return "DATE";
    case DUCKDB_TYPE_TIME: return "TIME";
    case DUCKDB_TYPE_TIME_NS: return "TIME_NS";
    case DUCKDB_TYPE_TIME_TZ: return "TIME WITH TIME ZONE";
    case DUCKDB_TYPE_TIMESTAMP: return "TIMESTAMP";
    case DUCKDB_TYPE_TIMESTAMP_S: return "TIMESTAMP_S";
    case DUCKDB_TYPE_TIMESTAMP_MS: return "TIMESTAMP_MS";
    case DUCKDB_TYPE_TIMESTAMP_NS: return "TIMESTAMP_NS";
    case DUCKDB_TYPE_TIMESTAMP_TZ: return "TIMESTAMP WITH TIME ZONE";
    case DUCKDB_TYPE_INTERVAL: return "INTERVAL";
    case DUCKDB_TYPE_UUID: return "UUID";
    case DUCKDB_TYPE_BIT: return "BIT";
    case DUCKDB_TYPE_BIGNUM: return "BIGNUM";
    case DUCKDB_TYPE_SQLNULL: return "NULL";
    default: return "UNKNOWN";
  }
}

// A member name as DuckDB writes it in a type: bare when it is a plain lower-case word.
std::string member_name(const char* name) {
  // An empty name or one that starts with a digit is quoted too: 2x becomes "2x" and an empty name
  // becomes a bare pair of quotes.
  bool plain = *name && !(*name >= '0' && *name <= '9');
  for (const char* c = name; *c && plain; ++c) plain = (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == '_';
  if (plain) return name;
  std::string quoted = "\"";
  // A quote inside the name is doubled, as SQL identifiers require, so a"b becomes "a""b".
  for (const char* c = name; *c; ++c) quoted += *c == '"' ? std::string("\"\"") : std::string(1, *c);
  return quoted + "\"";
}

// Measures the text by its terminating zero, so it suits the C strings DuckDB gives for labels.
// Cell text carries its own length and goes straight to append_string.
std::string json_string(const char* text) {
  std::string out;
  append_string(out, text, std::strlen(text));
  return out;
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars has room and its
  // error code is not looked at. Wider types must go through digits_of.
  char buffer[24];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// Collects digits from the lowest up and reverses them at the end. The loop tests after its body
// so that zero gives "0" and not an empty string.
std::string digits_of(UInt128 value) {
  std::string digits;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    value /= 10;
  } while (value != 0);
  return std::string(digits.rbegin(), digits.rend());
}

// Integers beyond the doubles' exact range go as their decimal digits, which a
// JavaScript number would silently round.
void append_wide(std::string& out, Int128 value) {
  // The choice is made per value, not per column, so one BIGINT column can hold both JSON numbers
  // and quoted strings, and readers must accept both.
  if (value >= -kLargestSafeInteger && value <= kLargestSafeInteger) return append_integer(out, static_cast<std::int64_t>(value));
  // Negating the smallest 128-bit value directly would overflow. Adding 1 first makes it -(2^127 -
  // 1), which negates to 2^127 - 1, and the last 1 is added back in unsigned arithmetic to give
  // 2^127.
  std::string text = value < 0 ? "-" + digits_of(static_cast<UInt128>(-(value + 1)) + 1) : digits_of(static_cast<UInt128>(value));
  out += '"' + text + '"';
}

void append_unsigned_wide(std::string& out, UInt128 value) {
  if (value <= static_cast<UInt128>(kLargestSafeInteger)) return append_integer(out, static_cast<std::uint64_t>(value));
  out += '"' + digits_of(value) + '"';
}

void append_double(std::string& out, double value) {
  // JSON has no way to write NaN or the infinities, so they come out the same as a NULL cell.
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[32];
  // Without a precision argument to_chars writes the shortest text that reads back as the same
  // double. That is at most 24 characters, which fits the buffer.
  auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, end);
}

// The upper half carries the sign and the lower half is unsigned, so the OR does not smear sign
// bits over the top. For example upper -1 with all lower bits set gives -1.
Int128 hugeint(const duckdb_hugeint& value) {
  return (static_cast<Int128>(value.upper) << 64) | static_cast<Int128>(value.lower);
}

// A DECIMAL goes as a JSON number when a double keeps all its digits (15 of them),
// otherwise as its exact text.
void append_decimal(std::string& out, Int128 value, unsigned scale) {
  bool negative = value < 0;
  std::string digits = negative ? digits_of(static_cast<UInt128>(-(value + 1)) + 1) : digits_of(static_cast<UInt128>(value));
  // Pads with zeros until one digit stands before the point. Value 5 at scale 3 becomes "0005"
  // here and "0.005" once the point is in.
  if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
  // Counted before the point and the sign go in, so only digits are counted. Leading zeros do not
  // count but trailing ones do: 1.50 has three.
  std::size_t significant = digits.size() - digits.find_first_not_of('0');
  // Zero has no non-zero digit, which makes the subtraction above meaningless, so its count is set
  // to 0 and it is written as a number.
  if (digits.find_first_not_of('0') == std::string::npos) significant = 0;
  if (scale > 0) digits.insert(digits.size() - scale, 1, '.');
  if (negative) digits.insert(0, 1, '-');
  // The limit is on digits, wherever the point is: 12345678901.2345 has 15 and stays a number,
  // while 123456789012.3456 has 16 and is quoted.
  if (significant <= 15)
    out += digits;
  else
    out += '"' + digits + '"';
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civil(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Moves day 0 to 1 March of year 0. With years starting in March the leap day is the last day of
  // a year, so it does not shift the months before it. Day 0 of the input ends up as era 4, year
  // 369 of the era, day 306, which is 1 January 1970.
  days += 719468;
  // An era is 400 years, or 146097 days. The division is made to round down for negative days, so
  // day_of_era stays within 0 to 146096: shifted day -1 gives era -1 and day 146096.
  std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  auto day_of_era = static_cast<unsigned>(days - era * 146097);
  // Takes out the leap days passed so far so that dividing by 365 gives the year. The last term
  // matters only on day 146096, which would otherwise come out as year 400 instead of 399.
  unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Five months from March on have 153 days in their 31, 30, 31, 30, 31 pattern, so this line
  // finds the month, counted from 0 for March, without a table. Day 306 gives (1530 + 2) / 153 =
  // 10, which is January.
  unsigned shifted = (5 * day_of_year + 2) / 153;
  day = day_of_year - (153 * shifted + 2) / 5 + 1;
  month = shifted < 10 ? shifted + 3 : shifted - 9;
  // January and February belong to the March-based year before, so they need one added.
  year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

// Expects a value that is not negative, since the zeros would otherwise land before the minus
// sign. Callers write the sign themselves. A value wider than the width is written whole.
void append_padded(std::string& out, std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(static_cast<std::size_t>(width) - digits.size(), '0');
  out += digits;
}

// ISO 8601 date text; years outside 0–9999 take the expanded six-digit form with a sign.
void append_date_text(std::string& out, std::int64_t days) {
  std::int64_t year;
  unsigned month, day;
  civil(days, year, month, day);
  // Year 44 is written 0044, year 10000 as +010000 and year -44 as -000044.
  if (year >= 0 && year <= 9999) {
    append_padded(out, year, 4);
  } else {
    out += year < 0 ? '-' : '+';
    append_padded(out, year < 0 ? -year : year, 6);
  }
  out += '-';
  append_padded(out, month, 2);
  out += '-';
  append_padded(out, day, 2);
}

// A time of day in units of 10^-digits seconds, with its fraction when it has one
// (milliseconds, microseconds or nanoseconds, whichever is shortest and exact).
void append_time_text(std::string& out, std::int64_t ticks, int digits) {
  std::int64_t per_second = 1;
  for (int i = 0; i < digits; ++i) per_second *= 10;
  std::int64_t seconds = ticks / per_second, fraction = ticks % per_second;
  // Hours are not wrapped at 24, so a tick count of one full day prints as 24:00:00.
  append_padded(out, seconds / 3600, 2);
  out += ':';
  append_padded(out, seconds / 60 % 60, 2);
  out += ':';
  append_padded(out, seconds % 60, 2);
  if (fraction == 0) return;
  int shown = digits;
  // Drops three digits at a time while they are zero, but keeps at least three. With 6 digits,
  // 500000 becomes .500 and 1500 stays .001500.
  while (shown > 3 && fraction % 1000 == 0) {
    fraction /= 1000;
    shown -= 3;
  }
  out += '.';
  append_padded(out, fraction, shown);
}

// A timestamp in units of 10^-digits seconds since the epoch.
void append_timestamp(std::string& out, std::int64_t ticks, int digits, bool utc) {
  // DuckDB keeps infinite timestamps as these two extreme values. They must be caught before the
  // division, or they would be printed as ordinary dates.
  if (ticks == INT64_MAX || ticks == -INT64_MAX) {
    out += ticks > 0 ? "\"infinity\"" : "\"-infinity\"";
    return;
  }
  std::int64_t per_day = 86400;
  for (int i = 0; i < digits; ++i) per_day *= 10;
  std::int64_t days = ticks / per_day, rest = ticks % per_day;
  // Division rounds towards zero, so times before 1970 leave a negative rest. Borrowing a day
  // repairs it: -1 microsecond becomes day -1 with 86399999999 left, or
  // 1969-12-31T23:59:59.999999.
  if (rest < 0) {
    rest += per_day;
    days -= 1;
  }
  out += '"';
  append_date_text(out, days);
  out += 'T';
  append_time_text(out, rest, digits);
  if (utc) out += 'Z';
  out += '"';
}

// ISO 8601 duration: P1Y2M3DT4H5M6.5S.
void append_interval(std::string& out, const duckdb_interval& interval) {
  out += "\"P";
  // Quotient and remainder both keep the sign of the months, so -14 months is written as -1Y-2M.
  if (interval.months / 12) {
    append_integer(out, interval.months / 12);
    out += 'Y';
  }
  if (interval.months % 12) {
    append_integer(out, interval.months % 12);
    out += 'M';
  }
  if (interval.days) {
    append_integer(out, interval.days);
    out += 'D';
  }
  std::int64_t micros = interval.micros;
  // The time part is also written when the whole interval is zero, because a lone P is not a valid
  // duration. That case gives PT0S.
  if (micros != 0 || (interval.months == 0 && interval.days == 0)) {
    out += 'T';
    bool negative = micros < 0;
    // Negating in unsigned arithmetic also works for the smallest 64-bit value, which has no
    // positive counterpart as a signed number.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
    std::uint64_t hours = magnitude / 3600000000ULL, minutes = magnitude / 60000000ULL % 60;
    std::uint64_t seconds = magnitude / 1000000ULL % 60, fraction = magnitude % 1000000ULL;
    const char* sign = negative ? "-" : "";
    // Each part carries its own sign, so -1500000 microseconds is written PT-1.5S.
    if (hours) out += sign + std::to_string(hours) + 'H';
    if (minutes) out += sign + std::to_string(minutes) + 'M';
    if (seconds || fraction || (!hours && !minutes)) {
      out += sign + std::to_string(seconds);
      if (fraction) {
        std::string digits = std::to_string(fraction);
        // Leading zeros are restored before trailing ones are cut: 50 microseconds becomes 000050
        // and then 00005. The fraction is not zero here, so a digit is left to stop the cut.
        digits.insert(0, 6 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        out += '.' + digits;
      }
      out += 'S';
    }
  }
  out += '"';
}

void append_uuid(std::string& out, const duckdb_hugeint& value) {
  // DuckDB stores a UUID with its top bit flipped, so that they sort as text.
  std::uint64_t halves[2] = {static_cast<std::uint64_t>(value.upper) ^ (1ULL << 63), value.lower};
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
    std::uint64_t half = halves[i / 16];
    // Takes the hex digits from the top of each half down: the shift runs from 60 to 0 over 16
    // digits, then starts again in the second half.
    out += kHex[(half >> (60 - 4 * (i % 16))) & 0xF];
  }
  out += '"';
}

void append_bits(std::string& out, const char* data, std::size_t length) {
  // The first byte counts the padding bits at the start of the second.
  out += '"';
  if (length > 0) {
    unsigned padding = static_cast<unsigned char>(data[0]);
    for (std::size_t i = 1; i < length; ++i)
      for (int bit = 7; bit >= 0; --bit) {
        // Bits are read from the highest down, so the padding comes first and is skipped in the
        // first data byte alone. The bytes 3 and 0xF5 (11110101) give "10101".
        if (i == 1 && static_cast<unsigned>(7 - bit) < padding) continue;
        out += (static_cast<unsigned char>(data[i]) >> bit) & 1 ? '1' : '0';
      }
  }
  out += '"';
}

// Reads an ENUM cell with the width recorded in Shape::storage. A wrong width would read the bytes
// of other rows.
std::uint64_t stored_index(duckdb_type storage, const void* data, idx_t row) {
  switch (storage) {
    case DUCKDB_TYPE_UTINYINT: return static_cast<const std::uint8_t*>(data)[row];
    case DUCKDB_TYPE_USMALLINT: return static_cast<const std::uint16_t*>(data)[row];
    default: return static_cast<const std::uint32_t*>(data)[row];
  }
}

// The unscaled integer of a DECIMAL, stored in the width that shape_of recorded. append_decimal
// puts the point in.
Int128 stored_decimal(duckdb_type storage, const void* data, idx_t row) {
  switch (storage) {
    case DUCKDB_TYPE_SMALLINT: return static_cast<const std::int16_t*>(data)[row];
    case DUCKDB_TYPE_INTEGER: return static_cast<const std::int32_t*>(data)[row];
    case DUCKDB_TYPE_BIGINT: return static_cast<const std::int64_t*>(data)[row];
    default: return hugeint(static_cast<const duckdb_hugeint*>(data)[row]);
  }
}

}  // namespace

void append_string(std::string& out, const char* text, std::size_t length) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < length; ++i) {
    // The unsigned type matters: as signed chars, the bytes of non-ASCII UTF-8 would be negative
    // and be taken for control characters. This way they are copied unchanged.
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

Shape shape_of(duckdb_logical_type type) {
  Shape shape;
  shape.type = duckdb_get_type_id(type);
  switch (shape.type) {
    case DUCKDB_TYPE_DECIMAL:
      shape.scale = duckdb_decimal_scale(type);
      shape.storage = duckdb_decimal_internal_type(type);
      shape.name = "DECIMAL(" + std::to_string(duckdb_decimal_width(type)) + "," + std::to_string(shape.scale) + ")";
      break;
    case DUCKDB_TYPE_ENUM: {
      shape.storage = duckdb_enum_internal_type(type);
      shape.name = "ENUM(";
      for (idx_t i = 0, n = duckdb_enum_dictionary_size(type); i < n; ++i) {
        Text label{duckdb_enum_dictionary_value(type, i)};
        // Labels are turned into JSON once here, so append_value can add them to each row without
        // escaping again.
        shape.labels.push_back(json_string(label.text));
        std::string quoted = label.text;
        // Doubles each single quote as SQL literals need. The step of 2 passes both the inserted
        // quote and the original, or the loop would find the same one forever.
        for (std::size_t at = 0; (at = quoted.find('\'', at)) != std::string::npos; at += 2) quoted.insert(at, 1, '\'');
        shape.name += (i ? ", '" : "'") + quoted + "'";
      }
      shape.name += ")";
      break;
    }
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_ARRAY: {
      bool array = shape.type == DUCKDB_TYPE_ARRAY;
      LogicalType child{array ? duckdb_array_type_child_type(type) : duckdb_list_type_child_type(type)};
      // The child shape is complete when the call returns, and its name is then used to build this
      // one, so INTEGER gives INTEGER[] for a list and INTEGER[3] for an array of three.
      shape.children.push_back(shape_of(child.type));
      if (array) shape.size = duckdb_array_type_array_size(type);
      shape.name = shape.children[0].name + (array ? "[" + std::to_string(shape.size) + "]" : "[]");
      break;
    }
    case DUCKDB_TYPE_MAP: {
      LogicalType key{duckdb_map_type_key_type(type)}, value{duckdb_map_type_value_type(type)};
      shape.children.push_back(shape_of(key.type));
      shape.children.push_back(shape_of(value.type));
      shape.name = "MAP(" + shape.children[0].name + ", " + shape.children[1].name + ")";
      break;
    }
    case DUCKDB_TYPE_STRUCT:
    case DUCKDB_TYPE_UNION: {
      bool is_union = shape.type == DUCKDB_TYPE_UNION;
      idx_t count = is_union ? duckdb_union_type_member_count(type) : duckdb_struct_type_child_count(type);
      shape.name = is_union ? "UNION(" : "STRUCT(";
      for (idx_t i = 0; i < count; ++i) {
        Text name{is_union ? duckdb_union_type_member_name(type, i) : duckdb_struct_type_child_name(type, i)};
        LogicalType member{is_union ? duckdb_union_type_member_type(type, i) : duckdb_struct_type_child_type(type, i)};
        // Labels and children are filled in step, so the same index gives a member's name and its
        // shape. For a UNION the index is also the tag value.
        shape.labels.push_back(json_string(name.text));
        shape.children.push_back(shape_of(member.type));
        shape.name += (i ? ", " : "") + member_name(name.text) + " " + shape.children.back().name;
      }
      shape.name += ")";
      break;
    }
    default:
      shape.name = plain_name(shape.type);
  }
  // A type alias replaces the built name but leaves type, storage and children as they are, so
  // values are still written by the underlying type. Parents pick up the alias too: a list of an
  // aliased type mood is named mood[].
  if (Text alias{duckdb_logical_type_get_alias(type)}; alias.text) shape.name = alias.text;
  return shape;
}

void append_value(std::string& out, const Shape& shape, duckdb_vector vector, idx_t row) {
  uint64_t* validity = duckdb_vector_get_validity(vector);
  // DuckDB may give no validity mask when no row is NULL, so a null pointer means every row is
  // valid. The test has to come before the data is read, since a NULL row's data has no defined
  // content.
  if (validity && !duckdb_validity_row_is_valid(validity, row)) {
    out += "null";
    return;
  }
  void* data = duckdb_vector_get_data(vector);
  switch (shape.type) {
    case DUCKDB_TYPE_BOOLEAN: out += static_cast<const bool*>(data)[row] ? "true" : "false"; return;
    case DUCKDB_TYPE_TINYINT: return append_integer(out, static_cast<const std::int8_t*>(data)[row]);
    case DUCKDB_TYPE_SMALLINT: return append_integer(out, static_cast<const std::int16_t*>(data)[row]);
    case DUCKDB_TYPE_INTEGER: return append_integer(out, static_cast<const std::int32_t*>(data)[row]);
    case DUCKDB_TYPE_BIGINT: return append_wide(out, static_cast<const std::int64_t*>(data)[row]);
    case DUCKDB_TYPE_UTINYINT: return append_integer(out, static_cast<const std::uint8_t*>(data)[row]);
    case DUCKDB_TYPE_USMALLINT: return append_integer(out, static_cast<const std::uint16_t*>(data)[row]);
    case DUCKDB_TYPE_UINTEGER: return append_integer(out, static_cast<const std::uint32_t*>(data)[row]);
    case DUCKDB_TYPE_UBIGINT: return append_unsigned_wide(out, static_cast<const std::uint64_t*>(data)[row]);
    case DUCKDB_TYPE_HUGEINT: return append_wide(out, hugeint(static_cast<const duckdb_hugeint*>(data)[row]));
    case DUCKDB_TYPE_UHUGEINT: {
      const auto& value = static_cast<const duckdb_uhugeint*>(data)[row];
      return append_unsigned_wide(out, (static_cast<UInt128>(value.upper) << 64) | value.lower);
    }
    case DUCKDB_TYPE_FLOAT: return append_double(out, static_cast<const float*>(data)[row]);
    case DUCKDB_TYPE_DOUBLE: return append_double(out, static_cast<const double*>(data)[row]);
    case DUCKDB_TYPE_DECIMAL: return append_decimal(out, stored_decimal(shape.storage, data, row), shape.scale);
    case DUCKDB_TYPE_VARCHAR:
    case DUCKDB_TYPE_BLOB:
    case DUCKDB_TYPE_BIT: {
      // Points at the element inside the vector instead of copying it, because DuckDB keeps short
      // strings within the element and the data pointer may lead back into it.
      auto* string = &static_cast<duckdb_string_t*>(data)[row];
      const char* bytes = duckdb_string_t_data(string);
      std::size_t length = duckdb_string_t_length(*string);
      if (shape.type == DUCKDB_TYPE_VARCHAR) return append_string(out, bytes, length);
      if (shape.type == DUCKDB_TYPE_BIT) return append_bits(out, bytes, length);
      // Binary data goes in a one-member object, so a reader can tell it from a text column.
      out += "{\"base64\":\"" + base64(reinterpret_cast<const unsigned char*>(bytes), length) + "\"}";
      return;
    }
    case DUCKDB_TYPE_DATE: {
      std::int32_t days = static_cast<const std::int32_t*>(data)[row];
      // Infinite dates are kept as these two extreme values, as with timestamps but in 32 bits.
      if (days == INT32_MAX || days == -INT32_MAX) {
        out += days > 0 ? "\"infinity\"" : "\"-infinity\"";
        return;
      }
      out += '"';
      append_date_text(out, days);
      out += '"';
      return;
    }
    case DUCKDB_TYPE_TIME:
    case DUCKDB_TYPE_TIME_NS:
      out += '"';
      append_time_text(out, static_cast<const std::int64_t*>(data)[row], shape.type == DUCKDB_TYPE_TIME ? 6 : 9);
      out += '"';
      return;
    case DUCKDB_TYPE_TIME_TZ: {
      auto parts = duckdb_from_time_tz(static_cast<const duckdb_time_tz*>(data)[row]);
      // The 60LL makes the sum 64-bit. A day has 86400000000 microseconds, which does not fit in
      // 32 bits.
      std::int64_t micros = ((parts.time.hour * 60LL + parts.time.min) * 60 + parts.time.sec) * 1000000 + parts.time.micros;
      out += '"';
      append_time_text(out, micros, 6);
      std::int32_t offset = parts.offset;
      // The sign is written before the offset is made positive, so -19800 seconds becomes -05:30
      // with both parts padded correctly.
      out += offset < 0 ? '-' : '+';
      if (offset < 0) offset = -offset;
      append_padded(out, offset / 3600, 2);
      out += ':';
      append_padded(out, offset / 60 % 60, 2);
      out += '"';
      return;
    }
    case DUCKDB_TYPE_TIMESTAMP: return append_timestamp(out, static_cast<const std::int64_t*>(data)[row], 6, false);
    case DUCKDB_TYPE_TIMESTAMP_TZ: return append_timestamp(out, static_cast<const std::int64_t*>(data)[row], 6, true);
    case DUCKDB_TYPE_TIMESTAMP_S: return append_timestamp(out, static_cast<const std::int64_t*>(data)[row], 0, false);
    case DUCKDB_TYPE_TIMESTAMP_MS: return append_timestamp(out, static_cast<const std::int64_t*>(data)[row], 3, false);
    case DUCKDB_TYPE_TIMESTAMP_NS: return append_timestamp(out, static_cast<const std::int64_t*>(data)[row], 9, false);
    case DUCKDB_TYPE_INTERVAL: return append_interval(out, static_cast<const duckdb_interval*>(data)[row]);
    case DUCKDB_TYPE_UUID: return append_uuid(out, static_cast<const duckdb_hugeint*>(data)[row]);
    case DUCKDB_TYPE_ENUM: out += shape.labels[stored_index(shape.storage, data, row)]; return;
    case DUCKDB_TYPE_LIST:
    case DUCKDB_TYPE_MAP: {
      // The elements of all rows share one child vector, and the entry gives this row's slice. The
      // child is therefore indexed by offset + i, not by row.
      const auto& entry = static_cast<const duckdb_list_entry*>(data)[row];
      duckdb_vector child = duckdb_list_vector_get_child(vector);
      if (shape.type == DUCKDB_TYPE_LIST) {
        out += '[';
        for (idx_t i = 0; i < entry.length; ++i) {
          if (i) out += ',';
          append_value(out, shape.children[0], child, entry.offset + i);
        }
        out += ']';
        return;
      }
      // A map becomes an object; a key that is not text is named by its JSON text.
      duckdb_vector keys = duckdb_struct_vector_get_child(child, 0), values = duckdb_struct_vector_get_child(child, 1);
      out += '{';
      for (idx_t i = 0; i < entry.length; ++i) {
        if (i) out += ',';
        std::string key;
        append_value(key, shape.children[0], keys, entry.offset + i);
        // A JSON object key must be a string. Text keys already start with a quote and are used as
        // they are, while the number 7 becomes "7" and a struct key becomes its JSON text with the
        // inner quotes escaped.
        if (key.empty() || key.front() != '"') {
          std::string quoted;
          append_string(quoted, key.data(), key.size());
          key = quoted;
        }
        out += key + ':';
        append_value(out, shape.children[1], values, entry.offset + i);
      }
      out += '}';
      return;
    }
    case DUCKDB_TYPE_ARRAY: {
      duckdb_vector child = duckdb_array_vector_get_child(vector);
      out += '[';
      for (idx_t i = 0; i < shape.size; ++i) {
        if (i) out += ',';
        // Arrays have a fixed size and no offsets: with size 3, row 2 owns child elements 6 to 8.
        append_value(out, shape.children[0], child, row * shape.size + i);
      }
      out += ']';
      return;
    }
    case DUCKDB_TYPE_STRUCT:
      out += '{';
      for (idx_t i = 0; i < shape.children.size(); ++i) {
        if (i) out += ',';
        out += shape.labels[i] + ':';
        // Struct members are separate vectors with the same row numbering, so the row is passed on
        // unchanged, and a NULL member is found by its own validity mask.
        append_value(out, shape.children[i], duckdb_struct_vector_get_child(vector, i), row);
      }
      out += '}';
      return;
    case DUCKDB_TYPE_UNION: {
      // The first child holds which member is set; the members follow it.
      duckdb_vector tags = duckdb_struct_vector_get_child(vector, 0);
      idx_t tag = static_cast<const std::uint8_t*>(duckdb_vector_get_data(tags))[row];
      // The shape holds members only, while the vector has the tag in front, hence the difference
      // of one: tag 1 uses shape child 1 and vector child 2. Only the value is written, without
      // the member's name.
      append_value(out, shape.children[tag], duckdb_struct_vector_get_child(vector, tag + 1), row);
      return;
    }
    default:
      out += "null";
  }
}

}  // namespace query
