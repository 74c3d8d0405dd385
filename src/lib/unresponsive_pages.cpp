#include "lib/unresponsive_pages.h"

#include "lib/stopped_notebooks.h"

namespace app {

void close_unanswered(shell::Window& window, std::function<void(bool close)> decide) {
  auto edited = window.document_edited();
  if (!edited) return;  // the window is gone already
  if (!edited.value()) return decide(true);
  // The changes live only in the stuck page, so they cannot be saved from here: the
  // user chooses between losing them and keeping the window (to wait, or stop the code).
  shell::MessageOptions question;
  question.text = kUnsavedChangesQuestion;
  window.app().confirm_dialog(std::move(question), std::move(decide));
}

void describe_unresponsive_pages(shell::AppBuilder& builder) {
  shell::UnresponsivePage unresponsive;
  unresponsive.notice = kNotRespondingNotice;
  unresponsive.stop_label = kStopCodeButton;
  unresponsive.unanswered_close = close_unanswered;
  unresponsive.stopped = [](shell::App& app, const std::string& label) { note_stopped(app, label); };
  builder.set_unresponsive_page(std::move(unresponsive));
}

}  // namespace app
