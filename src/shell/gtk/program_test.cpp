// The real program under the display: started with a notebook path on a session bus and
// keyring of its own, it shows a window with its page.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

std::string run_text(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[512];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Starts the program with `notebook` on a session bus and keyring of its own, after the
// shell lines `prepare` have run in its home; what it prints goes to `log`.
pid_t start_program(const std::filesystem::path& notebook, const std::filesystem::path& log,
                    const std::string& prepare = "") {
  const std::string program = std::string(QV_BUILD_DIR) + "/bin/quorvalent-desktop";
  const std::string bus = std::string(QV_SOURCE_DIR) + "/scripts/lib/with-session-bus";
  const auto script = log.parent_path() / "start.sh";
  std::ofstream(script) << "set -e\n" << prepare << "\nexec '" << program << "' '" << notebook.string() << "'\n";
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", ("exec '" + bus + "' sh '" + script.string() + "' >'" + log.string() + "' 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) setpgid(child, child);
  return child;
}

void stop_program(pid_t child) {
  kill(-child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST(Program, StartsWithANotebookAndShowsItsPage) {
  TempHome home;
  const auto notebook = home.root() / "notes.html";
  std::ofstream(notebook) << "<!doctype html><title>Notes</title>";
  const auto log = home.root() / "program.log";
  pid_t child = start_program(notebook, log);
  ASSERT_GT(child, 0);
  // A window of the program appears (an editor, or the sign-in window when no account is stored).
  std::string windows;
  for (int i = 0; i < 300 && windows.empty(); ++i) {
    windows = run_text("xdotool search --onlyvisible --name '^(Untitled|Quorvalent Desktop|.*Notes.*)$' 2>/dev/null");
    if (windows.empty()) usleep(100000);
  }
  ASSERT_FALSE(windows.empty()) << "no window; the program printed:\n" << run_text("cat '" + log.string() + "'");
  sleep(3);  // the page draws
  const std::string shot = std::string(QV_BUILD_DIR) + "/program-window.png";
  run_text("import -window root '" + shot + "' 2>&1");
  EXPECT_TRUE(std::filesystem::exists(shot));
  std::cout << "screenshot: " << shot << "\nprinted:\n" << run_text("cat '" + log.string() + "'") << std::endl;
  EXPECT_EQ(run_text("grep -c 'CRITICAL' '" + log.string() + "'"), "0\n");

  stop_program(child);
}

// Signed in (an account key stored) and this version's release notes already shown: the
// launch step opens a new notebook only when no window is visible, so the notebook named
// on the command line, which opens before it, is the only one.
TEST(Program, ANotebookNamedAtLaunchIsTheOnlyNotebookThatOpens) {
  TempHome home;
  const auto notebook = home.root() / "notes.html";
  std::ofstream(notebook) << "<!doctype html><title>Notes</title>";
  const auto log = home.root() / "program.log";
  const auto context = context::inner(context::embedded_asset_table());
  const std::string& id = context->configuration.identifier;
  const std::string store = "\"$XDG_DATA_HOME/" + id + "\"";
  const std::string prepare =
      "mkdir -p " + store + "\n" +
      "echo '{\"last-release-notes\":\"" + context->packageInformation.version.to_string() + "\"}' > " + store +
      "/store.json\n" +
      "printf qv-standin-0123456789abcdef0123456789abcdef | secret-tool store --label=key xdg:schema " + id +
      " service " + id + " account api-key";
  pid_t child = start_program(notebook, log, prepare);
  ASSERT_GT(child, 0);
  std::string printed;
  for (int i = 0; i < 300 && printed.find("opened editor-") == std::string::npos; ++i) {
    usleep(100000);
    printed = run_text("cat '" + log.string() + "'");
  }
  sleep(2);  // the launch step follows the files at once; time for a late window all the same
  printed = run_text("cat '" + log.string() + "'");
  stop_program(child);
  EXPECT_NE(printed.find("opened editor-"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("file_new"), std::string::npos) << printed;
}

}  // namespace
}  // namespace shell::gtk::testing
