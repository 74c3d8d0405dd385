/*
 * Checks the configured feeds for a newer version, then downloads, verifies and installs the
 * package they name. make_updater validates the settings and finds the install tree before it
 * creates an updater, so a bad configuration fails there and not during a check. check returns an
 * update holding version, url and signature, and download_and_install takes these back and tests
 * the version and address again before using them. Both send their requests through a short-lived
 * Transfer, which collects the whole body in memory.
 */
#include "lib/update/http_updater.h"

#include <cctype>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "lib/text.h"
#include "lib/update/feed.h"
#include "lib/update/minisign.h"
#include "shell/http.h"

namespace app::update {
namespace {

using ChunkFn = std::function<void(std::size_t, std::optional<std::uint64_t>)>;

struct Response {
  long status = 0;
  std::string body;
};

// A text shorter than eight characters is compared as it is and simply does not match.
bool is_https(std::string_view url) { return equals_ignoring_case(url.substr(0, 8), "https://"); }

bool is_success(long status) { return status >= 200 && status < 300; }

// The end is trimmed of any white space, which includes the carriage return and line feed that can
// close a header line; the front only of spaces and tabs.
std::string_view trim_white_space(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.remove_suffix(1);
  return value;
}

// One GET without a time limit. Only https, redirects included.
class Transfer {
 public:
  // Both arguments are kept as references, so they must outlive the transfer; HttpUpdater passes
  // its own members.
  Transfer(const std::optional<std::filesystem::path>& ca_file, const std::string& user_agent)
      : ca_file_(ca_file), user_agent_(user_agent) {}

  shell::Result<Response> get(const std::string& url, const char* accept, const ChunkFn& on_chunk = {}) {
    shell::http::Request get;
    get.url = url;
    get.headers = {std::string("Accept: ") + accept, "User-Agent: " + user_agent_};
    get.protocols = "https";
    get.follow_redirects = true;
    get.ca_file = ca_file_;
    Response response;
    long status = 0;  // of the head whose body is coming
    std::optional<std::uint64_t> total;
    shell::http::Receiver receiver;
    // Each response of a redirect chain has its own head; only the last one counts.
    receiver.head = [&](const shell::http::Head& head) {
      status = head.status;
      // Without the reset, a redirect's length would remain as the total when the final response
      // states none.
      total.reset();
      for (const auto& [name, value] : head.headers)
        if (equals_ignoring_case(name, "content-length")) total = content_length_total(trim_white_space(value));
    };
    receiver.body = [&](std::string_view piece) {
      response.body.append(piece);
      // Progress counts only the body of a 2xx response, so the text of an error page is not
      // reported as downloaded package bytes.
      if (on_chunk && is_success(status) && !piece.empty()) on_chunk(piece.size(), total);
      return true;
    };
    auto outcome = shell::http::request(get, receiver);
    if (!outcome.completed()) return shell::error(outcome.failure);
    response.status = outcome.status;
    return response;
  }

 private:
  const std::optional<std::filesystem::path>& ca_file_;
  const std::string& user_agent_;
};

class HttpUpdater : public shell::Updater {
 public:
  HttpUpdater(shell::UpdaterSettings settings, context::SemVer current, std::filesystem::path root,
              UpdaterOptions options)
      : settings_(std::move(settings)),
        current_(std::move(current)),
        root_(std::move(root)),
        options_(std::move(options)),
        user_agent_("Quorvalent-Updater/" + settings_.current_version) {}

