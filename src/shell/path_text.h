// A file path as the pages see it. Paths are bytes here, page texts are Unicode: a path
// that is valid UTF-8 is its own text; any other becomes its "file://" address, each byte
// outside the safe set escaped as %XX, so it comes back from a page as the same bytes.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {

// The text a page gets for `path`; a path that is not UTF-8 is made absolute first.
std::string path_to_text(const std::filesystem::path& path);
// The path a page's text names: a "file://" address is decoded to its bytes; any other
// text is the path itself.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace shell
