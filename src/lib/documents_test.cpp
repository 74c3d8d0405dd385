#include "lib/documents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "lib/launch.h"
#include "lib/source_file_map.h"
#include "lib/testing/documents_app.h"
#include "lib/windows.h"
#include "shell/tasks.h"

namespace {

namespace fs = std::filesystem;
using app::testing::DocumentsApp;
using app::testing::read_file;
using app::testing::write_file;
using json = nlohmann::json;


// The type and window of every record the telemetry service received.
std::multiset<std::pair<std::string, std::string>> records(DocumentsApp& t, std::size_t count) {
  // A multiset ignores the order in which records arrived but still counts duplicates.
  std::multiset<std::pair<std::string, std::string>> out;
  for (auto& body : t.beacon_bodies(count)) {
    auto event = json::parse(body)["events"][0];
    // A record without a window has a null id, kept here as "" so that it can still be compared.
    out.emplace(event["type"], event["data"]["window_id"].is_null() ? "" : event["data"]["window_id"].get<std::string>());
  }
  return out;
}

TEST(FileNew, OneLineOneRecordAndAnEmptyNotebook) {
  DocumentsApp t;
  app::file_new(t.app());
  auto lines = t.output.out();
  ASSERT_EQ(lines.size(), 1u);
  // The label must be "editor-" and a version 4 UUID: the 4 that opens the third group is the
  // version, and 8, 9, a or b opening the fourth is the variant.
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex("^file_new editor-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")))
      << lines[0];
  // "file_new " is nine characters long, so the rest of the line is the label.
  auto label = lines[0].substr(9);
  EXPECT_EQ(t.editors(), std::vector<std::string>{label});
  // An untitled window has no map entry, which is why `load` answers "" for it.
  EXPECT_FALSE(app::get_source_file(label));
  EXPECT_EQ(t.controls().call(label, "load").value(), "");
  EXPECT_EQ(records(t, 1), (std::multiset<std::pair<std::string, std::string>>{{"desktop:file:new", label}}));
}

struct Opening : ::testing::Test {
  // Guards the map and the set below, which are filled from the clock and window event callbacks
  // while the test body runs on another thread.
  std::mutex mutex;
  std::map<std::string, bool> entry_at_first_event;  // label -> its map entry existed then
  std::unique_ptr<DocumentsApp> t;
  std::set<std::thread::id> record_threads;
  fs::path a, b, c;

  void SetUp() override {
    auto count_threads = [this](app::Environment& environment) {
      // Replaces the telemetry clock so that each reading notes its thread. That tells the test
      // where the records were made.
      environment.services.now = [this] {
        std::lock_guard lock(mutex);
        record_threads.insert(std::this_thread::get_id());
        return std::chrono::system_clock::now();
      };
    };
    t = std::make_unique<DocumentsApp>(count_threads, [this](shell::AppBuilder& builder) {
      builder.add_window_event_handler([this](shell::Window& window, const shell::WindowEvent&) {
        std::lock_guard lock(mutex);
        // emplace keeps the first value stored for a label, so later events of the same window
        // cannot hide an entry that was missing at the start.
        entry_at_first_event.emplace(window.label(), app::get_source_file(window.label()).has_value());
      });
    });
    a = t->test->dir.path() / "a.html";
    b = t->test->dir.path() / "b.html";
    write_file(a, "<notebook>a</notebook>");
    c = t->test->dir.path() / "c.html";
    write_file(b, "<notebook>b</notebook>");
    write_file(c, "<notebook>c</notebook>");
  }
  // Members are destroyed in reverse order, so `record_threads` would go before `t` while the
  // callbacks could still write to it. Ending the application here avoids that.
  void TearDown() override { t.reset(); }
};

