// The program's one HTTP client (libcurl): every request the program makes itself, and
// every web request a page asks for, is one call of `http::request`, on the calling
// thread, with a client of its own and no time limit.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell::http {

struct Request {
  std::string method = "GET";
  std::string url;
  // Header lines in the order they go on the wire: "Name: value"; "Name;" sends the
  // header with an empty value, and "Name:" keeps the client from sending its own.
  std::vector<std::string> headers;
  std::optional<std::string> body;
  // The schemes the address may have, e.g. "https" or "http,https"; empty: the client's own.
  std::string protocols;
  // Redirects are followed (at most 10, each to one of `protocols`) only when asked.
  bool follow_redirects = false;
  // Tests only: the one certificate authority to trust instead of the system's.
  std::optional<std::filesystem::path> ca_file;
};

// One response's head: its status line and its header fields, names and values as sent
// (values without the white space around them).
struct Head {
  long status = 0;
  std::string status_text;
  std::vector<std::pair<std::string, std::string>> headers;
};

// What the caller hears while the transfer runs, on the calling thread. Each may be left empty.
struct Receiver {
  // Each head as soon as it is complete, before its body: one per redirect followed,
  // then the final one; interim 1xx heads are skipped.
  std::function<void(const Head&)> head;
  // Each piece of the final response's body; false stops the transfer. Without it the body is dropped.
  std::function<bool(std::string_view piece)> body;
  // Asked now and then while the transfer runs (also while it waits); true stops it.
  std::function<bool()> stopped;
};

struct Outcome {
  long status = 0;  // of the last response, 0 when none came
  // Empty when the transfer completed; else the client's description of why it did not,
  // in detail ("Failed to connect to … port …") and in short ("Couldn't connect to server").
  std::string failure;
  std::string failure_kind;
  bool completed() const { return failure.empty(); }
};

Outcome request(const Request& request, const Receiver& receiver = {});

// Starts loading the client library on a thread of its own, so that it is there before
// the first request. (Loading takes the loader's lock: done while the first window is
// made, it would hold back the main thread wherever that loads a module.) The libraries'
// start-up reads the environment, so the environment must not change until
// `wait_for_early_load` has returned: a change meanwhile can make that reading crash.
void load_client_early();

// Waits until the loading that `load_client_early` started has ended; at once when it was
// never started or has ended.
void wait_for_early_load();

// A header value holding a line break or a NUL would end the header early and smuggle
// in whatever follows: such a request cannot be sent.
bool is_sendable_header_value(std::string_view value);

}  // namespace shell::http
