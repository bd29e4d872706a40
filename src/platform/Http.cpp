// The HTTP client on libcurl: one easy handle per request, driven through a
// multi handle so that the wait comes back every few hundredths of a second
// (curl's own blocking call looks up only once a second while the server is
// silent): then the pump runs, the progress is told, and a stalled answer or
// the caller's stop ends the request. The answer is collected into a string
// or handed on as it comes.
#include "Http.h"

#include <curl/curl.h>
#include <strings.h>

#include <chrono>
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

// The longest a wait goes without running the pump and asking the stop hook.
constexpr int kPollMs = 40;

struct Transfer {
  HttpResponse* response = nullptr;
  std::size_t maxBytes = 0;
  std::size_t received = 0;
  bool tooLong = false;
  // The body's bytes so far and their announced total, as curl last told.
  std::uint64_t bodyNow = 0;
  std::uint64_t bodyTotal = 0;
  // Handing the body on as it comes.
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
  t->bodyNow = static_cast<std::uint64_t>(now > 0 ? now : 0);
  t->bodyTotal = static_cast<std::uint64_t>(total > 0 ? total : 0);
  return 0;
}

// Runs the transfer to its end, or until it stalls or the caller stops it;
// curl's result for the transfer (CURLE_OK when it did not finish itself).
CURLcode Perform(CURL* curl, Transfer& transfer, const HttpRequest& request, const HttpPumpHook& pump,
                 bool& stopped) {
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
  if (curl_multi_add_handle(multi, curl) != CURLM_OK) {
    curl_multi_cleanup(multi);
    return CURLE_OUT_OF_MEMORY;
  }
  CURLcode result = CURLE_OK;
  bool done = false;
  while (!done) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg == CURLMSG_DONE) {
        result = message->data.result;
        done = true;
      }
    }
    if (done || running == 0) break;
    if (curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr) != CURLM_OK) {
      result = CURLE_OUT_OF_MEMORY;
      break;
    }
    if (pump) pump();
    if (request.progress) request.progress(transfer.bodyNow, transfer.bodyTotal);
    if (request.stop && request.stop()) {
      stopped = true;
      break;
    }
    if (transfer.readTimeoutMs > 0 &&
        Clock::now() - transfer.lastData > std::chrono::milliseconds(transfer.readTimeoutMs)) {
      transfer.stalled = true;
      break;
    }
  }
  // The last of the body counts too.
  if (done && request.progress) request.progress(transfer.bodyNow, transfer.bodyTotal);
  curl_multi_remove_handle(multi, curl);
  curl_multi_cleanup(multi);
  return result;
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
  transfer.headersOnly = request.headersOnly;
  transfer.followRedirects = request.followRedirects;
  transfer.readTimeoutMs = request.readTimeoutMs;
  if (request.bodySink) transfer.sink = &request.bodySink;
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
  bool stopped = false;
  const CURLcode rc = Perform(curl, transfer, request, pump, stopped);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  if (transfer.stoppedAfterHeaders) {
    // curl reports no code for a head it was stopped in; the head's own
    // status line stands.
    response.status = transfer.lastStatus;
    return response;
  }
  if (stopped) {
    response.status = status;
    response.body.clear();
    response.stopped = true;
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
    response.error = "Cannot write the answer: " + std::string(std::strerror(transfer.writeErrno));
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
