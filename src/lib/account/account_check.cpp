#include "lib/account/account_check.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include "lib/account/account.h"
#include "lib/environment.h"
#include "lib/text.h"
#include "settings.h"
#include "shell/http.h"
#include "shell/output.h"
#include "shell/tasks.h"

namespace app {
namespace {

using json = nlohmann::json;

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "::1" || host == "[::1]" || g_ascii_strcasecmp(host.c_str(), "localhost") == 0;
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
  if (!shell::http::is_sendable_header_value(key))
    return unable("the account key cannot be sent in a header (line break or NUL)");
  if (device_id && !shell::http::is_sendable_header_value(*device_id))
    return unable("the device id cannot be sent in a header (line break or NUL)");

  // A new client for this one request; no time limit, no redirects followed.
  shell::http::Request get;
  get.url = services.account_origin + "/app/user";
  // The list order is the order on the wire. "Name;" sends a header with an empty value
  // ("Name:" alone would remove it).
  const std::string device_header =
      device_id && !device_id->empty() ? "X-Quorvalent-Device: " + *device_id : std::string("X-Quorvalent-Device;");
  get.headers = {"Accept: application/json", "Authorization: apikey " + key, "User-Agent: Quorvalent Desktop " + version,
                 "X-Quorvalent-Api-Version: 2025-01-27", device_header};
  std::optional<long> status;  // of the final head, once it is complete
  std::string body;
  shell::http::Receiver receiver;
  // Announces the status as soon as the final head is in, before the body is read.
  receiver.head = [&](const shell::http::Head& head) {
    if (status) return;
    status = head.status;
    shell::out_line("authentication: " + std::to_string(head.status));
  };
  receiver.body = [&](std::string_view piece) {
    body.append(piece);
    return true;
  };
  auto outcome = shell::http::request(get, receiver);

  if (!status) return unable(outcome.completed() ? "the answer had no head" : outcome.failure);
  if (account_epoch() != epoch) return;  // signed out (or in anew) while the request was out
  if (*status == 401) return signout(app);
  if (*status < 200 || *status > 299) return;

  store->set("last-authenticated", rfc3339_utc(services.now()));
  if (!outcome.completed()) return unable(outcome.failure);
  json answer;
  try {
    answer = json::parse(body);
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
