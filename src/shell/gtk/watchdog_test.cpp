// A page stuck in a script, in the real window: the window notices within a few seconds
// and shows its bar, a close the page cannot answer is decided without it, and stopping
// the page loads it again marked as stopped.
#include "shell/gtk/testing/harness.h"
#include "shell/gtk/watchdog.h"

namespace shell::gtk::testing {
namespace {

const char* const kLabel = "editor-0c9d8e7f-6a5b-4c3d-8e2f-1a0b9c8d7e6f";

// Listens for close requests (so a close asks the page), and spins when told to.
const std::string kPage = shell_page("", "shell.onCloseRequested(() => {}).then(() => { window.listening = true; });"
                                         "window.spin = () => setTimeout(() => { for (;;) {} }, 50);");

class Watchdogs : public ::testing::Test {
 protected:
  void SetUp() override {
    serve_shell_module();
    ASSERT_TRUE(add_fixture_page("/test/watched.html", kPage).ok());
  }

  PageView& page() { return *harness.backend->page(kLabel); }
  bool notice_shown() { return gtk_widget_get_visible(page().notice()); }

  // Opens the page and makes it spin; answers how long the window took to notice.
  std::chrono::milliseconds open_and_spin() {
    harness.open(kLabel, "/test/watched.html");
    EXPECT_TRUE(spin_until([&] { return harness.eval(kLabel, "return window.listening === true;") == json(true); }));
    EXPECT_TRUE(page().answering());
    EXPECT_FALSE(notice_shown());
    harness.eval(kLabel, "window.spin(); return true;");
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(spin_until([&] { return !page().answering(); }, std::chrono::seconds(20)));
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  }

  Harness harness;
};

TEST_F(Watchdogs, AStuckPageIsNoticedAndItsCloseIsDecidedWithoutIt) {
  harness.run([&] {
    const auto noticed = open_and_spin();
    // The patience in ticks after the unanswered one (half of it when the engine agrees);
    // a page whose first check had not come back yet still has the longer first patience.
    EXPECT_GE(noticed, Watchdog::kTick * ((Watchdog::kPatience + 1) / 2 - 1));
    EXPECT_LE(noticed, Watchdog::kTick * (Watchdog::kFirstPatience + 3));
    EXPECT_TRUE(notice_shown());

    // Not marked edited: the close goes through though the page never answers.
    ASSERT_TRUE(harness.app->window(kLabel)->request_close().ok());
    EXPECT_TRUE(spin_until([&] { return !harness.app->window(kLabel); }, std::chrono::seconds(10)));
  });
}

TEST_F(Watchdogs, AStuckPageMarkedEditedStaysOpenWithoutTheProgramsQuestion) {
  harness.run([&] {
    open_and_spin();
    ASSERT_TRUE(harness.app->window(kLabel)->set_document_edited(true).ok());
    ASSERT_TRUE(harness.app->window(kLabel)->request_close().ok());
    spin_for(PageView::kCloseAnswerWait + std::chrono::seconds(1));
    EXPECT_TRUE(harness.app->window(kLabel));
  });
}

TEST_F(Watchdogs, StoppingLoadsThePageAgainMarkedAsStopped) {
  harness.run([&] {
    open_and_spin();
    page().stop();
    ASSERT_TRUE(spin_until([&] { return harness.eval(kLabel, "return window.testReady === true;") == json(true); }));
    EXPECT_EQ(harness.eval(kLabel, "return location.search;"), json(std::string("?") + kStoppedPageQuery));
    EXPECT_TRUE(page().answering());
    EXPECT_FALSE(notice_shown());
    // The new page answers close requests again.
    ASSERT_TRUE(spin_until([&] { return harness.eval(kLabel, "return window.listening === true;") == json(true); }));
    ASSERT_TRUE(harness.app->window(kLabel)->request_close().ok());
    EXPECT_TRUE(spin_until([&] { return !harness.app->window(kLabel); }, std::chrono::seconds(10)));
  });
}

}  // namespace
}  // namespace shell::gtk::testing
