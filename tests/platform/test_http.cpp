// The HTTP client against a server of the test's own on 127.0.0.1: the body
// and status of an answer, the headers a request carries, refused addresses,
// a server that is not there, an answer too long, the pump running while a
// request waits, and the stop that gives a waiting request up.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "Http.h"
#include "common/LocalHttpServer.h"

using orvane_test::CannedAnswer;
using orvane_test::LocalHttpServer;
using orvane_test::RecordedRequest;

TEST(Http, GetReturnsBodyStatusAndSendsTheRequestHeaders) {
  LocalHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/missing") return CannedAnswer{404, "nothing here", "Not Found"};
    return CannedAnswer{200, "200,8,38.1,-77.2", "OK"};
  });
  HttpRequest request;
  request.url = server.Base() + "/maps/geo?q=1+Main+St&output=csv&key=";
  request.userAgent = "Mozilla/3.0 (compatible; Indy Library)";
  const HttpResponse ok = HttpGet(request);
  EXPECT_TRUE(ok.Succeeded()) << ok.FailureText();
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "200,8,38.1,-77.2");

  request.url = server.Base() + "/missing";
  const HttpResponse missing = HttpGet(request);
  EXPECT_TRUE(missing.Answered());
  EXPECT_FALSE(missing.Succeeded());
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.FailureText(), "HTTP 404 Not Found");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/maps/geo?q=1+Main+St&output=csv&key=");
  EXPECT_NE(requests[0].head.find("\r\nAccept: text/html, */*"), std::string::npos) << requests[0].head;
  EXPECT_NE(requests[0].head.find("\r\nUser-Agent: Mozilla/3.0 (compatible; Indy Library)"), std::string::npos);
}

TEST(Http, FailuresComeBackAsErrorTextsNeverAsAnswers) {
  // A port nobody listens on: the server is made and gone again.
  int port = 0;
  { LocalHttpServer gone([](const RecordedRequest&) { return CannedAnswer{}; }); port = gone.Port(); }
  const struct {
    std::string url;
  } cases[] = {
      {"http://127.0.0.1:" + std::to_string(port) + "/"},  // no connection
      {"file:///etc/passwd"},                               // not a web address
      {"ftp://127.0.0.1/x"},
      {"not a url at all"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.url = c.url;
    request.connectTimeoutMs = 5000;
    const HttpResponse r = HttpGet(request);
    EXPECT_FALSE(r.Answered()) << c.url;
    EXPECT_FALSE(r.Succeeded()) << c.url;
    EXPECT_FALSE(r.error.empty()) << c.url;
    EXPECT_TRUE(r.body.empty()) << c.url;
  }
}

TEST(Http, AnswerLongerThanTheLimitIsAnErrorAndKeepsNoPart) {
  LocalHttpServer server([](const RecordedRequest&) { return CannedAnswer{200, std::string(5000, 'x'), "OK"}; });
  HttpRequest request;
  request.url = server.Base() + "/big";
  request.maxBytes = 100;
  const HttpResponse r = HttpGet(request);
  EXPECT_FALSE(r.Answered());
  EXPECT_TRUE(r.body.empty());
  EXPECT_NE(r.error.find("longer than 100 bytes"), std::string::npos) << r.error;
}

TEST(Http, PumpRunsWhileTheRequestWaitsAndTheRequestsOwnWins) {
  LocalHttpServer server([](const RecordedRequest&) { return CannedAnswer{200, "ok", "OK"}; });
  int global = 0;
  int own = 0;
  const HttpPumpHook previous = SetHttpPumpHook([&global] { ++global; });
  HttpRequest request;
  request.url = server.Base() + "/";
  EXPECT_EQ(HttpGet(request).body, "ok");
  EXPECT_GT(global, 0);
  const int globalBefore = global;
  request.pump = [&own] { ++own; };
  EXPECT_EQ(HttpGet(request).body, "ok");
  EXPECT_GT(own, 0);
  EXPECT_EQ(global, globalBefore);
  SetHttpPumpHook(previous);
}

// A server that takes the request and says nothing: the stop hook, asked
// while the request waits, gives it up at once; the pump keeps running
// meanwhile far more often than once a second.
TEST(Http, StopGivesUpAWaitingRequestAtOnce) {
  LocalHttpServer server([](const RecordedRequest&) { return CannedAnswer{200, "late", "OK", "", 10000}; });
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  int pumps = 0;
  std::optional<Clock::time_point> stoppedAt;
  HttpRequest request;
  request.url = server.Base() + "/";
  request.pump = [&pumps] { ++pumps; };
  request.stop = [&] {
    if (!stoppedAt && Clock::now() - start > std::chrono::milliseconds(600)) stoppedAt = Clock::now();
    return stoppedAt.has_value();
  };
  const HttpResponse r = HttpGet(request);
  const Clock::time_point end = Clock::now();
  ASSERT_TRUE(stoppedAt.has_value());
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.Answered());
  EXPECT_TRUE(r.body.empty());
  EXPECT_FALSE(r.error.empty());
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - *stoppedAt).count(), 1000);
  // Several in the 600 ms before the stop: a wait that came back only once
  // a second would have run it once.
  EXPECT_GE(pumps, 3);
}

// The request's stop is asked while the server is silent, before its head
// and in the middle of its body: a stop gives the request up at once, with
// no body, long before the server would go on.
TEST(Http, TheStopGivesUpARequestTheServerKeepsWaiting) {
  const struct {
    const char* where;
    CannedAnswer answer;
  } cases[] = {
      {"before the head", CannedAnswer{200, "late", "OK", {}, 20000, 0}},
      {"in the body", CannedAnswer{200, std::string(4000, 'x'), "OK", {}, 0, 20000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    LocalHttpServer server([&c](const RecordedRequest&) { return c.answer; });
    HttpRequest request;
    request.url = server.Base() + "/slow";
    int asked = 0;
    std::uint64_t received = 0;
    request.progress = [&received](std::uint64_t got, std::uint64_t) { received = got; };
    const bool inBody = c.answer.stallInBodyMs > 0;
    request.stop = [&] { return ++asked >= 2 && (!inBody || received > 0); };
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = HttpGet(request);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(r.Answered());
    EXPECT_EQ(r.error, kHttpStopped);
    EXPECT_TRUE(r.body.empty());
    EXPECT_EQ(received > 0, inBody);
  }
}
