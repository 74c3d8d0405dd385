/*
 * Gives each task a detached thread and tracks them all with one process-wide counter: spawn_task
 * raises it, the finishing thread lowers it, and wait_for_tasks sleeps until it is zero.
 * SerialQueue builds on spawn_task, running one drainer per key that has work, so queued jobs are
 * waited for too.
 */
#include "shell/tasks.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "shell/output.h"

namespace shell {
namespace {

struct TaskCount {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

TaskCount& task_count() {
  static TaskCount* count = new TaskCount;  // outlives detached tasks at exit
  return *count;
}

void run_guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& failure) {
    err_line(std::string("task failed: ") + failure.what());
  } catch (...) {
    err_line("task failed");
  }
}

}  // namespace

void spawn_task(std::function<void()> work) {
  auto& count = task_count();
  {
    std::lock_guard lock(count.mutex);
    // Counted before the thread starts, so a wait_for_tasks right after this call cannot miss it.
    ++count.running;
  }
  std::thread([work = std::move(work)] {
    run_guarded(work);
    auto& count = task_count();
    std::lock_guard lock(count.mutex);
    if (--count.running == 0) count.idle.notify_all();
  }).detach();
}

void wait_for_tasks() {
  auto& count = task_count();
  std::unique_lock lock(count.mutex);
  count.idle.wait(lock, [&] { return count.running == 0; });
}

struct SerialQueue::State {
  std::mutex mutex;
  std::map<std::string, std::deque<std::function<void()>>> queues;
};

SerialQueue::SerialQueue() : state_(std::make_shared<State>()) {}
SerialQueue::~SerialQueue() = default;

void SerialQueue::push(const std::string& key, std::function<void()> work) {
  {
    std::lock_guard lock(state_->mutex);
    auto& queue = state_->queues[key];
    queue.push_back(std::move(work));
    if (queue.size() > 1) return;  // a drainer for this key is already running
  }
  // The shared state keeps queued jobs alive if the SerialQueue is destroyed first.
  spawn_task([state = state_, key] {
    for (;;) {
      std::function<void()> next;
      {
        std::lock_guard lock(state->mutex);
        next = std::move(state->queues[key].front());
      }
      run_guarded(next);
      std::lock_guard lock(state->mutex);
      auto& queue = state->queues[key];
      // Popped only after running: a push meanwhile sees size 2 and starts no second drainer.
      queue.pop_front();
      if (queue.empty()) {
        // Erased under the lock that found it empty, so the next push starts a new drainer.
        state->queues.erase(key);
        return;
      }
    }
  });
}

}  // namespace shell
