// Work that may not return, run in a child process with a deadline, so that
// a hang or a crash fails one test instead of the whole suite. The child's
// gtest failures are not seen: the work hands texts to the parent to check.
// POSIX only (fork, alarm); one call at a time per thread.
#pragma once

#include "ComponentProbe.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

namespace RegexComponentTest {

struct ChildOutcome {
  bool ended = false;  // the work returned within the deadline
  std::string output;  // what it emitted
  std::string how;     // otherwise, how the child ended
};

// Hands a text to the parent at once, so that what a child said before it
// hung or crashed is not lost.
typedef std::function<void(const std::string&)> Emit;

// Runs work in a child process that the alarm ends after seconds; output
// gets everything the work emitted. The child's temporary folders and files
// go into one that this process removes, so that a child stopped by the
// alarm leaves nothing behind.
inline ChildOutcome InChildEmitting(unsigned seconds, const std::function<void(const Emit&)>& work) {
  ChildOutcome o;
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
    const Emit emit = [&](const std::string& out) {
      for (std::size_t at = 0; at < out.size();) {
        const ssize_t n = write(pipefd[1], out.data() + at, out.size() - at);
        if (n <= 0) _exit(3);
        at += static_cast<std::size_t>(n);
      }
    };
    try {
      work(emit);
    } catch (const std::exception& e) {
      emit(std::string("exception: ") + e.what());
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

// The same for work that hands back one text when it returns.
inline ChildOutcome InChild(unsigned seconds, const std::function<std::string()>& work) {
  return InChildEmitting(seconds, [&](const Emit& emit) { emit(work()); });
}

}  // namespace RegexComponentTest
