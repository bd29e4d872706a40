#pragma once
// A small blocking HTTP client: one GET of a URL into a string, with the
// status code and an error text. Only http and https are spoken (also when a
// server redirects). While a request waits, the pump hook runs now and then so
// that the application can let pending messages (repaints) through; there is
// no cancel.
//
// Texts are UTF-8; the body is the server's bytes as they came.
#include <cstddef>
#include <functional>
#include <string>

// Called while a request waits.
using HttpPumpHook = std::function<void()>;

// Replaces the process-wide pump hook (empty: none); returns the previous one.
HttpPumpHook SetHttpPumpHook(HttpPumpHook hook);

struct HttpRequest {
  std::string url;
  std::string accept = "text/html, */*";
  std::string userAgent;
  // The request keeps cookies the server sets across its redirects.
  bool cookies = true;
  bool followRedirects = true;
  long connectTimeoutMs = 30000;
  // The whole request, answer included.
  long timeoutMs = 120000;
  // A longer answer ends the request with an error instead of filling memory.
  std::size_t maxBytes = std::size_t{64} << 20;
  // Runs while this request waits; empty: the process-wide hook.
  HttpPumpHook pump;
};

struct HttpResponse {
  // The last status code the server sent (0 when no answer came).
  long status = 0;
  // The status line's text after the code ("Not Found"); may be empty.
  std::string reason;
  std::string body;
  // Empty when an answer came (whatever its status); otherwise why not
  // (no connection, time-out, answer too long, refused address).
  std::string error;

  bool Answered() const { return error.empty(); }
  // An answer with a status below 400.
  bool Succeeded() const { return error.empty() && status > 0 && status < 400; }
  // The failure as one line: the error, or "HTTP <status> <reason>".
  std::string FailureText() const;
};

// Never raises: every failure is in the response.
HttpResponse HttpGet(const HttpRequest& request);
