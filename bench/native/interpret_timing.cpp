// Times `interpret` of a trivial Python program against starting python3
// directly on the same program, N runs each; prints the median and mean.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "lib/notebook_services/services.h"
#include "lib/source_file_map.h"

// The loop in main alternates the two kinds of run, so that a change in the machine's load falls
// on both, and keeps their times in separate lists for report. Both sides get the same program
// text, one as a string argument, the other as a file opened as standard input. The temporary
// folder has to be filled before the loop, because direct_run opens program.py in it, and it is
// removed only after the results are printed.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const char* kProgram = "print(1)\n";

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes the times by value because it sorts them. The median is the element at n / 2, so for 50
// runs it is the 26th smallest, not the mean of the middle two.
void report(const char* what, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
  std::printf("%-28s median %7.2f ms   mean %7.2f ms   (n=%zu)\n", what, times[times.size() / 2], mean, times.size());
}

// python3 < program > output, as a shell would start it.
double direct_run(const std::filesystem::path& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, (folder / "program.py").c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, (folder / "direct.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  char program[] = "/usr/bin/python3";
  char* argv[] = {program, nullptr};
  // The clock starts once the file actions are ready, so the measured span runs from the spawn to
  // the child's exit, with interpreter start-up and shutdown included.
  auto start = Clock::now();
  pid_t pid;
  posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  int status;
  waitpid(pid, &status, 0);
  auto elapsed = Clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  return milliseconds(elapsed);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::stoi(argv[1]) : 50;
  auto folder = std::filesystem::temp_directory_path() / ("interpret-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  // Each stream is a temporary, closed at the end of its statement, so the contents are on file
  // before the first run reads them.
  std::ofstream(folder / "notebook.html") << "<html>";
  std::ofstream(folder / "program.py") << kProgram;
  app::set_source_file("editor-bench", folder / "notebook.html");

  std::vector<double> through_interpret, direct;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    std::string outcome = notebook_services::interpret("editor-bench", "python", kProgram, ".quorvalent/cache/python-bench.txt");
    through_interpret.push_back(milliseconds(Clock::now() - start));
    if (outcome != R"({"success":true})") {
      std::fprintf(stderr, "interpret failed: %s\n", outcome.c_str());
      return 1;
    }
    direct.push_back(direct_run(folder));
  }
  report("python3 directly", direct);
  report("interpret (python)", through_interpret);
  std::filesystem::remove_all(folder);
  return 0;
}
