// The program's entry point: no command line; everything happens in `run`.
#include "lib/run.h"
#include "shell/gtk/gtk_app.h"

int main() { return app::run(shell::gtk::make_backend()); }
