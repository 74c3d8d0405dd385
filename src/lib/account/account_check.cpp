#include "lib/account/account_check.h"

#include <curl/curl.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include <vector>

#include "lib/account/account.h"
#include "lib/environment.h"
#include "lib/http_client.h"
#include "lib/time_text.h"
#include "settings.h"
#include "shell/output.h"
#include "shell/tasks.h"

namespace app {
namespace {

using json = nlohmann::json;

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "[::1]" || g_ascii_strcasecmp(host.c_str(), "localhost") == 0;
}

struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  long head_status = 0;  // the status of the final head, once it is complete
  bool reported = false;
};

// Announces the status as soon as the final head is in, before the body is read.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(transfer->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && !transfer->reported) {  // 1xx heads are followed by the real one
      transfer->reported = true;
      transfer->head_status = status;
      shell::out_line("authentication: " + std::to_string(status));
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<Transfer*>(user)->body.append(data, size * count);
  return size * count;
}

void unable(std::string_view reason) { shell::err_line("unable to authenticate: " + std::string(reason)); }

}  // namespace

bool may_send_account_key_to(std::string_view origin) {
  g_autoptr(GUri) uri = g_uri_parse(std::string(origin).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri || !g_uri_get_host(uri)) return false;
  std::string scheme = g_uri_get_scheme(uri);
  if (scheme == "https") return true;
  return scheme == "http" && !settings::releaseBuild && is_loopback_host(g_uri_get_host(uri));
}

void check_account(shell::App& app, const std::string& version, const std::string& key,
                   const std::optional<std::string>& device_id, const std::shared_ptr<shell::Store>& store,
                   std::uint64_t epoch) {
  const auto& services = environment(app).services;
  // None of these reasons may name the key or the request's headers.
  if (!may_send_account_key_to(services.account_origin))
    return unable("the account service " + services.account_origin + " is not an https address; the account key is not sent to it");
  if (!is_sendable_header_value(key)) return unable("the account key cannot be sent in a header (line break or NUL)");
  if (device_id && !is_sendable_header_value(*device_id))
    return unable("the device id cannot be sent in a header (line break or NUL)");

  ensure_curl_ready();
  // A new client for this one request; no time limit, no redirects followed.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return unable("the HTTP client could not be made");

  // The list order is the order on the wire. "Name;" is libcurl's way of sending a
  // header with an empty value ("Name:" alone would remove it).
  const std::string device_header =
      device_id && !device_id->empty() ? "X-Quorvalent-Device: " + *device_id : std::string("X-Quorvalent-Device;");
  const std::string headers_in_order[] = {"Accept: application/json", "Authorization: apikey " + key,
                                          "User-Agent: Quorvalent Desktop " + version,
                                          "X-Quorvalent-Api-Version: 2025-01-27", device_header};
  curl_slist* headers = nullptr;
  for (auto& header : headers_in_order) headers = curl_slist_append(headers, header.c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);

  const std::string url = services.account_origin + "/app/user";
  Transfer transfer;
  transfer.handle = curl.get();
  char failure[CURL_ERROR_SIZE] = {};
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, failure);
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  CURLcode code = curl_easy_perform(handle);
  std::string why = failure[0] ? failure : curl_easy_strerror(code);

  if (!transfer.reported) return unable(why);
  if (account_epoch() != epoch) return;  // signed out (or in anew) while the request was out
  const long status = transfer.head_status;
  if (status == 401) return signout(app);
  if (status < 200 || status > 299) return;

  store->set("last-authenticated", rfc3339_utc(services.now()));
  if (code != CURLE_OK) return unable(why);
  json answer;
  try {
    answer = json::parse(transfer.body);
  } catch (const json::exception& bad) {
    return unable(bad.what());
  }
  auto id = answer.find("id");  // end() for anything but an object
  if (id != answer.end() && id->is_string())
    store->set("last-authenticated-as", id->get<std::string>());
  else
    store->remove("last-authenticated-as");
}

void start_account_check(shell::App& app, std::string version, std::string key, std::optional<std::string> device_id,
                         std::shared_ptr<shell::Store> store) {
  shell::spawn_task([&app, version = std::move(version), key = std::move(key), device_id = std::move(device_id),
                     store = std::move(store), epoch = account_epoch()] {
    check_account(app, version, key, device_id, store, epoch);
  });
}

}  // namespace app
