/*
 * Checks that turning a path into page text and back gives the same bytes, and that text which is
 * no usable address is taken as a path.
 */
#include "shell/path_text.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(PathText, EveryPathComesBackAsTheSameBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;  // what the page sees
  };
  // The byte E9 alone is not valid UTF-8, so the whole path turns into an address, where a space
  // becomes %20 and a percent sign %25. The pair C3 A9 is valid and stays as it is.
  const Case cases[] = {
      {"ASCII", "/home/u/notes/a.html", "/home/u/notes/a.html"},
      {"UTF-8 stays text", "/home/u/caf\xC3\xA9/\xF0\x9F\x93\x93.html", "/home/u/caf\xC3\xA9/\xF0\x9F\x93\x93.html"},
      {"UTF-8 that looks like an address", "/tmp/file:/x.html", "/tmp/file:/x.html"},
      {"Latin-1 folder", "/home/u/caf\xE9/a.html", "file:///home/u/caf%E9/a.html"},
      {"Latin-1 with a space and a percent", "/tmp/r\xE9sum\xE9 100%/n.html", "file:///tmp/r%E9sum%E9%20100%25/n.html"},
      {"a lone continuation byte", "/tmp/\x80/n.html", "file:///tmp/%80/n.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto text = shell::path_to_text(fs::path(c.bytes));
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(shell::path_from_text(text).native(), c.bytes);
  }
}

TEST(PathText, ARelativeNameNotInUtf8BecomesAbsolute) {
  const auto text = shell::path_to_text(fs::path("caf\xE9.html"));
  EXPECT_EQ(text.rfind("file:///", 0), 0u) << text;
  EXPECT_EQ(shell::path_from_text(text), fs::current_path() / "caf\xE9.html");
}

TEST(PathText, TextThatIsNoAddressIsThePathItself) {
  // A malformed escape is no address the system would decode either.
  for (std::string text : {"notes/a.html", "file://%zz/a.html", "file://host/a.html"})
    EXPECT_EQ(shell::path_from_text(text).native(), text) << text;
}

}  // namespace
