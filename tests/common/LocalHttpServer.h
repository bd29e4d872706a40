#pragma once
// A tiny HTTP server on 127.0.0.1 for tests: a thread answers one request per
// connection with what the test's handler returns, and records every request
// (its target and its header lines). Stopped and joined when it goes out of
// scope.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane_test {

struct RecordedRequest {
  std::string method;
  std::string target;  // "/maps/geo?q=..."
  std::string head;    // the whole request head
};

struct CannedAnswer {
  // A constructor rather than an aggregate, so that answers naming only
  // their first members stay warning-free.
  CannedAnswer(int status_ = 200, std::string body_ = {}, std::string reason_ = "OK", std::string headers_ = {},
               int stallBeforeHeadMs_ = 0, int stallInBodyMs_ = 0)
      : status(status_),
        body(std::move(body_)),
        reason(std::move(reason_)),
        headers(std::move(headers_)),
        stallBeforeHeadMs(stallBeforeHeadMs_),
        stallInBodyMs(stallInBodyMs_) {}
  int status = 200;
  std::string body;
  std::string reason = "OK";
  // More header lines, each ending in "\r\n" ("Location: /x\r\n").
  std::string headers;
  // A server that stalls: waits this long before sending the head, or after
  // the head and the first half of the body (then sends the rest, or gives
  // up when the client has gone or the server stops).
  int stallBeforeHeadMs = 0;
  int stallInBodyMs = 0;
};

class LocalHttpServer {
 public:
  using Handler = std::function<CannedAnswer(const RecordedRequest&)>;

  explicit LocalHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0) {
      ::close(fd_);
      throw std::runtime_error("bind/listen");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
    // The thread is past its start (where the system and a sanitizer's
    // runtime allocate for it) before the test goes on: a test that forks
    // (another user's process) while it starts would copy a lock it holds,
    // and the child would wait on it forever. Waiting for a connection it
    // holds none.
    while (!running_) std::this_thread::yield();
  }
  ~LocalHttpServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int Port() const { return port_; }
  std::vector<RecordedRequest> Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void Run() {
    running_ = true;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Serve(c);
      ::close(c);
    }
  }

  void Serve(int c) {
    std::string head;
    char buf[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      if (n <= 0) return;
      head.append(buf, static_cast<std::size_t>(n));
    }
    RecordedRequest r;
    r.head = head.substr(0, head.find("\r\n\r\n"));
    const std::string line = r.head.substr(0, r.head.find("\r\n"));
    const std::size_t s1 = line.find(' ');
    const std::size_t s2 = line.find(' ', s1 + 1);
    r.method = line.substr(0, s1);
    r.target = line.substr(s1 + 1, s2 - s1 - 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(r);
    }
    const CannedAnswer a = handler_(r);
    if (!Stall(c, a.stallBeforeHeadMs)) return;
    const std::string answerHead = "HTTP/1.1 " + std::to_string(a.status) + " " + a.reason +
                             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(a.body.size()) +
                             "\r\n" + a.headers + "Connection: close\r\n\r\n";
    if (a.stallInBodyMs <= 0) {
      SendAll(c, answerHead + a.body);
      return;
    }
    const std::size_t half = a.body.size() / 2;
    if (!SendAll(c, answerHead + a.body.substr(0, half)) || !Stall(c, a.stallInBodyMs)) return;
    SendAll(c, a.body.substr(half));
  }

  static bool SendAll(int c, const std::string& out) {
    std::size_t sent = 0;
    while (sent < out.size()) {
      const ssize_t n = ::send(c, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  // Waits `ms` in short steps; false when the server is stopping meanwhile
  // or the client has gone (so that the next connection is served).
  bool Stall(int c, int ms) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (stop_ || ClientGone(c)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // The client closed its end: its request was read whole, so anything
  // readable now is the end of the stream.
  static bool ClientGone(int c) {
    pollfd p{c, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if ((p.revents & (POLLHUP | POLLERR)) != 0) return true;
    char byte;
    return ::recv(c, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> running_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace orvane_test
