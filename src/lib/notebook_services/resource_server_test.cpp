/*
 * Checks the path rule, the target parser and the content-type table as plain functions, then
 * drives a real server over loopback sockets. The first test that asks for the server starts it on
 * a detached thread; later tests in the same process share its worker folder, port and connection
 * slots. Tests that need notebook files create a Notebook, which binds a temporary folder to a
 * fresh label in the source file map, and that label is the first path segment of their requests.
 * Because slots are shared, a test that holds connections open has to close them before it ends.
 */
#include "lib/notebook_services/resource_server.h"

#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "lib/notebook_services/testing/services.h"
#include "lib/source_file_map.h"
#include "shell/output.h"

namespace notebook_services {
namespace {

using namespace notebook_services::testing;
namespace fs = std::filesystem;

TEST(QuorvalentPathRule, OnlyTheFirstHiddenSegmentDecides) {
  struct Case {
    std::string_view path;
    bool forbidden;
  };
  // The rule compares whole segments, letter case included, so ".quorvalentx" and ".Quorvalent"
  // are ordinary names. It judges the text without resolving "..": in
  // "/L/.quorvalent/cache/../notes.txt" the segment after the first hidden one is "cache", so the
  // path is allowed here.
  for (auto [path, forbidden] : std::vector<Case>{
           {"/L/.quorvalent/cache/out.json", false},
           {"/L/.quorvalent/cache", false},
           {"/L/.quorvalent/other.json", true},
           {"/L/.quorvalent", true},
           {"/L/.quorvalent/", true},
           {"/L/sub/.quorvalent/cached/x", true},
           {"/L/.quorvalent/cache/../notes.txt", false},
           {"/L/.quorvalent/cache/.quorvalent/x", false},
           {"/.quorvalent/x/.quorvalent/cache", true},
           {"/L/.Quorvalent/x", false},
           {"/L/.quorvalentx/y", false},
           {"/index.html", false},
           {"", false},
       })
    EXPECT_EQ(is_quorvalent_path_forbidden(path), forbidden) << path;
}

TEST(RequestTarget, PathOfEveryForm) {
  struct Case {
    std::string_view target;
    std::optional<std::string> path;
  };
  // Percent escapes come back undecoded, even malformed ones such as "/%zz.html". Raw control
  // characters, DEL and bytes outside ASCII make the whole target fail.
  for (const auto& [target, path] : std::vector<Case>{
           {"/index.html", "/index.html"},
           {"/index.html?v=2", "/index.html"},
           {"/a#frag", "/a"},
           {"", ""},
           {"//index.html", "//index.html"},
           {"http://localhost:8080/index.html?x", "/index.html"},
           {"http://localhost:8080", ""},
           {"HTTP://[::1]:8/x", "/x"},
           {"*", "*"},
           {"localhost:8080", ""},
           {"/%zz.html", "/%zz.html"},
           {"/caf\xc3\xa9", std::nullopt},
           {"/a\x7f", std::nullopt},
           {"/a\tb", std::nullopt},
           {"index.html", std::nullopt},
           {"http://bad[host/x", std::nullopt},
           {"1http://localhost/x", std::nullopt},
       })
    EXPECT_EQ(target_path(target), path) << target;
}

TEST(ContentTypes, TableByExtensionIgnoringCase) {
  struct Case {
    std::string_view name, type;
  };
  // Only the last extension counts, and a leading dot does not start one: ".env" has no extension,
  // while ".env.json" is typed by "json". An empty extension, as in "a.", gets the default type.
  for (auto [name, type] : std::vector<Case>{
           {"index.html", "text/html"},      {"a.HTM", "text/html"},
           {"a.js", "text/javascript"},      {"a.mjs", "application/javascript"},
           {"a.css", "text/css"},            {"a.json", "application/json"},
           {"a.wasm", "application/wasm"},   {"a.svg", "image/svg+xml"},
           {"a.png", "image/png"},           {"a.jpg", "image/jpeg"},
           {"a.JPEG", "image/jpeg"},         {"a.gif", "image/gif"},
           {"a.webp", "image/webp"},         {"a.woff2", "font/woff2"},
           {"a.txt", "text/plain"},          {"DATA.CSV", "text/csv"},
           {"a.tsv", "text/tab-separated-values"}, {"a.parquet", "application/vnd.apache.parquet"},
           {"a.arrow", "application/octet-stream"}, {"a.bin", "application/octet-stream"},
           {"Makefile", "application/octet-stream"}, {".env", "application/octet-stream"},
           {"a.", "application/octet-stream"}, {".env.json", "application/json"},
       })
    EXPECT_EQ(content_type_for(name), type) << name;
}

// Every other extension by the platform's table (/etc/mime.types), whose first type for an
// extension wins; what it lacks stays a download.
TEST(ContentTypes, OtherExtensionsByThePlatformTable) {
  struct Case {
    std::string_view name, type;
  };
  // These expectations depend on the machine's table as well as on the code. "a.tar.gz" is looked
  // up by "gz" alone.
  for (auto [name, type] : std::vector<Case>{
           {"paper.pdf", "application/pdf"},  {"clip.mp4", "video/mp4"},   {"song.MP3", "audio/mpeg"},
           {"beep.wav", "audio/x-wav"},       {"font.woff", "font/woff"},   {"font.ttf", "font/ttf"},
           {"notes.md", "text/markdown"},     {"all.zip", "application/zip"}, {"a.tar.gz", "application/gzip"},
           {"a.no-such-extension", "application/octet-stream"},
       })
    EXPECT_EQ(content_type_for(name), type) << name;
}

// One server for the whole test process, as in the application: it serves a
// worker folder of its own on a port of its own.
struct Server {
  TempDir worker;
  PortCell port{pick_loopback_port};
  std::uint16_t number = 0;

