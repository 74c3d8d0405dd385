/*
 * Sends records through a real headless application and checks them from outside, either as the
 * raw bytes a loopback server received or as the lines the application printed. The fixture owns
 * the clock and the application. Tests about a record's contents go through sent(), which waits
 * until the server holds the new request, then cut it with head_of() and body_of(). Tests about
 * failures and statuses call telemetry() directly and watch the captured output, because there the
 * request alone does not tell the outcome.
 */
#include "lib/telemetry.h"

#include <gtest/gtest.h>

#include "lib/testing/documents_app.h"
#include "shell/tasks.h"

namespace {

using namespace std::chrono;
using app::testing::DocumentsApp;
using app::testing::eventually;
using app::testing::kDeviceId;
using app::testing::RecordingServer;

// The 250 ms are there so that the time texts must carry a fraction: this instant is written
// "2026-12-16T12:00:00.250+00:00".
const auto kNoon = sys_days{year{2026} / 12 / 16} + hours{12} + milliseconds{250};

// Cuts before the blank line, so the last header comes back without its own line break.
std::string head_of(const std::string& request) { return request.substr(0, request.find("\r\n\r\n")); }
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

struct Telemetry : ::testing::Test {
  // The time every record says it was made.
  system_clock::time_point clock = system_clock::time_point(duration_cast<system_clock::duration>(kNoon.time_since_epoch()));
  // The lambda reads `clock` at each call, so a test moves the time by assigning to it. `clock` is
  // declared before `t` and so already has its value while the application is built.
  DocumentsApp t{[this](app::Environment& environment) { environment.services.now = [this] { return clock; }; }};

