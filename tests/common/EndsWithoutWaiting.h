#pragma once
// Runs work in a child process that is ended where it still waits after a
// few seconds: for a step that must never wait on what another program put
// in its way (a pipe at a file's name, whose open waits for a writer).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace orvane_test {

// "" when work returned true in time; else what went wrong.
inline std::string EndsWithoutWaiting(const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child < 0) return "cannot fork";
  if (child == 0) {
    bool ok = false;
    try {
      ok = work();
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 500 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i) ::usleep(10000);
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    return "it waited";
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "it ended otherwise (" + std::to_string(status) + ")";
}

}  // namespace orvane_test
