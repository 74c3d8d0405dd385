/* Times one query through the companion (`query`, a process of its own that writes
 * the result file) against the same query in DuckDB's library called directly,
 * in this process, with a new in-memory database each run. The runs interleave.
 *   query_timing <query program> <notebook folder> <runs> <sql> */
#include <duckdb.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *times, int n) {
  qsort(times, n, sizeof *times, compare);
  return times[n / 2];
}

/* The companion reads its query from standard input: one JSON array of texts. */
static void write_query(int fd, const char *sql) {
  FILE *in = fdopen(fd, "w");
  if (!in) exit(1);
  fputs("[\"--database\",\"duckdb\",\"--\",\"", in);
  for (const char *c = sql; *c; c++) {
    if (*c == '"' || *c == '\\') fputc('\\', in);
    fputc(*c, in);
  }
  fputs("\"]", in);
  fclose(in);
}

static double companion(const char *program, const char *folder, const char *sql) {
  char *argv[] = {(char *)program, "--root", (char *)folder, NULL};
  double start = now_ms();
  int in[2];
  if (pipe(in) != 0) exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  pid_t pid;
  int status;
  int spawned = posix_spawn(&pid, program, &actions, NULL, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (spawned == 0) write_query(in[1], sql);
  else close(in[1]);
  if (spawned != 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "the companion failed\n");
    exit(1);
  }
  return now_ms() - start;
}

/* Opens a database, runs the query and reads every chunk of its result. */
static double native(const char *sql, unsigned long long *rows) {
  double start = now_ms();
  duckdb_database db;
  duckdb_connection connection;
  duckdb_result result;
  if (duckdb_open(NULL, &db) != DuckDBSuccess || duckdb_connect(db, &connection) != DuckDBSuccess) exit(1);
  if (duckdb_query(connection, sql, &result) != DuckDBSuccess) {
    fprintf(stderr, "%s\n", duckdb_result_error(&result));
    exit(1);
  }
  *rows = 0;
  for (duckdb_data_chunk chunk; (chunk = duckdb_fetch_chunk(result)); duckdb_destroy_data_chunk(&chunk))
    *rows += duckdb_data_chunk_get_size(chunk);
  duckdb_destroy_result(&result);
  duckdb_disconnect(&connection);
  duckdb_close(&db);
  return now_ms() - start;
}

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: query_timing <query program> <notebook folder> <runs> <sql>\n");
    return 2;
  }
  int runs = atoi(argv[3]);
  double *through = calloc(runs, sizeof *through), *direct = calloc(runs, sizeof *direct), *start = calloc(runs, sizeof *start);
  unsigned long long rows = 0;
  if (chdir(argv[2]) != 0) return 1;
  companion(argv[1], argv[2], argv[4]); /* warm-up of both */
  native(argv[4], &rows);
  for (int i = 0; i < runs; i++) {
    start[i] = companion(argv[1], argv[2], "SELECT 1");
    through[i] = companion(argv[1], argv[2], argv[4]);
    direct[i] = native(argv[4], &rows);
  }
  double s = median(start, runs), t = median(through, runs), d = median(direct, runs);
  printf("rows in the result              %llu\n", rows);
  printf("companion (process, result file) median %8.1f ms\n", t);
  printf("DuckDB called directly           median %8.1f ms\n", d);
  printf("companion start (SELECT 1)       median %8.1f ms\n", s);
  printf("ratio companion / direct                 %6.2f\n", t / d);
  printf("ratio (companion - start) / direct       %6.2f\n", (t - s) / d);
  return 0;
}
