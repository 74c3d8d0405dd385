#include "shell/responsiveness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Plays a script of steps on a watch with patience 3 (6 before the first answer) whose
// process has answered once already, unless the script starts with 'R': 't' a tick, 'a' an answer,
// 'u'/'r' the engine says unresponsive/responsive, '(' / ')' a dialog opens/closes,
// 'R' a new process. Answers whether the page counts as answering at the end, and
// how many requests the ticks asked to send.
struct Outcome {
  bool answering;
  int sent;
};

Outcome play(const std::string& steps) {
  shell::Responsiveness watch(3, 6);
  watch.tick();
  watch.answered();
  int sent = 0;
  for (char step : steps) {
    switch (step) {
      case 't': sent += watch.tick() ? 1 : 0; break;
      case 'a': watch.answered(); break;
      case 'u': watch.set_engine_responsive(false); break;
      case 'r': watch.set_engine_responsive(true); break;
      case '(': watch.dialog_opened(); break;
      case ')': watch.dialog_closed(); break;
      case 'R': watch.restart(); break;
    }
  }
  return {watch.answering(), sent};
}

TEST(Responsiveness, JudgesFromTicksWithoutAnAnswer) {
  struct Case {
    const char* steps;
    bool answering;
    int sent;
    const char* why;
  } cases[] = {
      {"", true, 0, "nothing sent yet"},
      {"tatata", true, 3, "every request answered before the next tick"},
      {"ttt", true, 1, "two ticks without an answer are within patience"},
      {"tttt", false, 1, "three ticks without an answer"},
      {"tttttttt", false, 1, "one request at a time, however long it waits"},
      {"tttta", true, 1, "a late answer brings the page back"},
      {"ttttat", true, 2, "and the next tick sends again"},
      {"tttat", true, 2, "an answer starts the count again"},
      {"tattatt", true, 3, "misses that an answer separates do not add up"},
      {"u", true, 0, "the engine alone is not enough before a request is late"},
      {"tut", true, 1, "nor with one missed tick"},
      {"tutt", false, 1, "the engine and half the patience agree"},
      {"tuttr", true, 1, "the engine takes it back"},
      {"t(tttt", true, 1, "a dialog of the page holds it on purpose"},
      {"t(tttt)", true, 1, "the time under the dialog does not count"},
      {"t(tttt)ttt", false, 1, "but no answer after the dialog does"},
      {"t((t)ttt", true, 1, "a dialog still open keeps it answering"},
      {"))t(t)tt", true, 1, "closing more dialogs than opened does nothing"},
      {"ttttR", true, 1, "a new process starts clean"},
      {"ttttRt", true, 2, "and is sent to at the next tick"},
      {"Rtttt", true, 1, "a process that never answered gets more patience"},
      {"Rttttttt", false, 1, "but not for ever"},
      {"Rtatttt", false, 2, "once it has answered, the usual patience"},
      {"tuttRt", true, 2, "forgetting the engine's judgement of the old process"},
  };
  for (const auto& c : cases) {
    Outcome outcome = play(c.steps);
    EXPECT_EQ(outcome.answering, c.answering) << c.steps << ": " << c.why;
    EXPECT_EQ(outcome.sent, c.sent) << c.steps << ": " << c.why;
  }
}

}  // namespace
