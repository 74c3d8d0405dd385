// Finding and running the interpreters of Node.js, Python and R cells.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace notebook_services {

struct Interpreter {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// Where each language's interpreter is looked for, in order. The notebook
// folder's own ".venv/bin/python3" always comes before the Python list.
struct InterpreterCandidates {
  std::vector<std::filesystem::path> node;
  std::vector<std::filesystem::path> python;
  std::vector<std::filesystem::path> r;
};
const InterpreterCandidates& default_interpreter_candidates();

// The first candidate of the language ("node", "python" or "r", compared
// exactly) that exists, links followed, with that language's fixed arguments.
// PATH is not consulted.
std::optional<Interpreter> find_interpreter(const std::filesystem::path& folder, std::string_view language);
std::optional<Interpreter> find_interpreter(const std::filesystem::path& folder, std::string_view language,
                                            const InterpreterCandidates& candidates);

// `interpret` with other candidate lists.
std::string interpret(std::string_view label, std::string_view interpreter, std::string_view input,
                      std::string_view output, const InterpreterCandidates& candidates);

}  // namespace notebook_services
