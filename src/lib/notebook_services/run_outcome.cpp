/*
 * Turns the end of a child process into a one-line JSON answer. await_success hands standard
 * output to the caller's sink piece by piece and keeps standard error aside, which becomes the
 * message of error_outcome unless a zero exit status or an earlier failure decides first.
 */
#include "lib/notebook_services/run_outcome.h"

#include <nlohmann/json.hpp>

#include "lib/source_file_map.h"

namespace notebook_services {

std::string success_outcome() { return R"({"success":true})"; }

std::string error_outcome(std::string_view message) {
  nlohmann::json outcome = {{"error", std::string(message)}};
  // With its default handler dump throws on invalid UTF-8, so a stray byte in a child's output
  // would cost the caller its answer.
  return outcome.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string error_outcome(std::string_view step, std::string_view description) {
  std::string message(step);
  message += ": ";
  message += description;
  return error_outcome(message);
}

shell::Result<std::filesystem::path> notebook_folder(std::string_view label) {
  auto file = app::get_source_file(label);
  if (!file) return shell::error("Notebook has not yet been saved");
  auto folder = file->parent_path();
  // A bare file name such as "a.html" has an empty parent path.
  if (folder.empty()) return shell::error("Failed to get source dir");
  return folder;
}

std::optional<std::string> await_success(shell::EventStream& events, const StdoutSink& on_stdout) {
  std::string errors;
  while (auto event = events.next()) {
    switch (event->kind) {
      case shell::ProcessEvent::Kind::Stdout:
        if (auto failed = on_stdout(event->data)) return failed;
        break;
      case shell::ProcessEvent::Kind::Stderr:
        errors += event->data;
        break;
      case shell::ProcessEvent::Kind::Error:
        return error_outcome(event->data);
      case shell::ProcessEvent::Kind::Terminated:
        // Any other status, or none after a signal, is passed over: the end of
        // the stream, which follows, answers with the standard error.
        if (event->code == 0) return std::nullopt;
        // Leaves the switch only; the loop reads on.
        break;
    }
  }
  return error_outcome(errors);
}

}  // namespace notebook_services