  shell::Result<std::optional<shell::Update>> check() override {
    Transfer transfer(options_.test_ca_file, user_agent_);
    std::optional<FeedDocument> feed;
    // Each failing endpoint overwrites this, so when all fail the caller sees the reason of the
    // last one.
    std::string last_failure = "the update feed gave no valid document";
    for (const auto& endpoint : settings_.endpoints) {
      const std::string address = replace_markers(endpoint, settings_.current_version);
      auto answer = transfer.get(address, "application/json");
      if (!answer) {
        last_failure = "the update feed could not be reached: " + answer.error();
        continue;
      }
      // Status 204 means no update and ends the check at once; later endpoints are not asked.
      if (answer->status == 204) return std::optional<shell::Update>();
      if (!is_success(answer->status)) {
        last_failure = "the update feed answered with status " + std::to_string(answer->status);
        continue;
      }
      auto parsed = parse_feed(answer->body);
      if (!parsed) {
        last_failure = parsed.error();
        continue;
      }
      // The first valid document decides, even if it turns out to offer nothing newer or no
      // package for this platform.
      feed = std::move(*parsed);
      break;
    }
    if (!feed) return shell::error(last_failure);
    // The platform is picked before the versions are compared: a feed without a package
    // for this platform is a fault even when it offers nothing newer.
    auto package = pick_package(*feed, platform_keys());
    if (!package) return shell::error(package.error());
    // An equal or older version counts as no update, not as an error.
    if (!(feed->version > current_)) return std::optional<shell::Update>();
    return std::optional<shell::Update>(shell::Update{feed->version.to_string(), package->url, package->signature});
  }

  shell::Result<void> download_and_install(const shell::Update& update, ChunkFn on_chunk,
                                           std::function<void()> on_finish) override {
    auto version = context::SemVer::parse(update.version);
    if (!version) return shell::error("the offered version is not a semantic version: " + update.version);
    // The address comes from the feed document, where parse_feed only required it to be a string,
    // so the scheme is tested here before any request.
    if (!is_https(update.url)) return shell::error("the package address does not use https: " + update.url);
    Transfer transfer(options_.test_ca_file, user_agent_);
    auto answer = transfer.get(update.url, "application/octet-stream", on_chunk);
    if (!answer) return shell::error("the package could not be downloaded: " + answer.error());
    if (!is_success(answer->status)) {
      return shell::error("the package download answered with status " + std::to_string(answer->status));
    }
    // Signals the end of the download, not of the installation: verification or installation can
    // still fail after this call.
    if (on_finish) on_finish();
    // Nothing of the package touches the disk before its signature has been checked.
    if (auto verified = verify_minisign(answer->body, update.signature, settings_.pubkey); !verified) return verified;
    return install_package(answer->body, root_, *version, options_.move);
  }

 private:
  shell::UpdaterSettings settings_;
  context::SemVer current_;
  std::filesystem::path root_;
  UpdaterOptions options_;
  // Must stay declared after settings_: members are initialised in declaration order, and the
  // constructor builds this from settings_.current_version.
  std::string user_agent_;
};

}  // namespace

std::optional<std::uint64_t> content_length_total(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  // Rejects an empty value, a lone "+" and a second sign before front() or the parser sees them.
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value.front()))) return std::nullopt;
  std::uint64_t total = 0;
  auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), total);
  // A number must use up the whole value: "1e3" stops after the 1 and gives no total, and neither
  // does a number too large for 64 bits.
  if (failure != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return total;
}

shell::Result<std::unique_ptr<shell::Updater>> make_updater(const shell::UpdaterSettings& settings,
                                                            UpdaterOptions options) {
  if (settings.endpoints.empty()) return shell::error("no update feed address is configured");
  for (const auto& endpoint : settings.endpoints) {
    // Tested before the markers are replaced, which is enough: a match means the first eight
    // characters are literally the scheme, so no marker can lie within them.
    if (!is_https(endpoint)) return shell::error("the update feed address does not use https: " + endpoint);
  }
  auto current = context::SemVer::parse(settings.current_version);
  if (!current) return shell::error("the running version is not a semantic version: " + settings.current_version);
  // Reads executable_dir now, because options is moved into the updater below.
  auto root = find_install_tree(options.executable_dir);
  if (!root) return shell::error(root.error());
  return std::unique_ptr<shell::Updater>(
      std::make_unique<HttpUpdater>(settings, std::move(*current), std::move(*root), std::move(options)));
}

}  // namespace app::update
