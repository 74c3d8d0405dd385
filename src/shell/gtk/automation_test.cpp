// Who may drive the program from outside: only a program started with "--automation",
// and never a release build. The option never reaches GApplication, which knows no such
// option and would refuse to start.
#include "shell/gtk/automation.h"

#include <gtest/gtest.h>

#include "settings.h"

namespace shell::gtk {
namespace {

TEST(Automation, OnlyTheOptionTurnsItOnAndItIsTakenOffTheCommandLine) {
  using Args = std::vector<std::string>;
  struct Case {
    Args given;
    bool asked;
    Args left;
  } cases[] = {
      {{"quorvalent-desktop"}, false, {"quorvalent-desktop"}},
      {{"quorvalent-desktop", "/tmp/a.html"}, false, {"quorvalent-desktop", "/tmp/a.html"}},
      {{"quorvalent-desktop", "--automation"}, true, {"quorvalent-desktop"}},
      {{"quorvalent-desktop", "/tmp/a.html", "--automation", "/tmp/b.html", "--automation"},
       true,
       {"quorvalent-desktop", "/tmp/a.html", "/tmp/b.html"}},
      // Only the option itself, not a file or option that merely resembles it, nor the program's name.
      {{"quorvalent-desktop", "--automation=1", "/tmp/--automation"}, false, {"quorvalent-desktop", "--automation=1", "/tmp/--automation"}},
      {{"--automation"}, false, {"--automation"}},
      {{}, false, {}},
  };
  for (auto& c : cases) {
    Args arguments = c.given;
    EXPECT_EQ(take_automation_option(arguments), c.asked && !settings::releaseBuild) << ::testing::PrintToString(c.given);
    EXPECT_EQ(arguments, c.left) << ::testing::PrintToString(c.given);
  }
}

}  // namespace
}  // namespace shell::gtk
