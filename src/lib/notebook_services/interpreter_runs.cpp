/*
 * Keeps the interpreter runs of each window in one table, guarded by one mutex. The constructor
 * makes its run the newest for its output, kills the process of the run before and waits for a
 * place; the destructor gives the place back and wakes the waiting runs. Between the two, started
 * must be told the process id, or a newer run has nothing to stop.
 */
#include "lib/notebook_services/interpreter_runs.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <condition_variable>
#include <map>
#include <mutex>

namespace notebook_services {
namespace {

struct WindowRuns {
  int running = 0;
  std::map<std::string, std::uint64_t, std::less<>> newest;  // output -> newest run
  std::map<std::uint64_t, int> processes;                    // run -> pidfd
};

std::mutex runs_mutex;
std::condition_variable place_freed;
std::map<std::string, WindowRuns, std::less<>> windows;
std::uint64_t last_id = 0;

// A pidfd names the process itself, never another that later gets the same number.
void stop(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0); }

}  // namespace

InterpreterRun::InterpreterRun(std::string_view label, std::string_view output) : label_(label), output_(output) {
  std::unique_lock lock(runs_mutex);
  id_ = ++last_id;
  auto& window = windows[label_];
  if (auto older = window.newest.find(output_); older != window.newest.end()) {
    if (auto process = window.processes.find(older->second); process != window.processes.end()) stop(process->second);
  }
  window.newest[output_] = id_;
  place_freed.notify_all();  // an older run still waiting for a place gives up
  // With four interpreters running, a fifth run sleeps here with the mutex released until one
  // ends.
  place_freed.wait(lock, [&] { return window.running < kMaxInterpretersPerWindow || window.newest[output_] != id_; });
  if (window.newest[output_] != id_) return;
  ++window.running;
  holds_place_ = true;
}

InterpreterRun::~InterpreterRun() {
  std::lock_guard lock(runs_mutex);
  auto found = windows.find(label_);
  if (found == windows.end()) return;
  auto& window = found->second;
  // The pidfd is closed and forgotten under one lock, so stop never gets a number that was closed
  // and reused.
  if (auto process = window.processes.find(id_); process != window.processes.end()) {
    ::close(process->second);
    window.processes.erase(process);
  }
  // A replaced run must not remove the entry of the run that replaced it.
  if (auto newest = window.newest.find(output_); newest != window.newest.end() && newest->second == id_)
    window.newest.erase(newest);
  if (holds_place_) --window.running;
  if (window.running == 0 && window.newest.empty()) windows.erase(found);
  place_freed.notify_all();
}

bool InterpreterRun::replaced() const {
  std::lock_guard lock(runs_mutex);
  auto found = windows.find(label_);
  if (found == windows.end()) return false;
  auto newest = found->second.newest.find(output_);
  return newest == found->second.newest.end() || newest->second != id_;
}

void InterpreterRun::started(int pid) {
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return;
  std::lock_guard lock(runs_mutex);
  auto& window = windows[label_];
  window.processes[id_] = pidfd;
  // A newer run may have registered after the spawn but before this call, when there was no pidfd
  // to signal; the process is then stopped here.
  auto newest = window.newest.find(output_);
  if (newest == window.newest.end() || newest->second != id_) stop(pidfd);
}

}  // namespace notebook_services
