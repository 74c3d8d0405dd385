/*
 * Posts closures to the default main context as one-shot sources, each heap-allocated and freed by
 * its source's destroy notify, and tells whether the calling thread owns that context.
 */
#include "shell/gtk/main_loop.h"

#include <glib.h>

#include "shell/gtk/guard.h"

namespace shell::gtk {

void run_on_main_loop(std::function<void()> work) {
  auto* job = new std::function<void()>(std::move(work));
  GSource* source = g_idle_source_new();
  // Idle sources start at a lower priority; at the default one a job does not wait behind redraws.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        guarded("a main-loop job", *static_cast<std::function<void()>*>(data));
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

}  // namespace shell::gtk
