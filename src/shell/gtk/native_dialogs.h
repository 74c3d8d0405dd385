// The toolkit's dialogs: file choosers (not the portal), messages and confirmations.
#pragma once
#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "shell/dialogs.h"

namespace shell::gtk {

class NativeDialogs : public DialogBackend {
 public:
  // `parent_for` finds the window a dialog belongs to: the named one, else the active one.
  explicit NativeDialogs(std::function<GtkWindow*(const std::optional<std::string>&)> parent_for)
      : parent_for_(std::move(parent_for)) {}

  void open(const OpenDialogOptions& options,
            std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::filesystem::path>)> done) override;
  void message(const MessageOptions& options, std::function<void()> done) override;
  void confirm(const MessageOptions& options, bool yes_no, std::function<void(bool)> done) override;

 private:
  std::function<GtkWindow*(const std::optional<std::string>&)> parent_for_;
};

// The glob that matches a file extension in any case: "html" gives "*.[hH][tT][mM][lL]".
std::string any_case_pattern(const std::string& extension);
// The path a save dialog answers: `chosen` with the filter's first extension appended
// when the file name has none.
std::filesystem::path with_filter_extension(const std::filesystem::path& chosen, const FileFilter* filter);

}  // namespace shell::gtk