TEST_F(Opening, EachPickedFileOpensInItsOwnWindowInOrder) {
  // The answer is scripted before the dialog is asked for.
  t->controls().script_open(std::vector<fs::path>{a, b, c});
  app::file_open(t->app());
  ASSERT_TRUE(t->controls().pump_until([&] { return t->editors().size() == 3; }));
  // The last window can exist before its record has been sent, since telemetry follows the build.
  // Waiting lets the callback finish.
  shell::wait_for_tasks();

  auto requests = t->controls().dialog_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, "open");
  ASSERT_EQ(requests[0].filters.size(), 1u);
  EXPECT_EQ(requests[0].filters[0].name, "type");
  EXPECT_EQ(requests[0].filters[0].extensions, std::vector<std::string>{"html"});
  EXPECT_FALSE(requests[0].title || requests[0].default_path);

  std::vector<std::string> lines;
  // Telemetry prints lines of its own, which are left out so that only the "file_open" lines are
  // counted and matched by position.
  for (auto& line : t->output.out())
    if (line.rfind("telemetry: ", 0) != 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  std::vector<std::string> labels;
  const fs::path expected[] = {a, b, c};
  for (std::size_t i = 0; i < 3; ++i) {
    std::smatch match;
    // A UUID is 36 characters: 32 hex digits and 4 hyphens. The first group captures the label,
    // the second the path.
    ASSERT_TRUE(std::regex_match(lines[i], match, std::regex("^file_open (editor-[0-9a-f-]{36}): (.*)$"))) << lines[i];
    labels.push_back(match[1]);
    EXPECT_EQ(match[2], expected[i].string());
    EXPECT_EQ(app::get_source_file(labels.back()), expected[i]);
  }
  // A set drops duplicates, so a size of 3 means that no two windows share a label.
  EXPECT_EQ(std::set<std::string>(labels.begin(), labels.end()).size(), 3u);
  EXPECT_EQ(t->controls().call(labels[1], "load").value(), "<notebook>b</notebook>");
  EXPECT_EQ(t->controls().call(labels[2], "load").value(), "<notebook>c</notebook>");

  std::multiset<std::pair<std::string, std::string>> opened;
  for (auto& label : labels) opened.emplace("desktop:file:open", label);
  EXPECT_EQ(records(*t, 3), opened);

  std::lock_guard lock(mutex);
  // at() throws for a label without an event, so a window that never reported one fails the test
  // as well.
  for (auto& label : labels) EXPECT_TRUE(entry_at_first_event.at(label)) << "the window came before its file";
  // The picked files were opened (and their records made) on the dialog's own thread.
  EXPECT_EQ(record_threads.size(), 1u);
  EXPECT_EQ(record_threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(Opening, AFileAlreadyOpenBringsItsWindowToTheFront) {
  t->controls().script_open(std::vector<fs::path>{a, b});
  app::file_open(t->app());
  ASSERT_TRUE(t->controls().pump_until([&] { return t->editors().size() == 2; }));
  shell::wait_for_tasks();
  std::string shows_a, shows_b;
  // The conditional picks which variable to assign: the window whose entry is a.html goes to
  // `shows_a`, the other to `shows_b`.
  for (auto& label : t->editors()) (app::get_source_file(label) == a ? shows_a : shows_b) = label;
  ASSERT_FALSE(shows_a.empty() || shows_b.empty());
  // Taken after the tasks are done, so that late output from the first two files is not counted
  // against the loop below.
  const auto before = t->output.out().size();

  // Other spellings and links of a.html are the same file; a copy is another file.
  const auto folder = t->test->dir.path();
  fs::create_directory(folder / "sub");
  fs::create_symlink(a, folder / "link.html");
  fs::create_hard_link(a, folder / "hard.html");
  fs::copy_file(a, folder / "copy.html");
  // All four lead stat to the same device and inode: the plain path, a detour through "sub" (which
  // has to exist for ".." to resolve), a symbolic link and a hard link.
  const fs::path same[] = {a, folder / "sub" / ".." / "a.html", folder / "link.html", folder / "hard.html"};
  for (auto& path : same) {
    SCOPED_TRACE(path);
    // File › Open, and a file handed over by a second launch.
    for (bool handed_over : {false, true}) {
      // Focus moves to the other window before every attempt. Otherwise the window of a.html would
      // still be in front from the previous round and the check would pass without any work.
      ASSERT_TRUE(t->app().window(shows_b)->set_focus().ok());
      t->controls().run_until_idle();
      ASSERT_FALSE(t->app().window(shows_a)->is_focused());
      // The second route passes the path as a file URL through the run event handler, without a
      // dialog.
      if (handed_over) {
        shell::RunEvent opened(shell::RunEvent::Kind::FilesOpened);
        opened.urls.push_back("file://" + path.string());
        app::handle_run_event(t->app(), opened);
      } else {
        t->controls().script_open(std::vector<fs::path>{path});
        app::file_open(t->app());
      }
      EXPECT_TRUE(t->controls().pump_until([&] { return t->app().window(shows_a)->is_focused(); }));
      shell::wait_for_tasks();
      EXPECT_EQ(t->editors().size(), 2u);
    }
  }
  // on_files_picked prints its line only after the focus check has failed, so a match leaves the
  // output as it was.
  EXPECT_EQ(t->output.out().size(), before) << "a focused window is no new window";

  t->controls().script_open(std::vector<fs::path>{folder / "copy.html"});
  app::file_open(t->app());
  // The copy has the same bytes but an inode of its own, so it gets a third window.
  EXPECT_TRUE(t->controls().pump_until([&] { return t->editors().size() == 3; }));
}

TEST_F(Opening, CancelDoesNothing) {
  t->controls().script_open(std::nullopt);
  app::file_open(t->app());
  // Waits until the dialog has really been asked for. Without this the checks for emptiness could
  // pass before anything had happened.
  t->controls().pump_until([&] { return !t->controls().dialog_requests().empty(); });
  shell::wait_for_tasks();
  t->controls().run_until_idle();
  EXPECT_TRUE(t->editors().empty());
  EXPECT_TRUE(t->output.out().empty());
  EXPECT_TRUE(t->beacons.requests().empty());
}

struct HelpDocs : ::testing::Test {
  // The resolver reads `resources`, which is declared after `t` and takes its value from the
  // folder of `t`. It must therefore not be called before the fixture is fully constructed.
  DocumentsApp t{[this](app::Environment& environment) {
    environment.resolve_resource = [this](const fs::path& relative) -> std::optional<fs::path> {
      if (relative.is_absolute()) return std::nullopt;
      return resources / relative;
    };
  }};
  fs::path resources = t.test->dir.path() / "resources";
  void SetUp() override {
    fs::create_directories(resources / "docs");
    write_file(resources / "docs" / "welcome.html", "<notebook readonly>welcome</notebook>");
  }
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. With no editor
  // it returns "" instead of indexing an empty list.
  std::string only_editor() {
    auto editors = t.editors();
    EXPECT_EQ(editors.size(), 1u);
    return editors.empty() ? "" : editors[0];
  }
};

TEST_F(HelpDocs, OpenTheResourceFileSilently) {
  app::show_doc(t.app(), "docs/welcome.html");
  auto label = only_editor();
  auto file = app::get_source_file(label);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->is_absolute());
  EXPECT_EQ(*file, resources / "docs" / "welcome.html");
  EXPECT_EQ(t.controls().call(label, "load").value(), "<notebook readonly>welcome</notebook>");
  // Shipped with the program: its cells run without asking.
  EXPECT_EQ(t.controls().call(label, "is_notebook_trusted").value(), true);
  shell::wait_for_tasks();
  // Unlike File › Open, show_doc prints no "file_open" line and makes no record, even though a
  // window was opened.
  EXPECT_TRUE(t.output.out().empty());
  EXPECT_TRUE(t.beacons.requests().empty());
}

TEST_F(HelpDocs, ADocumentOpenAlreadyIsBroughtToTheFront) {
  app::show_doc(t.app(), "docs/welcome.html");
  auto label = only_editor();
  // The new notebook takes the focus, so that only the second show_doc can explain the document
  // being in front again.
  app::file_new(t.app());
  t.controls().run_until_idle();
  ASSERT_FALSE(t.app().window(label)->is_focused());
  app::show_doc(t.app(), "docs/welcome.html");
  t.controls().run_until_idle();
  // The document and the new notebook; a third window would mean the document had been opened
  // twice.
  EXPECT_EQ(t.editors().size(), 2u);
  EXPECT_TRUE(t.app().window(label)->is_focused());
}

TEST_F(HelpDocs, AMissingDocumentOpensANewNotebook) {
  // SetUp never writes this file, but the resolver only joins paths and still returns one. stat
  // then fails, so no window counts as showing it and a new one opens. Its `load` cannot read the
  // file, answers "" and drops the entry.
  app::show_doc(t.app(), "docs/release-notes.html");
  auto label = only_editor();
  EXPECT_EQ(t.controls().call(label, "load").value(), "");
  EXPECT_FALSE(app::get_source_file(label));
}

// No path comes back for the absolute name, so show_doc reaches shell::fatal, which prints the
// message and exits with 101. EXPECT_EXIT runs that in a child process.
TEST(HelpDocsDeathTest, AnUnresolvableResourceStopsTheProcess) {
  EXPECT_EXIT(
      {
        shell::testing::TestApp t;
        app::show_doc(*t.app, "/etc/passwd");
      },
      ::testing::ExitedWithCode(101), "^Failed to resolve resource");
}

// Uses the default environment instead of the fixture's resolver, so it reads the real resource
// folder and fails when a document is missing from it.
TEST(ShippedHelpDocs, AreFoundInTheResourceFolder) {
  for (auto name : {"docs/welcome.html", "docs/release-notes.html", "docs/keyboard-shortcuts.html"}) {
    auto path = app::Environment().resolve_resource(name);
    ASSERT_TRUE(path) << name;
    auto text = read_file(*path);
    EXPECT_NE(text.find("<notebook theme=\"air\" readonly=\"\">"), std::string::npos) << *path;
  }
}

// What `load` answers, and what it does to the window's entry and to the file.
struct Loading : ::testing::Test {
  DocumentsApp t;
  fs::path file = t.test->dir.path() / "n.html";
  std::string label = app::new_editor_label();
  // The window starts without a map entry; each test sets the entry itself to choose what `load`
  // meets.
  void SetUp() override { ASSERT_TRUE(app::editor_new(t.app(), label).ok()); }
  json load(const std::string& who) { return t.controls().call(who, "load").value(); }
};

TEST_F(Loading, ReadableTextComesBackExactly) {
  // Reading in text mode, dropping the byte order mark or adding a final line break would each
  // change this text.
  const std::string text = "\xEF\xBB\xBF<notebook>\r\n  caf\xC3\xA9 \xF0\x9F\x93\x93\r\n</notebook>";  // BOM, CRLF, no final line break
  write_file(file, text);
  app::set_source_file(label, file);
  EXPECT_EQ(load(label), text);
  EXPECT_EQ(app::get_source_file(label), file);
}

TEST_F(Loading, AnUnreadableFileAnswersEmptyAndIsForgotten) {
  // In UTF-8 the byte E9 starts a three-byte character, but the next byte here is "<", which
  // cannot continue one, so the text is invalid.
  const std::string latin1 = "<notebook>caf\xE9</notebook>";
  struct Case {
    const char* name;
    std::function<void()> prepare;
  };
  // The order matters, since each case starts from what the one before left: the second deletes
  // the file the first wrote, and the third puts a folder where that file was. Removing a path
  // that is already gone is not an error.
  const Case cases[] = {
      {"not UTF-8", [&] { write_file(file, latin1); }},
      {"deleted", [&] { fs::remove(file); }},
      {"a folder", [&] { fs::remove(file), fs::create_directory(file); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    // Set again for every case, because the load before it removed the entry.
    app::set_source_file(label, file);
    EXPECT_EQ(load(label), "");
    EXPECT_FALSE(app::get_source_file(label));
  }
  // The first save after such a load asks where to write and leaves the file alone.
  fs::remove(file);
  write_file(file, latin1);
  app::set_source_file(label, file);
  EXPECT_EQ(load(label), "");
  // An empty answer means that the dialog is cancelled, and the save then answers "".
  t.controls().script_save(std::nullopt);
  EXPECT_EQ(t.controls().call(label, "save", {{"notebook", "<notebook></notebook>"}}).value(), "");
  EXPECT_EQ(t.controls().dialog_requests().size(), 1u);
  // The original bytes are still there: with its entry gone, the window had no path to write to.
  EXPECT_EQ(read_file(file), latin1);
}

TEST_F(Loading, WindowsWithoutAFileAnswerEmpty) {
  ASSERT_TRUE(app::signin_new(t.app()).ok());
  EXPECT_EQ(load(label), "");
  // The sign-in window goes through the same command as an editor, and having no entry is not an
  // error for it.
  EXPECT_EQ(load("signin"), "");
  EXPECT_FALSE(app::get_source_file("signin"));
}

}  // namespace
