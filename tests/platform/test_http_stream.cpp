// The HTTP client's ways for long downloads and quick looks: the body
// handed on as it comes, a read time-out that ends a stalled answer, stopping
// after the headers, extra header lines and the progress callback.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "Http.h"
#include "common/LocalHttpServer.h"

using orvane_test::CannedAnswer;
using orvane_test::LocalHttpServer;
using orvane_test::RecordedRequest;

// With a body sink set, the answer's bytes go to the sink and r.body stays empty; the progress
// callback's first argument ends at the full count, here 200000.
TEST(HttpStream, BodyHandedOnWithExtraHeadersAndNoSizeLimitOfMemory) {
  const std::string body(200000, 'b');
  LocalHttpServer server([&](const RecordedRequest&) { return CannedAnswer{200, body, "OK"}; });
  HttpRequest request;
  request.url = server.Base() + "/big.zip";
  request.headers = {"Referer: https://example.org/", "Cache-Control: no-cache"};
  std::string handed;
  // The sink returns 0 when it has taken the bytes; a nonzero return is taken as an errno, as the
  // ENOSPC case below shows by turning it into its strerror text.
  request.bodySink = [&](const char* data, std::size_t size) {
    handed.append(data, size);
    return 0;
  };
  std::uint64_t received = 0;
  request.progress = [&](std::uint64_t now, std::uint64_t) { received = now; };
  const HttpResponse r = HttpGet(request);
  EXPECT_TRUE(r.Succeeded()) << r.FailureText();
  EXPECT_TRUE(r.body.empty());
  EXPECT_TRUE(handed == body);
  EXPECT_EQ(received, body.size());
  const std::string head = server.Requests().at(0).head;
  // Each extra header line is sent as given and ended by CRLF, so the Referer line is sought with
  // a CRLF on both sides.
  EXPECT_NE(head.find("\r\nReferer: https://example.org/\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nCache-Control: no-cache"), std::string::npos) << head;

  // A sink that cannot take the bytes (a full disk) ends the request in words.
  request.bodySink = [](const char*, std::size_t) { return ENOSPC; };
  // Same request with a failing sink: the request does not succeed, and the error carries the
  // errno's text after a fixed prefix.
  const HttpResponse unwritable = HttpGet(request);
  EXPECT_FALSE(unwritable.Succeeded());
  EXPECT_EQ(unwritable.error, "Cannot write the answer: " + std::string(std::strerror(ENOSPC)));
}

// Each stall lasts 5000 ms, far past the 300 ms read time-out, so only the time-out can end the
// wait; headersOnly ends the request once the head is in, so a stall in the body no longer
// matters.
TEST(HttpStream, ReadTimeOutAndStoppingAfterTheHeaders) {
  const struct {
    const char* what;
    CannedAnswer answer;
    bool headersOnly;
    bool followRedirects;
    bool answered;
    // Status 0 where no head ever arrived.
    long status;
  } cases[] = {
      {"stalled body", {200, std::string(1000, 'x'), "OK", "", 0, 5000}, false, true, false, 200},
      {"stalled head", {200, "x", "OK", "", 5000}, false, true, false, 0},
      {"stalled body, head only", {200, std::string(1000, 'x'), "OK", "", 0, 5000}, true, true, true, 200},
      {"stalled head, head only", {200, "x", "OK", "", 5000}, true, true, false, 0},
      {"redirect kept, head only", {301, "", "Moved", "Location: /else\r\n"}, true, false, true, 301},
      {"not found, head only", {404, "gone", "Not Found"}, true, true, true, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LocalHttpServer server([&](const RecordedRequest&) { return c.answer; });
    HttpRequest request;
    request.url = server.Base() + "/a.zip";
    request.readTimeoutMs = 300;
    request.headersOnly = c.headersOnly;
    // With followRedirects off, the 301 itself is the answer rather than a request to /else.
    request.followRedirects = c.followRedirects;
    const HttpResponse r = HttpGet(request);
    EXPECT_EQ(r.Answered(), c.answered) << r.error;
    EXPECT_EQ(r.status, c.status);
    if (!c.answered) {
      EXPECT_NE(r.error.find("No data received for 300 ms"), std::string::npos) << r.error;
    }
    // The body is empty in every case: a head-only request reads none, and a timed-out answer
    // keeps no part.
    EXPECT_TRUE(r.body.empty());
  }
}
