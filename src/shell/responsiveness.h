// Whether a page still answers, judged from the small requests a watchdog sends it once
// per tick of its own clock. A page stuck in a script (an endless loop) never answers;
// one that shows a dialog of its own is blocked on purpose and is not judged meanwhile.
#pragma once

namespace shell {

class Responsiveness {
 public:
  // `patience`: how many ticks a request may go unanswered before the page counts as
  // not answering; `first_patience` the same for a process that has not answered yet
  // (a process starting on a busy machine is slow before it is stuck). Ticks are
  // counted, not timed: after the whole process was held up (a nested main loop), the
  // first tick back sees answers that were only waiting.
  Responsiveness(unsigned patience, unsigned first_patience) : patience_(patience), first_patience_(first_patience) {}

  // One tick of the clock. True when a request should be sent now (none is on its way).
  bool tick();
  // The request on its way was answered (or failed: a page that fails still answers).
  void answered();
  // The engine's own judgement (it notices a process that ignores its input).
  void set_engine_responsive(bool responsive) { engine_responsive_ = responsive; }
  // The page shows a dialog of its own, which holds its process until the user answers.
  void dialog_opened() { ++dialogs_; }
  void dialog_closed();
  // A new process for the page: nothing of the old one counts.
  void restart();

  bool answering() const;
  // A dialog of the page is open: its silence says nothing.
  bool held_by_dialog() const { return dialogs_ > 0; }

 private:
  unsigned patience_;
  unsigned first_patience_;
  unsigned missed_ = 0;
  bool ever_answered_ = false;
  unsigned dialogs_ = 0;
  bool outstanding_ = false;
  bool engine_responsive_ = true;
};

}  // namespace shell