  Server() {
    write_file(worker / "index.html", "<!doctype html>runtime");
    write_file(worker / "A.html", "letter A");
    write_file(worker / "%zz.html", "literal percent");
    // The file's name is the three characters "%2e". A request for "/%252e" decodes once to that
    // name; decoding twice would turn it into "." and miss the file.
    write_file(worker / "%2e", "literal %2e");
    // The tests connect to this number, so the cell has to give the server thread the same port.
    number = port.get();
    // The thread keeps using `this` and `port` after the constructor returns, so the object must
    // outlive it. The worker files are written before it starts.
    std::thread([this] { serve_resources(worker.path(), port); }).detach();
  }
};

// The first call creates the server; the function-local static makes that happen once, even when
// several threads call together.
Server& server() {
  static Server* instance = new Server();  // never destroyed: its thread runs to the end
  return *instance;
}

// A notebook folder bound to a fresh window label, with a secret beside it.
struct Notebook {
  TempDir outside;
  // Initialised from `outside`, so it must stay declared after it.
  fs::path folder = outside / "notebook";
  std::string label = fresh_label();

  Notebook() {
    write_file(outside / "secret.txt", "secret");
    write_file(folder / "notebook.html", "<html>");
    write_file(folder / "data.csv", "a,b\n1,2\n");
    // Differs from data.csv only in letter case and content, so a lookup that ignored case would
    // show up in the body. This needs a case-sensitive file system.
    write_file(folder / "DATA.CSV", "A,B\n");
    write_file(folder / "notes.txt", "notes");
    write_file(folder / ".quorvalent" / "cache" / "out.json", "{\"ok\":true}");
    write_file(folder / ".quorvalent" / "other.json", "hidden");
    // The map holds the notebook's file, not its folder; the files beside it become reachable
    // under the label.
    app::set_source_file(label, folder / "notebook.html");
  }
  // Runs before the members are destroyed, so the label is unbound while `outside` still exists.
  ~Notebook() { app::unset_source_file(label); }
  std::string target(std::string_view rest) const { return "/" + label + std::string(rest); }
};

struct Expected {
  std::string target;
  int status;
  std::string body;
  std::string type;
};

// Uses EXPECT throughout, so one wrong answer does not hide the rest of the table; the target
// printed with a failure tells which row it was. Header names are looked up in lower case.
void expect_answers(const std::vector<Expected>& cases) {
  for (const auto& expected : cases) {
    auto response = http_get(server().number, expected.target);
    EXPECT_EQ(response.status, expected.status) << expected.target;
    EXPECT_EQ(response.body, expected.body) << expected.target;
    EXPECT_EQ(response.headers["content-type"], expected.type) << expected.target;
  }
}

// The type of the server's own error messages. The charset sets it apart from a served .txt file,
// which is plain "text/plain".
constexpr const char* kText = "text/plain; charset=UTF-8";

TEST(ResourceServer, RoutesAndConfinesRequests) {
  Notebook nb;
  std::string L = nb.label;
  // Escapes are decoded before the path is confined, so "%2e%2e" and "%2f" fare like ".." and "/".
  // A target that does not parse, or that decodes to invalid UTF-8 as "%ff" does, gets 400; a
  // decoded NUL gets 404. A doubled slash is accepted before a worker file but not after a label,
  // and a label repeated once still reaches the notebook's file.
  expect_answers({
      {"/", 404, "File not found", kText},
      {"", 404, "File not found", kText},
      {"/index.html", 200, "<!doctype html>runtime", "text/html"},
      {"//index.html", 200, "<!doctype html>runtime", "text/html"},
      {"/index.html?v=2", 200, "<!doctype html>runtime", "text/html"},
      {"http://localhost:" + std::to_string(server().number) + "/index.html", 200, "<!doctype html>runtime",
       "text/html"},
      {"/" + L + "/data.csv", 200, "a,b\n1,2\n", "text/csv"},
      {"/" + L + "/DATA.CSV", 200, "A,B\n", "text/csv"},
      {"/" + L + "/" + L + "/data.csv", 200, "a,b\n1,2\n", "text/csv"},
      {"/" + L + "/notebook.html", 200, "<html>", "text/html"},
      {"/" + L, 404, "File not found", kText},
      {"/" + L + "/", 404, "File not found", kText},
      {"/" + L + "//data.csv", 404, "File not found", kText},
      {"/" + L + "/../secret.txt", 404, "File not found", kText},
      {"/" + L + "/%2e%2e/secret.txt", 404, "File not found", kText},
      {"/" + L + "%2f..%2fsecret.txt", 404, "File not found", kText},
      {"/../etc/hosts", 404, "File not found", kText},
      {"/%2e%2e/etc/hosts", 404, "File not found", kText},
      {"/..%2fetc%2fhosts", 404, "File not found", kText},
      {"/%41.html", 200, "letter A", "text/html"},
      {"/%zz.html", 200, "literal percent", "text/html"},
      {"/%252e", 200, "literal %2e", "application/octet-stream"},
      {"/%ff.html", 400, "Bad request", kText},
      {"/index.html%00.txt", 404, "File not found", kText},
      {"/" + L + "/data.csv%00.html", 404, "File not found", kText},
      {"/caf\xc3\xa9.html", 400, "Bad request", kText},
      {"/editor-00000000-0000-4000-8000-000000000000/data.csv", 404, "File not found", kText},
  });
}

TEST(ResourceServer, HiddenFolderServesOnlyItsCache) {
  Notebook nb;
  // The 403 rows are decided by the decoded path, whether or not a file exists:
  // "/sub/.quorvalent/cached/x" is not created by the fixture. The row with ".." passes the
  // hidden-folder rule, as in the rule's own test, and so ends in 404 instead of 403.
  expect_answers({
      {nb.target("/.quorvalent/cache/out.json"), 200, "{\"ok\":true}", "application/json"},
      {nb.target("/.quorvalent/other.json"), 403, "Forbidden", kText},
      {nb.target("/.quorvalent"), 403, "Forbidden", kText},
      {nb.target("/sub/.quorvalent/cached/x"), 403, "Forbidden", kText},
      {nb.target("/%2Equorvalent/x"), 403, "Forbidden", kText},
      {nb.target("/.quorvalent/cache/../notes.txt"), 404, "File not found", kText},
      {"/.quorvalent/x", 403, "Forbidden", kText},
  });
}

TEST(ResourceServer, FileHeadersAreExactlyOurs) {
  Notebook nb;
  // The two entries are access and modification time; the second is the one Last-Modified must
  // show.
  timespec times[2] = {{1737970205, 0}, {1737970205, 0}};  // 2025-01-27T09:30:05Z
  ASSERT_EQ(::utimensat(AT_FDCWD, (nb.folder / "data.csv").c_str(), times, 0), 0);
  int fd = connect_loopback(server().number);
  // The date equals the file's modification time and the range asks for two bytes, so a server
  // honouring these headers could answer 304 or 206. The full 200 shows that both are ignored, and
  // Origin must not bring out a cross-origin header.
  send_all(fd, "GET " + nb.target("/data.csv") + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server().number) +
                   "\r\nIf-Modified-Since: Mon, 27 Jan 2025 09:30:05 GMT\r\nRange: bytes=0-1\r\n"
                   "Origin: http://example.com\r\n\r\n");
  std::string pending;
  auto response = read_response(fd, pending);
  ::close(fd);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, "a,b\n1,2\n");
  EXPECT_EQ(response.headers["last-modified"], "Mon, 27 Jan 2025 09:30:05 GMT");
  auto last_modified = response.head.find("Last-Modified:");
  // Searches the raw head, so it also pins the spelling "Last-Modified:". If that header were
  // missing, find would give npos, which is less than nothing, and the check would fail.
  EXPECT_LT(last_modified, response.head.find("Content-Type: text/csv\r\n"));
  for (const char* header : {"etag", "cache-control", "expires", "access-control-allow-origin", "accept-ranges",
                             "content-range"})
    EXPECT_EQ(response.headers.count(header), 0u) << header;
}

