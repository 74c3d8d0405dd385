// Floods of interpreter runs: one process per cell, a few per window.
#include "lib/notebook_services/interpreter_runs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <sstream>

#include "lib/notebook_services/run_outcome.h"
#include "lib/notebook_services/services.h"
#include "lib/notebook_services/testing/services.h"
#include "lib/source_file_map.h"

namespace notebook_services {
namespace {

using namespace notebook_services::testing;
namespace fs = std::filesystem;

// A saved notebook whose Python is a stub script.
struct Window {
  TempDir dir;
  std::string label = fresh_label();
  Window(std::string_view stub) {
    write_file(dir / "notebook.html", "<html>");
    write_script(dir / ".venv/bin/python3", stub);
    app::set_source_file(label, dir / "notebook.html");
  }
  ~Window() { app::unset_source_file(label); }
  // `count` runs at once, the outputs named by `output(i)`; their answers in order.
  std::vector<std::string> flood(int count, const std::function<std::string(int)>& output) const {
    std::vector<std::future<std::string>> runs;
    for (int i = 0; i < count; ++i)
      runs.push_back(std::async(std::launch::async, [this, o = output(i)] { return interpret(label, "python", "", o); }));
    std::vector<std::string> answers;
    for (auto& run : runs) answers.push_back(run.get());
    return answers;
  }
};

TEST(InterpreterRuns, ANewerRunOfTheSameCellStopsTheOlder) {
  Window w("echo $$ >> started; sleep 2");
  auto start = std::chrono::steady_clock::now();
  auto answers = w.flood(40, [](int) { return ".quorvalent/cache/python-same.txt"; });
  // Forty runs of 2 s each, one after another, would take 80 s; all at once, 40 processes.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"success":true})"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), error_outcome(kReplacedRun)), 39);
  EXPECT_TRUE(fs::exists(w.dir / ".quorvalent/cache/python-same.txt"));
}

TEST(InterpreterRuns, AWindowRunsAFewInterpretersAtOnceAndTheRestWait) {
  // Each run counts the runs alive beside it.
  Window w("mkdir -p live; touch live/$$; sleep 0.5; ls live | wc -l >> counts; rm live/$$");
  auto answers = w.flood(12, [](int i) { return ".quorvalent/cache/python-" + std::to_string(i) + ".txt"; });
  EXPECT_EQ(std::count(answers.begin(), answers.end(), R"({"success":true})"), 12);
  std::istringstream counts(read_file(w.dir / "counts"));
  int most = 0, seen = 0;
  for (int alive; counts >> alive; ++seen) most = std::max(most, alive);
  EXPECT_EQ(seen, 12);
  EXPECT_LE(most, kMaxInterpretersPerWindow);
  EXPECT_GE(most, 2);  // side by side, not one after another
}

}  // namespace
}  // namespace notebook_services
