// Work handed to the GTK main loop from any thread.
#pragma once
#include <functional>
#include <memory>

namespace shell::gtk {

// Runs `work` on the main loop's thread, later (never inline).
void run_on_main_loop(std::function<void()> work);

// Whether this thread is the one running the main loop.
bool on_main_thread();

// Deletes on the main thread: from any other thread the deletion is posted there.
template <class Held>
struct MainThreadDelete {
  void operator()(Held* held) const {
    if (on_main_thread()) delete held;
    else run_on_main_loop([held] { delete held; });
  }
};

// A responder that may be called (once) and dropped on any thread, for an object that
// must live and die on the main thread (the engine's objects): `answer(held, value)`
// runs on the main loop, and the job posted there owns `held` to its end, so the last
// reference never drops on the caller's thread; a responder dropped unanswered sends
// `held` to the main thread to be deleted.
template <class Held, class Value>
std::function<void(Value)> main_loop_responder(Held* held, std::function<void(Held&, Value)> answer) {
  using Owned = std::unique_ptr<Held, MainThreadDelete<Held>>;
  // Shared only because a responder must be copyable; the first call takes `held`.
  auto slot = std::make_shared<Owned>(held);
  return [slot, answer = std::move(answer)](Value value) {
    std::shared_ptr<Held> taken(slot->release(), MainThreadDelete<Held>{});
    if (!taken) return;  // answered already
    run_on_main_loop([taken = std::move(taken), answer, value = std::move(value)]() mutable {
      answer(*taken, std::move(value));
      taken.reset();
    });
  };
}

}  // namespace shell::gtk
