// The HTTP client on libcurl's easy interface: one handle per request, the
// answer collected into a string or streamed into a file, the progress
// callback running the pump and watching for an answer that stalls.
#include "Http.h"

#include <curl/curl.h>
#include <strings.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

HttpPumpHook& PumpHook() {
  static HttpPumpHook hook;
  return hook;
}

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

using Clock = std::chrono::steady_clock;

struct Transfer {
  HttpResponse* response = nullptr;
  std::size_t maxBytes = 0;
  std::size_t received = 0;
  bool tooLong = false;
  const HttpPumpHook* pump = nullptr;
  const std::function<void(std::uint64_t, std::uint64_t)>* progress = nullptr;
  const std::function<bool()>* stop = nullptr;
  bool stopped = false;
  // Streaming into a file.
  std::FILE* file = nullptr;
  // Or handing the body on.
  const std::function<int(const char*, std::size_t)>* sink = nullptr;
  int writeErrno = 0;
  // Stopping after the headers.
  bool headersOnly = false;
  bool followRedirects = true;
  long lastStatus = 0;
  bool lastHasLocation = false;
  bool stoppedAfterHeaders = false;
  // Watching for a stall.
  long readTimeoutMs = 0;
  Clock::time_point lastData = Clock::now();
  bool stalled = false;
};

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->lastData = Clock::now();
  if (t->received + n > t->maxBytes) {
    t->tooLong = true;
    return 0;  // ends the transfer with a write error
  }
  t->received += n;
  if (t->file != nullptr) {
    if (std::fwrite(data, 1, n, t->file) != n) {
      t->writeErrno = errno != 0 ? errno : EIO;
      return 0;
    }
    return n;
  }
  if (t->sink != nullptr) {
    if (const int err = (*t->sink)(data, n)) {
      t->writeErrno = err;
      return 0;
    }
    return n;
  }
  t->response->body.append(data, n);
  return n;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && ::strncasecmp(text.c_str(), prefix, n) == 0;
}

// Keeps the last status line's code and reason ("HTTP/1.1 404 Not Found" ->
// "Not Found"), so that after redirects the final answer's text stands.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  t->lastData = Clock::now();
  std::string line(data, n);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.rfind("HTTP/", 0) == 0) {
    const std::size_t first = line.find(' ');
    const std::size_t second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    t->response->reason = second == std::string::npos ? std::string() : line.substr(second + 1);
    t->lastStatus = first == std::string::npos ? 0 : std::strtol(line.c_str() + first + 1, nullptr, 10);
    t->lastHasLocation = false;
  } else if (StartsWithNoCase(line, "location:")) {
    t->lastHasLocation = true;
  } else if (line.empty() && t->headersOnly && t->lastStatus >= 200) {
    // The end of a head: unless curl goes on to a redirect's target, this is
    // the final answer's, and its status is all that was asked for.
    const bool redirected = t->followRedirects && t->lastStatus >= 300 && t->lastStatus < 400 && t->lastHasLocation;
    if (!redirected) {
      t->stoppedAfterHeaders = true;
      return 0;  // ends the transfer with a write error
    }
  }
  return n;
}

int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  if (t->pump != nullptr && *t->pump) (*t->pump)();
  if (t->progress != nullptr && *t->progress)
    (*t->progress)(static_cast<std::uint64_t>(now > 0 ? now : 0), static_cast<std::uint64_t>(total > 0 ? total : 0));
  if (t->stop != nullptr && *t->stop && (*t->stop)()) {
    t->stopped = true;
    return 1;  // ends the transfer
  }
  if (t->readTimeoutMs > 0 &&
      Clock::now() - t->lastData > std::chrono::milliseconds(t->readTimeoutMs)) {
    t->stalled = true;
    return 1;  // ends the transfer
  }
  return 0;
}

}  // namespace

HttpPumpHook SetHttpPumpHook(HttpPumpHook hook) { return std::exchange(PumpHook(), std::move(hook)); }

std::string HttpResponse::FailureText() const {
  if (!error.empty()) return error;
  std::string text = "HTTP " + std::to_string(status);
  if (!reason.empty()) text += " " + reason;
  return text;
}

HttpResponse HttpGet(const HttpRequest& request) {
  GlobalInit();
  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    response.error = "The HTTP client could not start";
    return response;
  }
  // A copy: the hook may replace the process-wide one while it runs.
  const HttpPumpHook pump = request.pump ? request.pump : PumpHook();
  Transfer transfer;
  transfer.response = &response;
  transfer.maxBytes = request.maxBytes;
  transfer.pump = &pump;
  transfer.progress = &request.progress;
  transfer.stop = &request.stop;
  transfer.headersOnly = request.headersOnly;
  transfer.followRedirects = request.followRedirects;
  transfer.readTimeoutMs = request.readTimeoutMs;
  if (!request.bodyPath.empty()) {
    transfer.file = std::fopen(request.bodyPath.c_str(), "wb");
    if (transfer.file == nullptr) {
      response.error = "Cannot write \"" + request.bodyPath + "\": " + std::strerror(errno);
      curl_easy_cleanup(curl);
      return response;
    }
  }
  if (request.bodyPath.empty() && request.bodySink) transfer.sink = &request.bodySink;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, request.timeoutMs);
  curl_slist* headers = nullptr;
  if (!request.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + request.accept).c_str());
  for (const std::string& line : request.headers) headers = curl_slist_append(headers, line.c_str());
  if (headers != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  if (!request.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, request.userAgent.c_str());
  if (request.cookies) curl_easy_setopt(curl, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);

  transfer.lastData = Clock::now();
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (transfer.file != nullptr) {
    if (std::fclose(transfer.file) != 0 && transfer.writeErrno == 0) transfer.writeErrno = errno != 0 ? errno : EIO;
  }

  if (transfer.stoppedAfterHeaders) {
    // curl reports no code for a head it was stopped in; the head's own
    // status line stands.
    response.status = transfer.lastStatus;
    return response;
  }
  if (transfer.stopped) {
    response.status = status;
    response.body.clear();
    response.error = kHttpStopped;
    return response;
  }
  if (transfer.stalled) {
    response.status = status;
    response.body.clear();
    response.error = "No data received for " + std::to_string(request.readTimeoutMs) + " ms";
    return response;
  }
  if (transfer.writeErrno != 0) {
    response.status = status;
    response.error = request.bodyPath.empty()
                         ? "Cannot write the answer: " + std::string(std::strerror(transfer.writeErrno))
                         : "Cannot write \"" + request.bodyPath + "\": " + std::strerror(transfer.writeErrno);
    return response;
  }

  if (transfer.tooLong) {
    response.status = status;
    response.body.clear();
    response.error = "The answer is longer than " + std::to_string(request.maxBytes) + " bytes";
    return response;
  }
  if (rc != CURLE_OK) {
    response.status = status;
    response.body.clear();
    response.error = errorBuffer[0] != '\0' ? std::string(errorBuffer) : std::string(curl_easy_strerror(rc));
    return response;
  }
  response.status = status;
  return response;
}
