// Work handed to the GTK main loop from any thread.
#pragma once
#include <functional>

namespace shell::gtk {

// Runs `work` on the main loop's thread, later (never inline).
void run_on_main_loop(std::function<void()> work);

}  // namespace shell::gtk
