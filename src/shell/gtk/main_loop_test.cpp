// Work crossing into the main loop: a fault in one callback is reported and the loop goes
// on, and objects that belong to the main thread are answered and released there, whatever
// thread answered or dropped their responder.
#include "shell/gtk/guard.h"
#include "shell/gtk/main_loop.h"
#include "shell/gtk/testing/harness.h"

#include <atomic>

namespace shell::gtk::testing {
namespace {

// Holds the default context as the running loop does, so this thread is the main one.
struct MainThread : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(g_main_context_acquire(g_main_context_default())); }
  void TearDown() override { g_main_context_release(g_main_context_default()); }
};

TEST_F(MainThread, AThrowingJobIsReportedInOneLineAndTheNextJobsStillRun) {
  std::vector<int> ran;
  ::testing::internal::CaptureStderr();
  run_on_main_loop([&] { ran.push_back(1); });
  run_on_main_loop([] { throw std::runtime_error("invalid UTF-8 byte at index 3: 0xE9"); });
  run_on_main_loop([] { throw 42; });
  run_on_main_loop([&] { ran.push_back(2); });
  EXPECT_TRUE(spin_until([&] { return ran.size() == 2; }));
  const std::string reported = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(reported,
            "shell: a main-loop job failed: invalid UTF-8 byte at index 3: 0xE9\n"
            "shell: a main-loop job failed\n");
  EXPECT_EQ(guarded("a key event", 7, []() -> int { throw std::logic_error("no"); }), 7);
}

// Stands for the engine's objects: records on which thread it was answered and released.
struct Probe {
  std::thread::id* answered_on;
  std::thread::id* released_on;
  ~Probe() { *released_on = std::this_thread::get_id(); }
};

TEST_F(MainThread, AResponderAnsweredAndDroppedOnATaskLeavesItsObjectToTheMainThread) {
  const auto main = std::this_thread::get_id();
  std::thread::id answered, released;
  auto responder = main_loop_responder<Probe, int>(new Probe{&answered, &released},
                                                   [](Probe& probe, int) { *probe.answered_on = std::this_thread::get_id(); });
  // The task answers, keeps its copy of the responder until the answer has run on the
  // main loop, and only then lets it go: the last reference is never the task's.
  std::atomic<bool> answer_ran = false, task_done = false;
  std::thread task([held = std::move(responder), &answer_ran, &task_done]() mutable {
    held(1);
    while (!answer_ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    held(2);  // a second answer changes nothing
    held = nullptr;
    task_done = true;
  });
  EXPECT_TRUE(spin_until([&] { return answered != std::thread::id(); }));
  answer_ran = true;
  EXPECT_TRUE(spin_until([&] { return task_done.load() && released != std::thread::id(); }));
  task.join();
  EXPECT_EQ(answered, main);
  EXPECT_EQ(released, main);

  // Dropped unanswered on a task: released on the main thread too.
  std::thread::id never, dropped;
  auto unanswered = main_loop_responder<Probe, int>(new Probe{&never, &dropped}, [](Probe&, int) {});
  std::thread([held = std::move(unanswered)]() mutable { held = nullptr; }).join();
  EXPECT_TRUE(spin_until([&] { return dropped != std::thread::id(); }));
  EXPECT_EQ(dropped, main);
  EXPECT_EQ(never, std::thread::id());
}

}  // namespace
}  // namespace shell::gtk::testing
