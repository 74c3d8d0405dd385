/*
 * Shows file choosers and message boxes without blocking: each public call builds a GTK dialog,
 * hands a handler to on_response, which shows it, and returns at once. The answer comes later as a
 * "response" signal; the handler reads what it needs from the widget, destroys it and then runs
 * the caller's callback. Saving can take several rounds, since a name that already exists leads to
 * a second dialog, and refusing there goes back to the chooser.
 */
#include "shell/gtk/native_dialogs.h"

#include <memory>

#include "shell/gtk/guard.h"

namespace shell::gtk {
namespace {

// The filters of a chooser, in order, with the one each GtkFileFilter stands for.
void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (size_t i = 0; i < filters.size(); ++i) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filters[i].name.c_str());
    for (const auto& extension : filters[i].extensions) {
      // "*" must bypass any_case_pattern, which would turn it into "*.[*]" and match only names
      // that end in a literal ".*".
      std::string pattern = extension == "*" ? "*" : any_case_pattern(extension);
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    // Stored from 1, because g_object_get_data gives null, read back as 0, for a filter that
    // carries no index.
    g_object_set_data(G_OBJECT(filter), "shell-filter-index", GSIZE_TO_POINTER(i + 1));
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Returns a pointer into `filters`, valid only while that vector lives. With no filter selected,
// the first one stands in; a filter without a stored index gives null, and so does an empty list
// with nothing selected.
const FileFilter* chosen_filter(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  if (!filter) return filters.empty() ? nullptr : &filters.front();
  size_t index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(filter), "shell-filter-index"));
  return index >= 1 && index <= filters.size() ? &filters[index - 1] : nullptr;
}

// Builds the dialog but leaves it hidden, so callers can still set folder, name and filters;
// on_response shows it. A title that is set but empty is used as it is, and only a missing one
// takes the fallback.
GtkWidget* file_chooser(GtkWindow* parent, const std::optional<std::string>& title, GtkFileChooserAction action,
                        const char* accept) {
  const char* fallback = action == GTK_FILE_CHOOSER_ACTION_SAVE ? "Save File"
                         : action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER ? "Open Folder" : "Open File";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title ? title->c_str() : fallback, parent, action, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  return dialog;
}

// GTK returns null when no local file is chosen, which becomes an empty path; otherwise the string
// is ours to free after the copy.
std::filesystem::path chooser_path(GtkFileChooser* chooser) {
  g_autofree char* name = gtk_file_chooser_get_filename(chooser);
  return name ? std::filesystem::path(name) : std::filesystem::path();
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning: return GTK_MESSAGE_WARNING;
    case MessageKind::error: return GTK_MESSAGE_ERROR;
    case MessageKind::info: break;
  }
  return GTK_MESSAGE_INFO;
}

GtkWidget* message_dialog(GtkWindow* parent, const MessageOptions& options, GtkMessageType type) {
  // The text goes through "%s", because this argument is a printf format: a message such as "100%
  // done" would otherwise be misread.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", options.text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title ? options.title->c_str() : "");
  return dialog;
}

// Moves `done` to the heap, where the signal connection owns it and deletes it with the closure.
// GObject holds the closure while a handler runs, so `done` may destroy the dialog and still use
// its own captures afterwards. It runs once for each response, which can be more than once if it
// leaves the dialog open.
template <class Done>
void on_response(GtkWidget* dialog, Done done) {
  auto* held = new Done(std::move(done));
  g_signal_connect_data(dialog, "response",
                        G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                          guarded("a dialog answer", [&] { (*static_cast<Done*>(data))(self, response); });
                        }),
                        held, [](gpointer data, GClosure*) { delete static_cast<Done*>(data); }, GConnectFlags(0));
  gtk_widget_show_all(dialog);
}

// Asks whether to replace an existing file; `answer` gets true for Replace. The question
// is modal over the chooser but runs no main loop of its own (as the chooser's own
// question would, inside its response handler).
void ask_replace(GtkWindow* chooser, const std::filesystem::path& path, std::function<void(bool)> answer) {
  // File names are bytes in any encoding, while GTK labels need UTF-8; this yields a displayable
  // form and is not used to open the file.
  g_autofree char* name = g_filename_display_name(path.filename().c_str());
  GtkWidget* ask = gtk_message_dialog_new(chooser, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                          "A file named \u201c%s\u201d already exists. Do you want to replace it?", name);
  gtk_dialog_add_buttons(GTK_DIALOG(ask), "_Cancel", GTK_RESPONSE_CANCEL, "_Replace", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(ask), GTK_RESPONSE_ACCEPT);
  on_response(ask, [answer = std::move(answer)](GtkDialog* self, gint response) {
    // The question goes first, since `answer` may destroy the chooser that is its parent.
    gtk_widget_destroy(GTK_WIDGET(self));
    answer(response == GTK_RESPONSE_ACCEPT);
  });
}

}  // namespace

// Builds a glob that matches the extension in any case, by putting each ASCII letter in a bracket
// pair: "mp3" becomes "*.[mM][pP]3". Glob characters are bracketed too, so that they match
// literally: "?" becomes "[?]". Other bytes, including those of UTF-8 sequences, pass through
// unchanged.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    if (g_ascii_isalpha(c)) {
      pattern += '[';
      pattern += g_ascii_tolower(c);
      pattern += g_ascii_toupper(c);
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

