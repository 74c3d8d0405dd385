#include "shell/tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(Tasks, BlockedTasksNeverStarveLaterOnes) {
  // Many tasks waiting without a time limit (open interpreters, a save dialog) must not
  // keep a later task from running.
  std::mutex mutex;
  std::condition_variable release;
  bool go = false;
  for (int i = 0; i < 32; ++i) {
    shell::spawn_task([&] {
      std::unique_lock lock(mutex);
      release.wait(lock, [&] { return go; });
    });
  }
  std::promise<void> ran;
  shell::spawn_task([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
  {
    std::lock_guard lock(mutex);
    go = true;
  }
  release.notify_all();
  shell::wait_for_tasks();
}

TEST(Tasks, AThrowingTaskDoesNotEndTheProcess) {
  shell::spawn_task([] { throw std::runtime_error("boom"); });
  shell::wait_for_tasks();
  SUCCEED();
}

TEST(SerialQueue, OneKeyInOrderOtherKeysSideBySide) {
  shell::SerialQueue queue;
  std::mutex mutex;
  std::vector<int> order;
  std::promise<void> other_ran;
  std::promise<void> release;
  auto released = release.get_future().share();
  queue.push("editor-a", [&, released] {
    released.wait();
    std::lock_guard lock(mutex);
    order.push_back(1);
  });
  queue.push("editor-a", [&] {
    std::lock_guard lock(mutex);
    order.push_back(2);
  });
  // Another key is not held up by editor-a's blocked first job.
  queue.push("editor-b", [&] { other_ran.set_value(); });
  EXPECT_EQ(other_ran.get_future().wait_for(10s), std::future_status::ready);
  release.set_value();
  shell::wait_for_tasks();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
