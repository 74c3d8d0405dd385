// WebKit's downloads handed to the window's download handler: it decides whether a
// download goes on and where it lands, and hears when it has finished.
#pragma once
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

namespace shell {
class App;
}

namespace shell::gtk {

struct DownloadRoute {
  App* app = nullptr;
  std::string label;                 // the window whose page started it; empty: none of ours
  std::filesystem::path downloads;   // the Downloads folder, where the proposed name goes
};

// Follows one download from its destination to its end.
void route_download(WebKitDownload* download, DownloadRoute route);

}  // namespace shell::gtk