TEST(ResourceServer, FollowsTheMapFromOneRequestToTheNext) {
  Notebook nb;
  TempDir other;
  write_file(other / "data.csv", "moved\n");
  EXPECT_EQ(http_get(server().number, nb.target("/data.csv")).body, "a,b\n1,2\n");
  // renamed.html is never created: only the folder of the mapped path matters for finding
  // data.csv. The next request must see the new folder, so a folder remembered per label would
  // fail here.
  app::set_source_file(nb.label, other / "renamed.html");
  EXPECT_EQ(http_get(server().number, nb.target("/data.csv")).body, "moved\n");
  // The fixture's destructor unsets this label once more, so unsetting an absent label has to be
  // harmless.
  app::unset_source_file(nb.label);
  EXPECT_EQ(http_get(server().number, nb.target("/data.csv")).status, 404);
}

TEST(ResourceServer, LinksServeOnlyWhatLiesInside) {
  Notebook nb;
  fs::create_symlink(nb.outside / "secret.txt", nb.folder / "escape.txt");
  fs::create_symlink(nb.outside.path(), nb.folder / "up");
  fs::create_symlink("data.csv", nb.folder / "relative.csv");
  fs::create_symlink(nb.folder / "data.csv", nb.folder / "absolute.csv");
  // The request text "/hidden/other.json" has no hidden segment, so the rule on the text alone
  // would let it through. The link's destination counts too: other.json is refused, with 404
  // rather than 403, while the cache stays reachable.
  fs::create_symlink(".quorvalent", nb.folder / "hidden");
  expect_answers({
      {nb.target("/escape.txt"), 404, "File not found", kText},
      {nb.target("/up/secret.txt"), 404, "File not found", kText},
      {nb.target("/relative.csv"), 200, "a,b\n1,2\n", "text/csv"},
      {nb.target("/absolute.csv"), 200, "a,b\n1,2\n", "text/csv"},
      {nb.target("/hidden/other.json"), 404, "File not found", kText},
      {nb.target("/hidden/cache/out.json"), 200, "{\"ok\":true}", "application/json"},
  });
}

