// How many interpreters one window runs at once. A cell that is run again while its
// earlier run is still going stops that run (the newer source or input wins), and a
// window runs at most kMaxInterpretersPerWindow interpreters side by side; further runs
// wait for a free place. A flood of runs from a cell therefore starts one process, and
// a notebook of many interpreter cells starts a few at a time.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace notebook_services {

inline constexpr int kMaxInterpretersPerWindow = 4;

// The error text of a run that a newer run of the same cell replaced.
inline constexpr const char* kReplacedRun = "Stopped: a newer run of this cell replaced it";

// One run's place among its window's runs, held for the whole run. A run is one cell's
// when it writes the same output (the page names that after the cell's mode, source and
// format).
class InterpreterRun {
 public:
  // Waits until the window has a free place, or until a newer run of the same output
  // replaced this one before it started.
  InterpreterRun(std::string_view label, std::string_view output);
  ~InterpreterRun();
  InterpreterRun(const InterpreterRun&) = delete;
  InterpreterRun& operator=(const InterpreterRun&) = delete;

  // True once a newer run of the same output has taken this one's place.
  bool replaced() const;
  // The started interpreter's process: a newer run of the same output stops it.
  void started(int pid);

 private:
  std::string label_, output_;
  std::uint64_t id_;
  bool holds_place_ = false;
};

}  // namespace notebook_services
