/*
 * Attaches a small state record to a WebKit download and lets three signal handlers share it. The
 * destination handler asks the app for a place and records it, the failure handler sets a flag,
 * and the finish handler reads both to report the outcome. The record belongs to the download
 * object, so it lives as long as the signals that use it.
 */
#include "shell/gtk/downloads.h"

#include <optional>

#include "shell/app.h"
#include "shell/gtk/guard.h"

namespace shell::gtk {
namespace {

struct Tracked {
  DownloadRoute route;
  std::optional<std::filesystem::path> destination;
  // WebKit emits "finished" after "failed" too, so this flag is what tells the two endings apart.
  bool failed = false;
};

std::string url_of(WebKitDownload* download) {
  const char* url = webkit_uri_request_get_uri(webkit_download_get_request(download));
  return url ? url : "";
}

gboolean decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  const bool placed = guarded("a download destination", false, [&] {
    auto* tracked = static_cast<Tracked*>(data);
    // With no suggested name the path is the bare folder with a trailing slash, which has no
    // filename and is refused below unless the handler changes it.
    DownloadEvent event{DownloadEvent::Kind::Requested, url_of(download),
                        tracked->route.downloads / (suggested ? suggested : ""), std::nullopt, false};
    const bool allowed = !tracked->route.label.empty() && tracked->route.app->download_event(tracked->route.label, event);
    // Only a whole file path is a place to write to; anything else stops the download.
    if (!allowed || !event.destination.is_absolute() || !event.destination.has_filename()) return false;
    g_autofree gchar* uri = g_filename_to_uri(event.destination.c_str(), nullptr, nullptr);
    // With overwriting off, a file already at the destination makes the download fail instead of
    // being replaced.
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    tracked->destination = event.destination;
    return true;
  });
  if (!placed) webkit_download_cancel(download);
  // TRUE marks the signal as handled, even after a cancel.
  return TRUE;
}

void failed(WebKitDownload*, GError*, gpointer data) { static_cast<Tracked*>(data)->failed = true; }

void finished(WebKitDownload* download, gpointer data) {
  guarded("a finished download", [&] {
    auto* tracked = static_cast<Tracked*>(data);
    if (!tracked->destination) return;  // stopped before it had a place
    DownloadEvent event{DownloadEvent::Kind::Finished, url_of(download), {}, std::nullopt, !tracked->failed};
    if (!tracked->failed) event.path = tracked->destination;
    // The window may have closed while the download ran, so it is looked up again.
    if (tracked->route.app->window(tracked->route.label)) tracked->route.app->download_event(tracked->route.label, event);
  });
}

}  // namespace

void route_download(WebKitDownload* download, DownloadRoute route) {
  auto* tracked = new Tracked{std::move(route), std::nullopt, false};
  g_object_set_data_full(G_OBJECT(download), "shell-download", tracked, [](gpointer data) { delete static_cast<Tracked*>(data); });
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), tracked);
  g_signal_connect(download, "failed", G_CALLBACK(failed), tracked);
  g_signal_connect(download, "finished", G_CALLBACK(finished), tracked);
}

}  // namespace shell::gtk
