// The program's entry point: everything happens in `run`. The program reads no options
// of its own; the command line goes to the shell, which hands the files named there to
// the program as "files opened".
#include "lib/run.h"
#include "shell/gtk/gtk_app.h"
#include "shell/http.h"
#include "shell/startup_trace.h"

int main(int argc, char** argv) {
  shell::trace_startup("main");
  // The environment first, while the program has one thread: the client library's loading
  // beside the start reads it.
  shell::gtk::prepare_environment();
  shell::http::load_client_early();
  shell::gtk::BackendOptions options;
  options.arguments.assign(argv, argv + argc);
  return app::run(shell::gtk::make_backend(std::move(options)));
}
