// What a window does while its page is stuck in a script (a cell in an endless loop):
// the window says that the notebook's code is not responding and offers to stop it, and
// a close or Quit that the page cannot answer is decided here instead.
#pragma once
#include "shell/app.h"

namespace app {

// The bar's text and button.
inline constexpr const char* kNotRespondingNotice =
    "The notebook's code is not responding. Stop it to open the notebook again from its file, without running its cells.";
inline constexpr const char* kStopCodeButton = "_Stop the Code";
// The question the page asks before unsaved changes are closed away, asked natively
// when the page cannot ask it.
inline constexpr const char* kUnsavedChangesQuestion = "You have unsaved changes. Are you sure you want to close?";

// A close the page did not answer: a window whose notebook its file already holds
// (autosaving, or blank, so not marked edited) closes; one marked edited asks first.
void close_unanswered(shell::Window& window, std::function<void(bool close)> decide);

void describe_unresponsive_pages(shell::AppBuilder& builder);

}  // namespace app
