// The task runtime: work that may block for a long time (dialogs, interpreters, the
// companion program, HTTP without a time limit) runs on a thread of its own, so no
// task ever waits for a free worker.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "shell/result.h"

namespace shell {

// Runs `work` on a new detached thread. Exceptions leaving `work` are caught and reported
// as one line on standard error, never taking the process down.
void spawn_task(std::function<void()> work);

// Blocks until no task started by spawn_task is running (tests and orderly shutdown).
void wait_for_tasks();

// Runs the work given under one key in order, one at a time, on the task runtime;
// different keys run side by side (one window's saves, for instance).
class SerialQueue {
 public:
  SerialQueue();
  ~SerialQueue();
  void push(const std::string& key, std::function<void()> work);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace shell
