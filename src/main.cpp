// The program's entry point.
#include <string>

#include "settings.h"
#include "shell/gtk/gtk_app.h"

int main() {
  shell::gtk::AppOptions options;
  options.application_id = std::string(settings::applicationIdentifier);
  return shell::gtk::run(options);
}
