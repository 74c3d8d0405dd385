#include "shell/tasks.h"

#include <pthread.h>

#include <condition_variable>
#include <cstring>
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

struct Thread::Handle {
  pthread_t id{};
  bool joinable = true;
};

Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    if (joinable()) join();
    handle_ = std::move(other.handle_);
  }
  return *this;
}
Thread::~Thread() {
  if (joinable()) join();
}
bool Thread::joinable() const { return handle_ && handle_->joinable; }
void Thread::join() {
  if (!joinable()) return;
  pthread_join(handle_->id, nullptr);
  handle_->joinable = false;
}
void Thread::detach() {
  if (!joinable()) return;
  pthread_detach(handle_->id);
  handle_->joinable = false;
}

Result<Thread> spawn_thread(const std::string& name, std::size_t stack_size, std::function<void()> work) {
  pthread_attr_t attributes;
  if (int code = pthread_attr_init(&attributes); code != 0) return error(std::strerror(code));
  int code = pthread_attr_setstacksize(&attributes, stack_size);
  // The thread names itself before it runs the work, so the work sees its name.
  auto* body = new std::function<void()>([name = name.substr(0, 15), work = std::move(work)] {
    pthread_setname_np(pthread_self(), name.c_str());  // Linux thread names are at most 15 bytes
    work();
  });
  pthread_t id{};
  if (code == 0) {
    code = pthread_create(
        &id, &attributes,
        [](void* data) -> void* {
          std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
          run_guarded(*work);
          return nullptr;
        },
        body);
  }
  pthread_attr_destroy(&attributes);
  if (code != 0) {
    delete body;
    return error(std::strerror(code));
  }
  Thread thread;
  thread.handle_ = std::make_unique<Thread::Handle>();
  thread.handle_->id = id;
  return thread;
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
      queue.pop_front();
      if (queue.empty()) {
        state->queues.erase(key);
        return;
      }
    }
  });
}

}  // namespace shell
