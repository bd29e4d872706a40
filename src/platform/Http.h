#pragma once
// A small blocking HTTP client: one GET of a URL into a string, with the
// status code and an error text. Only http and https are spoken (also when a
// server redirects). While a request waits, the pump hook runs every few
// hundredths of a second so that the application can let pending messages
// (repaints, the user's Esc) through; the request's stop hook, asked as
// often, gives the request up.
//
// Texts are UTF-8; the body is the server's bytes as they came.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  // More header lines ("Name: value"), sent after Accept and User-Agent.
  std::vector<std::string> headers;
  // Gives up when this long passes without a byte of the answer (headers or
  // body) once the request was sent; 0: no such limit. Unlike timeoutMs it
  // lets a long download run as long as data keeps coming.
  long readTimeoutMs = 0;
  // Ends the request once the headers of the answer came (its body unread):
  // enough to learn the status. Redirects being followed still are.
  bool headersOnly = false;
  // When set, the body's bytes are handed to it as they arrive instead of
  // collected in the response (a caller writing them into a file it made
  // from a held folder); an answer other than 0 (an errno value) ends the
  // request with "Cannot write the answer" and that reason.
  std::function<int(const char* data, std::size_t size)> bodySink;
  // Runs while this request waits; empty: the process-wide hook.
  HttpPumpHook pump;
  // Runs with the pump: the body's bytes received so far and their total
  // (0 while the server has not said).
  std::function<void(std::uint64_t received, std::uint64_t total)> progress;
  // Asked after each pump: true gives the request up at once (the response
  // is then marked stopped, its error kHttpStopped, with no body).
  std::function<bool()> stop;
};

// The error of a request its stop gave up.
inline constexpr const char* kHttpStopped = "Stopped before the answer came";

struct HttpResponse {
  // The last status code the server sent (0 when no answer came).
  long status = 0;
  // The status line's text after the code ("Not Found"); may be empty.
  std::string reason;
  // Empty when the body went into the request's bodySink.
  std::string body;
  // Empty when an answer came (whatever its status); otherwise why not
  // (no connection, time-out, answer too long, refused address, stopped).
  std::string error;
  // The request's stop hook gave it up before it ended.
  bool stopped = false;

  bool Answered() const { return error.empty(); }
  // An answer with a status below 400.
  bool Succeeded() const { return error.empty() && status > 0 && status < 400; }
  // The failure as one line: the error, or "HTTP <status> <reason>".
  std::string FailureText() const;
};

// Never raises: every failure is in the response.
HttpResponse HttpGet(const HttpRequest& request);