TEST(ResourceServer, AnswersOnlyItsOwnHostNames) {
  auto port = std::to_string(server().number);
  struct Case {
    std::string host;
    int status;
  };
  // The host must be a loopback name or address and must carry this server's port. "localhost"
  // alone and "localhost:1" are refused just as a foreign name is; letter case does not matter.
  for (const auto& [host, status] : std::vector<Case>{
           {"localhost:" + port, 200},
           {"LocalHost:" + port, 200},
           {"127.0.0.1:" + port, 200},
           {"[::1]:" + port, 200},
           {"attacker.example:" + port, 403},
           {"localhost", 403},
           {"localhost:1", 403},
           {"127.0.0.2:" + port, 403},
       })
    EXPECT_EQ(http_get(server().number, "/index.html", host).status, status) << host;

  // The first element is spelled std::string because the braced list needs one common element
  // type. These heads have no Host and two Hosts, and are malformed (400) rather than forbidden
  // (403).
  for (std::string head : {std::string("GET /index.html HTTP/1.1\r\n\r\n"),
                           "GET /index.html HTTP/1.1\r\nHost: localhost:" + port + "\r\nHost: localhost:" + port +
                               "\r\n\r\n"}) {
    int fd = connect_loopback(server().number);
    send_all(fd, head);
    std::string pending;
    EXPECT_EQ(read_response(fd, pending).status, 400) << head;
    ::close(fd);
  }
}

