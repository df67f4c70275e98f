// Work run in a child process with a deadline, for the tests of runs that
// may never return or may crash: a hang or a crash then fails one test, not
// the whole suite. The child's gtest failures are not seen, so the work
// hands back a text to check. POSIX only; call from one thread.
#pragma once

#include "component/ComponentProbe.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace RegexComponentTest {

struct Outcome {
  bool ended = false;  // the work returned within the deadline
  std::string output;  // what it returned
  std::string how;     // otherwise, how the child ended
};

// Runs work in a child process that the alarm ends after seconds; the child's
// gtest failures are not seen, so work hands back a text to check. The
// child's temporary folders and files go into one that this process removes,
// so that a child stopped by the alarm leaves nothing behind.
inline Outcome InChild(unsigned seconds, const std::function<std::string()>& work) {
  Outcome o;
  const TempDir temporary;
  int pipefd[2];
  if (pipe(pipefd) != 0) {
    o.how = "no pipe";
    return o;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    o.how = "no fork";
    return o;
  }
  if (pid == 0) {
    close(pipefd[0]);
    setenv("TMPDIR", temporary.Path().c_str(), 1);
    alarm(seconds);
    std::string out;
    try {
      out = work();
    } catch (const std::exception& e) {
      out = std::string("exception: ") + e.what();
    }
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = write(pipefd[1], out.data() + at, out.size() - at);
      if (n <= 0) _exit(3);
      at += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(pipefd[1]);
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(pipefd[0], buffer, sizeof buffer);
    if (n > 0) o.output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  o.ended = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (WIFSIGNALED(status))
    o.how = WTERMSIG(status) == SIGALRM ? "did not return within " + std::to_string(seconds) + " s"
                                        : "ended by signal " + std::to_string(WTERMSIG(status));
  else if (!o.ended)
    o.how = "exit status " + std::to_string(WEXITSTATUS(status));
  return o;
}

}  // namespace RegexComponentTest
