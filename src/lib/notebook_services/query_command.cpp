// The `query` command: runs the SQL companion program beside the executable, with the
// query on its standard input.
#include <nlohmann/json.hpp>

#include "lib/notebook_services/services.h"
#include "lib/notebook_services/run_outcome.h"
#include "shell/process.h"

namespace notebook_services {
namespace {

std::string_view type_name(const nlohmann::json& value) {
  return value.is_number() ? "number" : value.type_name();
}

// `body` must be exactly one JSON array of strings, white space around it
// allowed; the error is the reader's description.
shell::Result<std::vector<std::string>> read_arguments(std::string_view body) {
  nlohmann::json parsed;
  try {
    parsed = nlohmann::json::parse(body);
  } catch (const nlohmann::json::parse_error& error) {
    std::string message = error.what();
    // "[json.exception.parse_error.101] parse error at …": the tag says nothing to a user.
    if (auto tag_end = message.find("] "); message.rfind("[json.exception", 0) == 0 && tag_end != std::string::npos)
      message.erase(0, tag_end + 2);
    return shell::error(message);
  }
  if (!parsed.is_array()) return shell::error("expected an array of strings, found " + std::string(type_name(parsed)));
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (!parsed[i].is_string())
      return shell::error("expected a string at index " + std::to_string(i) + ", found " +
                          std::string(type_name(parsed[i])));
    auto text = parsed[i].get<std::string>();
    // A program argument ends at its first NUL: the companion would see another text.
    if (text.find('\0') != std::string::npos)
      return shell::error("the string at index " + std::to_string(i) + " holds a NUL character");
    arguments.push_back(std::move(text));
  }
  return arguments;
}

std::string run_query(std::string_view label, std::string_view body, const shell::Result<std::filesystem::path>& companion) {
  auto folder = notebook_folder(label);
  if (!folder) return error_outcome(folder.error());
  auto arguments = read_arguments(body);
  if (!arguments) return error_outcome("Invalid JSON format for arguments", arguments.error());
  if (!companion) return error_outcome(companion.error());

  // The SQL text and its parameters go on standard input, where no other user of the
  // machine reads them (a command line is anyone's to see).
  auto spawned = shell::spawn({companion.value(), {"--root", folder->string()}, std::nullopt});
  if (!spawned) return error_outcome("Failed to spawn query sidecar", spawned.error());
  shell::Child child = std::move(spawned->child);
  child.write(nlohmann::json(*arguments).dump());
  child.close_stdin();
  auto failed = await_success(spawned->events, [](std::string_view) { return std::optional<std::string>(); });
  return failed ? *failed : success_outcome();
}

}  // namespace

std::string query(std::string_view label, std::string_view body) {
  return run_query(label, body, shell::sidecar_path("query"));
}

std::string query(std::string_view label, std::string_view body, const std::filesystem::path& companion_dir) {
  return run_query(label, body, companion_dir / "query");
}

}  // namespace notebook_services
