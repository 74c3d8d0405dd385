#!/bin/sh
# A GROUP BY over a 1,000,000-row CSV file through the companion against the same
# query in DuckDB's library called directly; then a query returning all 1,000,000
# rows, for the size of the result file and the time its writing adds.
#   bench/query.sh [build dir] [runs]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
runs=${2:-15}
include=$(ls -d "$here"/../.cache/duckdb-*/include | head -n 1)
mkdir -p "$build/bench"
cc -O2 -I"$include" "$here/native/query_timing.c" -o "$build/bench/query_timing" \
  -L"$build/lib" -lduckdb -Wl,-rpath,"$build/lib"
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
awk 'BEGIN { srand(1); print "k,v,s"; for (i = 0; i < 1000000; i++) printf "%d,%.3f,name%d\n", i % 1000, rand() * 100, i % 77 }' \
  > "$folder/data.csv"
echo "== GROUP BY over 1,000,000 rows ($(du -h "$folder/data.csv" | cut -f1) of CSV), $runs interleaved runs"
"$build/bench/query_timing" "$build/bin/query" "$folder" "$runs" \
  "SELECT k, count(*) AS n, sum(v) AS total, avg(v) AS mean FROM 'data.csv' GROUP BY k ORDER BY k"
ls -l "$folder"/.quorvalent/cache/sql-*.json | awk '{ s += $5 } END { print "result files written (bytes, SELECT 1 included)", s }'
rm -rf "$folder/.quorvalent"
echo "== all 1,000,000 rows"
"$build/bench/query_timing" "$build/bin/query" "$folder" "$runs" "SELECT * FROM 'data.csv'"
ls -l "$folder"/.quorvalent/cache/sql-*.json | sort -k5 -n | tail -n 1 | awk '{ print "result file of the 1,000,000 rows (bytes)", $5 }'
