// The real program under the display: started with a notebook path on a session bus and
// keyring of its own, it shows a window with its page.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/gtk/test_support.h"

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

TEST(Program, StartsWithANotebookAndShowsItsPage) {
  TempHome home;
  const auto notebook = home.root() / "notes.html";
  std::ofstream(notebook) << "<!doctype html><title>Notes</title>";
  const auto log = home.root() / "program.log";
  const std::string program = std::string(QV_BUILD_DIR) + "/bin/quorvalent-desktop";
  const std::string bus = std::string(QV_SOURCE_DIR) + "/scripts/lib/with-session-bus";

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    execl("/bin/sh", "sh", "-c", ("exec '" + bus + "' '" + program + "' '" + notebook.string() + "' >'" + log.string() + "' 2>&1").c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  setpgid(child, child);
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

  kill(-child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
}

}  // namespace
}  // namespace shell::gtk::testing