// Appends the filter's first extension unless the name already ends in one of them. With
// extensions "md" and "markdown", "Q3.report" becomes "Q3.report.md", while "notes.MARKDOWN" stays
// as it is. A filter that starts with "*" has no extension to offer, so the name is kept.
std::filesystem::path with_filter_extension(const std::filesystem::path& chosen, const FileFilter* filter) {
  if (!filter || filter->extensions.empty() || filter->extensions.front() == "*") return chosen;
  // Any other dot ("Q3.report") is part of the name: only the filter's own extensions, in any
  // case as the filter matches them, make the name one the filter shows.
  const std::string name = chosen.filename().native();
  for (const auto& extension : filter->extensions) {
    const std::string suffix = "." + extension;
    // The length is tested first, as the subtraction below would otherwise wrap round for a name
    // shorter than the suffix.
    if (name.size() >= suffix.size() &&
        g_ascii_strncasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str(), suffix.size()) == 0)
      return chosen;
  }
  std::filesystem::path out = chosen;
  // `+=` extends the file name itself; `/=` would add a new path component.
  out += "." + filter->extensions.front();
  return out;
}

void NativeDialogs::open(const OpenDialogOptions& options,
                         std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  const auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkWidget* dialog = file_chooser(parent_for_(options.parent), options.title, action, "_Open");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.default_path) {
    // The overload with an error code does not throw: a path that cannot be examined counts as no
    // directory and is offered as a file name.
    std::error_code ignored;
    if (std::filesystem::is_directory(*options.default_path, ignored))
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
  }
  on_response(dialog, [done = std::move(done)](GtkDialog* self, gint response) {
    std::optional<std::vector<std::filesystem::path>> picked;
    // Any other response, such as Cancel or closing the window, leaves `picked` empty, which tells
    // the caller that nothing was chosen.
    if (response == GTK_RESPONSE_ACCEPT) {
      picked.emplace();
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
      for (GSList* at = names; at; at = at->next) picked->emplace_back(static_cast<char*>(at->data));
      g_slist_free_full(names, g_free);
      // An accepted but empty selection is reported like a cancel, so `done` does not receive an
      // empty list.
      if (picked->empty()) picked.reset();
    }
    // The names had to be read while the chooser existed. It is destroyed before `done` runs, so
    // that a callback which throws or opens another dialog does not leave it on screen.
    gtk_widget_destroy(GTK_WIDGET(self));
    done(std::move(picked));
  });
}

void NativeDialogs::save(const SaveDialogOptions& options, std::function<void(std::optional<std::filesystem::path>)> done) {
  GtkWidget* dialog = file_chooser(parent_for_(options.parent), options.title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  // The overwrite question is ours (below): the chooser's own would ask only about the
  // name as typed, and from a main loop nested in its response handler.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  add_filters(chooser, options.filters);
  if (options.default_path) {
    // Folder and name are set apart because the file need not exist yet: "/tmp/notes.md" gives
    // folder "/tmp" and name "notes.md", a bare "notes.md" sets only the name, and "/tmp/" only
    // the folder.
    if (options.default_path->has_parent_path())
      gtk_file_chooser_set_current_folder(chooser, options.default_path->parent_path().c_str());
    if (options.default_path->has_filename())
      gtk_file_chooser_set_current_name(chooser, options.default_path->filename().c_str());
  }
  using Done = std::function<void(std::optional<std::filesystem::path>)>;
  // Shared between this handler and the replace question. It cannot be moved into the question,
  // because after a refusal the chooser may be accepted again and needs it once more.
  auto finish = std::make_shared<Done>(std::move(done));
  // The filters are copied, since `options` is only a reference and the user answers after save
  // has returned.
  on_response(dialog, [filters = options.filters, finish](GtkDialog* self, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) {
      gtk_widget_destroy(GTK_WIDGET(self));
      return (*finish)(std::nullopt);
    }
    auto* chooser = GTK_FILE_CHOOSER(self);
    std::filesystem::path picked = chooser_path(chooser);
    if (picked.empty()) return;  // nothing chosen yet: the dialog stays
    // The name with its extension appended may be another file that exists.
    std::filesystem::path chosen = with_filter_extension(picked, chosen_filter(chooser, filters));
    std::error_code ignored;
    if (!std::filesystem::exists(chosen, ignored)) {
      gtk_widget_destroy(GTK_WIDGET(self));
      return (*finish)(std::move(chosen));
    }
    // Cancel keeps the chooser open for another name.
    ask_replace(GTK_WINDOW(self), chosen, [self, finish, chosen](bool replace) {
      // The callback has not run yet, and the chooser's handler is still connected for the next
      // response.
      if (!replace) return;
      gtk_widget_destroy(GTK_WIDGET(self));
      (*finish)(chosen);
    });
  });
}

void NativeDialogs::message(const MessageOptions& options, std::function<void()> done) {
  GtkWidget* dialog = message_dialog(parent_for_(std::nullopt), options, message_type(options.kind));
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
  // Any response counts, so closing the window also runs `done`.
  on_response(dialog, [done = std::move(done)](GtkDialog* self, gint) {
    gtk_widget_destroy(GTK_WIDGET(self));
    done();
  });
}

void NativeDialogs::confirm(const MessageOptions& options, bool yes_no, std::function<void(bool)> done) {
  // A plain question gets the question icon; warnings and errors keep their own.
  const auto type = options.kind == MessageKind::info ? GTK_MESSAGE_QUESTION : message_type(options.kind);
  GtkWidget* dialog = message_dialog(parent_for_(std::nullopt), options, type);
  if (yes_no) gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_No", GTK_RESPONSE_NO, "_Yes", GTK_RESPONSE_YES, nullptr);
  else gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, "_OK", GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), yes_no ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  on_response(dialog, [done = std::move(done)](GtkDialog* self, gint response) {
    gtk_widget_destroy(GTK_WIDGET(self));
    // Only one of the two accepting responses is on offer in a given dialog, so testing both
    // serves either button set. Closing the window gives neither and counts as a refusal.
    done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  });
}

}  // namespace shell::gtk
