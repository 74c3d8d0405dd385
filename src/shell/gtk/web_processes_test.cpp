// The engine's first web process starts before the application does, and the first shown
// window's page runs in it; every later window's page runs in a process of its own, so a
// page stuck in a script in one of them holds up no other window.
#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

const std::string kPage = shell_page("", "window.spin = () => setTimeout(() => { for (;;) {} }, 50);");

// Opens "first" and "second", makes the page of `stuck` spin, and answers whether the
// other one, and a window opened after, still answer.
void expect_the_others_answer(const std::string& stuck, const std::string& other) {
  serve_shell_module();
  ASSERT_TRUE(add_fixture_page("/test/spinning.html", kPage).ok());
  Harness harness;
  harness.run([&] {
    harness.open("first", "/test/spinning.html");
    harness.open("second", "/test/spinning.html");
    harness.eval(stuck, "window.spin(); return true;");
    ASSERT_TRUE(spin_until([&] { return !harness.backend->page(stuck)->answering(); }, std::chrono::seconds(20)));
    EXPECT_EQ(harness.eval(other, "return 6 * 7;"), json(42));
    EXPECT_TRUE(harness.backend->page(other)->answering());
    harness.open("third", "/test/spinning.html");
    EXPECT_EQ(harness.eval("third", "return 6 * 7;"), json(42));
  });
}

TEST(WebProcesses, ALaterWindowsStuckPageHoldsUpNeitherTheFirstNorANewWindow) { expect_the_others_answer("second", "first"); }

TEST(WebProcesses, TheFirstWindowsStuckPageHoldsUpNoLaterWindow) { expect_the_others_answer("first", "second"); }

}  // namespace
}  // namespace shell::gtk::testing