TEST(ResourceServer, KeepsServingAfterABadRequestOnTheSameConnection) {
  auto host = "Host: localhost:" + std::to_string(server().number) + "\r\n";
  int fd = connect_loopback(server().number);
  // Three requests go out in one send, so the server must keep the bytes that follow each request
  // and answer in order. The first is well formed as HTTP but decodes to invalid UTF-8, which must
  // not end the connection.
  send_all(fd, "GET /%ff.html HTTP/1.1\r\n" + host + "\r\nHEAD /index.html HTTP/1.1\r\n" + host +
                   "\r\nPOST /index.html HTTP/1.1\r\n" + host + "Content-Length: 5\r\n\r\nhello");
  // Carries bytes received beyond one response over to the next read, so the same string must be
  // used for the whole connection.
  std::string pending;
  auto bad = read_response(fd, pending);
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "Bad request");
  // HEAD: the headers of the file, no body (its length is announced, not sent).
  char chunk[4096];
  // The head is read by hand because waiting for the announced body length would hang or swallow
  // the next response. It may already be in `pending` from the previous read.
  while (pending.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    ASSERT_GT(n, 0);
    pending.append(chunk, static_cast<std::size_t>(n));
  }
  auto head_end = pending.find("\r\n\r\n");
  EXPECT_NE(pending.substr(0, head_end).find("Content-Type: text/html"), std::string::npos);
  // Removes just the head. Had the server sent a body after HEAD, the next response would start
  // with those bytes and fail to parse.
  pending.erase(0, head_end + 4);
  // POST is answered like GET.
  auto posted = read_response(fd, pending);
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body, "<!doctype html>runtime");
  ::close(fd);

  int blank_lines = connect_loopback(server().number);
  // Empty lines before the request line are skipped instead of being taken for a bad request.
  send_all(blank_lines, "\r\n\r\nGET /index.html HTTP/1.1\r\n" + host + "\r\n");
  pending.clear();
  EXPECT_EQ(read_response(blank_lines, pending).status, 200);
  ::close(blank_lines);

  int garbage = connect_loopback(server().number);
  send_all(garbage, "NONSENSE\r\n\r\n");
  pending.clear();
  EXPECT_EQ(read_response(garbage, pending).status, 400);
  ::close(garbage);
}

