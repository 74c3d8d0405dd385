// The SQL companion program, started by the `query` command with "--root" and the
// notebook's folder. Until it lands it refuses every run.
#include <cstdio>

int main() {
  std::fputs("query: not available in this build\n", stderr);
  return 1;
}
