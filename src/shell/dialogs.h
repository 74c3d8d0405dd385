// The native dialogs: pick files, choose a save path, show a message, ask to confirm.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct OpenDialogOptions {
  bool multiple = false;
  bool directory = false;
  std::vector<FileFilter> filters;
  std::optional<std::string> title;
  std::optional<std::filesystem::path> default_path;
  std::optional<std::string> parent;  // window label
};

struct SaveDialogOptions {
  std::vector<FileFilter> filters;
  std::optional<std::string> title;
  // A bare file name is proposed in the Downloads folder; a path is used as given.
  std::optional<std::filesystem::path> default_path;
  std::optional<std::string> parent;
};

enum class MessageKind { info, warning, error };

struct MessageOptions {
  std::string text;
  std::optional<std::string> title;
  MessageKind kind = MessageKind::info;
};

// The toolkit's half, called on the main thread; every callback runs on the main thread.
// A cancelled dialog answers nothing.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  virtual void open(const OpenDialogOptions& options,
                    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
  virtual void save(const SaveDialogOptions& options, std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  virtual void message(const MessageOptions& options, std::function<void()> done) = 0;
  // confirm (OK/Cancel) and ask (Yes/No) differ only in their buttons.
  virtual void confirm(const MessageOptions& options, bool yes_no, std::function<void(bool)> done) = 0;
};

// The folder and name a save dialog starts with: a bare name goes to `downloads`.
std::optional<std::filesystem::path> effective_save_path(const std::optional<std::filesystem::path>& proposed,
                                                         const std::filesystem::path& downloads);

}  // namespace shell