TEST(ResourceServer, AnIdleKeptAliveConnectionHoldsNoOneBack) {
  auto port = server().number;
  std::vector<int> idle;
  // Twenty idle and eight active connections stay below kMaxConnections, so the cap plays no part.
  // A server that tied a small fixed set of workers to idle connections would stall the clients
  // below.
  for (int i = 0; i < 20; ++i) {
    int fd = connect_loopback(port);
    send_all(fd, "GET /index.html HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n");
    std::string pending;
    ASSERT_EQ(read_response(fd, pending).status, 200);
    idle.push_back(fd);  // kept alive, sending nothing more
  }
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  std::atomic<int> served{0};
  for (int i = 0; i < 8; ++i)
    clients.emplace_back([&] {
      if (http_get(port, "/index.html").status == 200) ++served;
    });
  for (auto& client : clients) client.join();
  EXPECT_EQ(served, 8);
  // Two seconds is shorter than the idle time, so the clients cannot pass merely because the idle
  // connections expired.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  for (int fd : idle) ::close(fd);
}

// Counts the threads of this process, one entry each in /proc/self/task. The server runs in the
// same process, so its threads are included.
int thread_count() {
  int count = 0;
  for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
  return count;
}

// Also true when the peer has closed the connection, since poll reports end of stream as readable.
// A timeout (0) or an error (-1) gives false.
bool readable_within(int fd, int milliseconds) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, milliseconds) > 0;
}

TEST(ResourceServer, ConnectionsPastTheCapWaitTheirTurn) {
  auto port = server().number;
  const std::string request = "GET /index.html HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
  const int threads_before = thread_count();
  std::vector<int> holding;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    int fd = connect_loopback(port);
    send_all(fd, request);
    std::string pending;
    ASSERT_EQ(read_response(fd, pending).status, 200);  // served, so it holds a slot
    holding.push_back(fd);                              // kept alive, sending nothing more
  }
  // As many again: each connects (the listening queue takes it) but waits for a slot.
  std::vector<int> waiting;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    waiting.push_back(connect_loopback(port));
    // Succeeds without the server having accepted: the kernel completes the connection and keeps
    // the request in the socket's buffer.
    send_all(waiting.back(), request);
  }
  EXPECT_FALSE(readable_within(waiting.front(), 300));
  // With 64 slots the limit is 66 threads above the starting count. One thread per waiting
  // connection would add about 128 and break it.
  EXPECT_LE(thread_count(), threads_before + static_cast<int>(kMaxConnections) + 2);

  // Closing these frees their slots, after which each waiting request must be answered although it
  // was sent long before.
  for (int fd : holding) ::close(fd);
  for (int fd : waiting) {
    std::string pending;
    EXPECT_EQ(read_response(fd, pending).status, 200);
    ::close(fd);
  }
}

TEST(ResourceServer, ARequestTricklingInLosesItsConnectionAtTheDeadline) {
  auto port = server().number;
  const std::string request = "GET /index.html HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
  int fd = connect_loopback(port);
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] { return std::chrono::steady_clock::now() - start; };
  // One byte every 3 s: each read comes well within the idle time, the whole request never does.
  for (char byte : request) {
    // readable_within doubles as the 3 s pause and wakes early when the server closes.
    // MSG_NOSIGNAL makes a send on a closed connection return an error instead of killing the
    // process with SIGPIPE. The 20 s limit ends the loop if no deadline works.
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1 || readable_within(fd, 3000) || elapsed() > std::chrono::seconds(20)) break;
  }
  char answer;
  // Zero means an orderly end of stream; an answer would give 1, and a connection still open
  // without data would give -1.
  EXPECT_EQ(::recv(fd, &answer, 1, MSG_DONTWAIT), 0) << "the connection should end without an answer";
  // Bytes leave at about 0, 3, 6, 9 and 12 s, so a timer restarted by each byte would not have
  // ended the connection by 14 s. The limit therefore has to cover the request as a whole.
  EXPECT_GE(elapsed(), std::chrono::seconds(9));
  EXPECT_LE(elapsed(), std::chrono::seconds(14));
  ::close(fd);
}