  // Counting first makes the wait hold for this very record when a test sends several. The last
  // request is the right one only while no other record is on its way, so call this one at a time.
  std::string sent(const std::string& type, std::optional<std::string> label) {
    auto before = t.beacons.requests().size();
    app::telemetry(t.app(), type, std::move(label));
    EXPECT_TRUE(t.beacons.wait_for(before + 1));
    return t.beacons.requests().back();
  }
};

TEST_F(Telemetry, RecordBytesAreCompactWithSortedKeys) {
  t.store()->set("last-authenticated-as", "user-42");
  EXPECT_EQ(body_of(sent("desktop:launch", std::nullopt)),
            R"({"events":[{"data":{"window_id":null},"device_id":"6f1c2a4e-3b5d-4c7e-9f00-1a2b3c4d5e6f","event_version":1,)"
            R"("location":"","release":null,"tags":{},"time":"2026-12-16T12:00:00.250+00:00","type":"desktop:launch",)"
            R"("user_agent":"Quorvalent Desktop 1.6.0","user_id":"user-42"}],"send_time":"2026-12-16T12:00:00.250+00:00"})");
  // With the key gone the member stays in the body as null; it is not left out.
  t.store()->remove("last-authenticated-as");
  EXPECT_EQ(body_of(sent("desktop:file:new", "editor-1b2c")),
            R"({"events":[{"data":{"window_id":"editor-1b2c"},"device_id":"6f1c2a4e-3b5d-4c7e-9f00-1a2b3c4d5e6f",)"
            R"("event_version":1,"location":"","release":null,"tags":{},"time":"2026-12-16T12:00:00.250+00:00",)"
            R"("type":"desktop:file:new","user_agent":"Quorvalent Desktop 1.6.0","user_id":null}],)"
            R"("send_time":"2026-12-16T12:00:00.250+00:00"})");
}

TEST_F(Telemetry, QuotesAndControlCharactersAreEscaped) {
  // The stored text is a, quote, b, byte 1, backslash, c. The backslash after \x01 also ends the
  // hex escape, which would otherwise take in a following hex digit.
  t.store()->set("last-authenticated-as", "a\"b\x01\\c");
  auto body = body_of(sent("desktop:file:save", "editor-\"\n"));
  // In the raw literal \n is two characters, a backslash and an n, which is how the line feed must
  // stand in the JSON.
  EXPECT_NE(body.find(R"("window_id":"editor-\"\n")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("user_id":"a\"b\u0001\\c")"), std::string::npos) << body;
  EXPECT_EQ(nlohmann::json::parse(body)["events"][0]["user_id"], "a\"b\x01\\c");
}

TEST_F(Telemetry, RequestLineAndHeadersInOrder) {
  auto head = head_of(sent("desktop:launch", std::nullopt));
  auto host = "Host: " + t.beacons.origin().substr(7);
  auto length = "Content-Length: " + std::to_string(body_of(t.beacons.requests().back()).size());
  // The whole head is compared, so a header added, dropped or moved fails here. Content-Length
  // comes last and has no line break because head_of() cuts it off.
  EXPECT_EQ(head, "POST /beacon-events HTTP/1.1\r\n" + host + "\r\nAccept: */*\r\nContent-Type: text/plain\r\n"
                  "Cookie: D=" + std::string(kDeviceId) + "|1830297600000\r\nUser-Agent: Quorvalent Desktop 1.6.0\r\n" + length);
}

TEST_F(Telemetry, TheCookieDoesNotChangeWithTheDate) {
  auto cookie = "Cookie: D=" + std::string(kDeviceId) + "|1830297600000\r\n";
  // Two dates 32 years apart: a cookie worked out from the clock would differ between them.
  for (auto when : {sys_days{year{1999} / 1 / 1}, sys_days{year{2031} / 6 / 1}}) {
    clock = system_clock::time_point(when);
    EXPECT_NE(sent("desktop:launch", std::nullopt).find(cookie), std::string::npos);
  }
}

TEST_F(Telemetry, UserIdIsTheStoredTextOrNull) {
  struct Case {
    std::optional<nlohmann::json> stored;
    nlohmann::json user_id;
  };
  // A stored number or object gives null, not its JSON text; only a stored string is passed on.
  const Case cases[] = {{std::nullopt, nullptr}, {nlohmann::json(7), nullptr}, {nlohmann::json::object(), nullptr}, {"u-1", "u-1"}};
  for (auto& c : cases) {
    // The store lives on through the loop, so a case without a value has to remove what the case
    // before it left.
    if (c.stored) t.store()->set("last-authenticated-as", *c.stored);
    else t.store()->remove("last-authenticated-as");
    EXPECT_EQ(nlohmann::json::parse(body_of(sent("desktop:launch", std::nullopt)))["events"][0]["user_id"], c.user_id);
  }
}

TEST_F(Telemetry, WithoutAUsableDeviceIdNothingIsSent) {
  struct Case {
    std::optional<nlohmann::json> device_id;
    const char* line;
  };
  // The last id is built with its length, 7, since a plain literal would end at the NUL and become
  // the usable id "abc".
  const Case cases[] = {
      {std::nullopt, "telemetry: missing device-id"},
      {nlohmann::json(42), "telemetry: missing device-id"},
      {"abc\r\nX-Injected: 1", "telemetry: request failed: the device id cannot be sent in a header (line break or NUL)"},
      {std::string("abc\0def", 7), "telemetry: request failed: the device id cannot be sent in a header (line break or NUL)"},
  };
  for (auto& c : cases) {
    if (c.device_id) t.store()->set("device-id", *c.device_id);
    else t.store()->remove("device-id");
    // The error count is compared straight after the call, without waiting: these refusals must be
    // printed before telemetry() returns.
    auto errors = t.output.err().size();
    app::telemetry(t.app(), "desktop:launch");
    ASSERT_EQ(t.output.err().size(), errors + 1);
    EXPECT_EQ(t.output.err().back(), c.line);
  }
  // Lets any task that was started finish first; otherwise the empty list could just mean that a
  // request had not arrived yet.
  shell::wait_for_tasks();
  EXPECT_TRUE(t.beacons.requests().empty());
}

TEST_F(Telemetry, EveryStatusIsPrintedAndCountsAsSent) {
  t.beacons.answer(RecordingServer::Answer::status, 503);
  app::telemetry(t.app(), "desktop:launch");
  // The status is printed only after the reply is read, later than the server records the request,
  // so the test polls the output and does not use wait_for().
  ASSERT_TRUE(eventually([&] { return !t.output.out().empty(); }));
  EXPECT_EQ(t.output.out(), std::vector<std::string>{"telemetry: desktop:launch 503"});
  t.beacons.answer(RecordingServer::Answer::status, 200);
  app::telemetry(t.app(), "desktop:file:close", "editor-1");
  ASSERT_TRUE(eventually([&] { return t.output.out().size() == 2; }));
  EXPECT_EQ(t.output.out()[1], "telemetry: desktop:file:close 200");
  EXPECT_EQ(t.beacons.requests().size(), 2u);  // no retry
}

TEST_F(Telemetry, NoAnswerIsOneErrorLine) {
  t.beacons.answer(RecordingServer::Answer::hang_up);
  app::telemetry(t.app(), "desktop:launch");
  ASSERT_TRUE(eventually([&] { return !t.output.err().empty(); }));
  // rfind from position 0 is a prefix test; the reason after the prefix is left open.
  EXPECT_EQ(t.output.err()[0].rfind("telemetry: request failed: ", 0), 0u) << t.output.err()[0];

  EXPECT_TRUE(t.output.out().empty());

  std::string closed;
  {
    // Binding a real port and giving it up yields an address where nothing listens, so this
    // request fails at connecting, whereas the one above failed after it was sent.
    RecordingServer gone;  // its port is closed once it is gone
    closed = gone.origin();
  }
  // The callback runs after the constructor has set its own server's origin, so `closed` replaces
  // it. This second application also installs its own output sink, which is why the lines are read
  // from `refused`.
  DocumentsApp refused{[&](app::Environment& environment) { environment.services.telemetry_origin = closed; }};
  app::telemetry(refused.app(), "desktop:launch");
  ASSERT_TRUE(eventually([&] { return refused.output.err().size() == 1u; }));
  EXPECT_EQ(refused.output.err()[0].rfind("telemetry: request failed: ", 0), 0u) << refused.output.err()[0];
  EXPECT_TRUE(refused.output.out().empty());
}

TEST_F(Telemetry, AServiceThatNeverAnswersDelaysNobody) {
  t.beacons.answer(RecordingServer::Answer::never);
  auto started = steady_clock::now();
  app::telemetry(t.app(), "desktop:launch");
  // The limit covers only the call itself, which must return while the request is still
  // unanswered.
  EXPECT_LT(steady_clock::now() - started, milliseconds(200));
  ASSERT_TRUE(t.beacons.wait_for(1));
  // The next record still goes out while the first waits for ever.
  app::telemetry(t.app(), "desktop:file:new", "editor-2");
  // The server sets the unanswered connection aside and goes on accepting, so a missing second
  // request would mean the sender was held up by the first.
  EXPECT_TRUE(t.beacons.wait_for(2));
  EXPECT_TRUE(t.output.out().empty());
}

}  // namespace
