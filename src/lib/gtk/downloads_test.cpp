// Where the editor's downloads land, in a real window.
#include "lib/downloads.h"
#include "shell/gtk/testing/harness.h"

namespace shell::gtk::testing {
namespace {

const char* const kEditor = "editor-9d3b7a10-5c2e-4f7a-8b1d-0e6f4a2c9b33";

TEST(Storage, DownloadsLandInTheDownloadsFolderUnderFreeNames) {
  serve_shell_module();
  // The data URL decodes to "a,b" and "1,2", each ending in a line break, which is the content
  // checked below. The proposed name climbs two folders, and only its last component may survive.
  ASSERT_TRUE(add_fixture_page("/test/page.html",
                               shell_page("<a id='link' href='data:text/csv,a%2Cb%0A1%2C2%0A' download='../../report.csv'>get</a>")).ok());
  Harness harness;
  std::vector<DownloadEvent> finished;
  harness.run([&] {
    std::ofstream(harness.home.downloads() / "report.csv") << "older";
    harness.open(kEditor, "/test/page.html", 640, 420, [&](WindowSpec& spec) {
      // Finished events are recorded for the test, then every event still goes through the
      // program's own handler, which picks the destination.
      spec.download_handler = [&](Window& window, DownloadEvent& event) {
        if (event.kind == DownloadEvent::Kind::Finished) finished.push_back(event);
        return app::handle_editor_download(*harness.app, window, event);
      };
    });
    for (const char* expected : {"report (1).csv", "report (2).csv"}) {
      // Counting before the click makes the wait end on this download's event, not on the one from
      // the previous round.
      const size_t before = finished.size();
      harness.eval(kEditor, "document.getElementById('link').click(); return true;");
      ASSERT_TRUE(spin_until([&] { return finished.size() == before + 1; })) << expected;
      const auto& done = finished.back();
      EXPECT_TRUE(done.success);
      ASSERT_TRUE(done.path.has_value());
      EXPECT_EQ(*done.path, harness.home.downloads() / expected);
      EXPECT_EQ(read_file(harness.home.downloads() / expected), "a,b\n1,2\n");
    }
    EXPECT_EQ(read_file(harness.home.downloads() / "report.csv"), "older");
    // The click must download the link's target without navigating the page away.
    EXPECT_EQ(harness.eval(kEditor, "return location.pathname;"), json("/test/page.html"));
  });
}

}  // namespace
}  // namespace shell::gtk::testing