TEST(ResourceServer, ListensOnIpv6LoopbackToo) {
  // Uses the same port number as IPv4, so the server must listen on both loopback addresses.
  int fd = connect_loopback(server().number, AF_INET6);
  if (fd < 0) GTEST_SKIP() << "no IPv6 loopback here";
  send_all(fd, "GET /index.html HTTP/1.1\r\nHost: [::1]:" + std::to_string(server().number) + "\r\n\r\n");
  std::string pending;
  EXPECT_EQ(read_response(fd, pending).status, 200);
  ::close(fd);
}

// Reads the highest resident memory the process has reached, or -1 if the line is absent. "VmHWM:"
// is six characters; stol skips the blanks after it and stops at the unit. As a peak, it keeps
// even a short spike that a reading of current memory would miss.
long peak_resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

TEST(ResourceServer, StreamsAHugeFileInBoundedMemory) {
  Notebook nb;
  {
    int fd = ::open((nb.folder / "huge.bin").c_str(), O_WRONLY | O_CREAT, 0600);
    // Extends the file without writing data, so it reads as zeros and takes almost no disk space.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // 1 GiB, sparse
    ::close(fd);
  }
  long before = peak_resident_kib();
  int fd = connect_loopback(server().number);
  // Connection: close makes the server end the stream after the body, which is what ends the
  // receiving loop below.
  send_all(fd, "GET " + nb.target("/huge.bin") + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server().number) +
                   "\r\nConnection: close\r\n\r\n");
  std::vector<char> chunk(1 << 20);
  std::size_t received = 0;
  while (true) {
    ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    if (n <= 0) break;
    received += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The count includes the response head, so it must exceed 1 GiB, but by less than 1024 bytes.
  EXPECT_GT(received, std::size_t{1} << 30);
  EXPECT_LT(received, (std::size_t{1} << 30) + 1024);
  // Server and client share this process, so the client's 1 MiB buffer counts too. Loading the
  // whole file would add about 1048576 KiB against the 65536 allowed.
  EXPECT_LT(peak_resident_kib() - before, 64 * 1024) << "KiB of peak memory added while streaming";
}

TEST(ResourceServer, AClientThatHangsUpMidBodyCostsOneLine) {
  Notebook nb;
  {
    int fd = ::open((nb.folder / "big.bin").c_str(), O_WRONLY | O_CREAT, 0600);
    // 64 MiB is far more than the socket buffers normally hold, so the server is still sending
    // when the client closes.
    ASSERT_EQ(::ftruncate(fd, off_t{64} << 20), 0);
    ::close(fd);
  }
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink runs on the server's threads, hence the mutex, and it refers to locals of this test,
  // so it must be removed before they go out of scope.
  shell::set_output_sink([&](shell::Stream stream, std::string_view line) {
    std::lock_guard lock(mutex);
    if (stream == shell::Stream::err) lines.emplace_back(line);
  });
  int fd = connect_loopback(server().number);
  send_all(fd, "GET " + nb.target("/big.bin") + " HTTP/1.1\r\nHost: localhost:" + std::to_string(server().number) +
                   "\r\n\r\n");
  char chunk[256];
  // Waits for the first bytes, so the hang-up comes after the response has begun.
  ASSERT_GT(::recv(fd, chunk, sizeof chunk, 0), 0);
  ::close(fd);
  // Polls for up to 5 s (500 times 10 ms), because the server notices the closed connection only
  // when a later write fails.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(mutex);
      if (!lines.empty()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The failed write must end that one connection and not the server.
  EXPECT_EQ(http_get(server().number, "/index.html").status, 200);
  shell::set_output_sink({});
  ASSERT_EQ(lines.size(), 1u);
  // rfind with position 0 tests for a prefix, so the rest of the message may vary.
  EXPECT_EQ(lines[0].rfind("unable to respond: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace notebook_services
