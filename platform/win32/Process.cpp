#include "Process.h"

#include "UniqueDescriptor.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Win32Layer {

bool SplitCommandLine(const std::string& command, std::vector<std::string>& words) {
  words.clear();
  std::string word;
  bool inWord = false;  // a quote opens a word even when it stays empty
  const std::size_t n = command.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (i + 1 < n) ++i;
      word += command[i];
    } else if (c == '\'') {
      const std::size_t close = command.find('\'', i + 1);
      if (close == std::string::npos) {
        words.clear();
        return false;
      }
      word.append(command, i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= n) {
          words.clear();
          return false;
        }
        const char q = command[i];
        if (q == '"') break;
        if (q == '\\' && i + 1 < n && std::strchr("\"\\$`", command[i + 1])) ++i;
        word += command[i];
      }
    } else {
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return true;
}

namespace {

// The exit status of a program that could not be run, as the shells give it.
constexpr int kExecFailedStatus = 127;
// The first descriptor after standard input, output and error.
constexpr int kFirstOwnDescriptor = STDERR_FILENO + 1;

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The file that exec would run, found before the fork: after it only calls
// that are safe in a child of a threaded process may run.
bool ResolveProgram(const std::string& name, std::string& path) {
  if (name.find('/') != std::string::npos) {
    path = name;
    return IsExecutableFile(path);
  }
  const char* env = std::getenv("PATH");
  const std::string search = env ? env : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = search.find(':', start);
    std::string dir = search.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (dir.empty()) dir = ".";
    path = dir + "/" + name;
    if (IsExecutableFile(path)) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

// In the grandchild: a clean signal state, no inherited files of ours but the
// exec report pipe (closed by exec itself), then the program.
[[noreturn]] void ExecProgram(const char* path, char* const* argv, int report) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  const int devNull = ::open("/dev/null", O_RDONLY);
  if (devNull >= 0) {
    ::dup2(devNull, STDIN_FILENO);
    if (devNull != STDIN_FILENO) ::close(devNull);
  }
  if (report > kFirstOwnDescriptor)
    ::close_range(kFirstOwnDescriptor, static_cast<unsigned>(report - 1), 0);
  ::close_range(static_cast<unsigned>(report + 1), ~0u, 0);
  ::execve(path, argv, environ);
  const int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(kExecFailedStatus);
}

}  // namespace

bool StartDetached(const std::vector<std::string>& words) {
  if (words.empty() || words[0].empty()) return false;
  std::string path;
  if (!ResolveProgram(words[0], path)) return false;
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
  UniqueDescriptor reportRead(report[0]);
  UniqueDescriptor reportWrite(report[1]);
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The middle process only makes the program an orphan: it leaves at
    // once, so the program belongs to init, never to us. _exit runs no
    // destructor: what this process holds goes with it.
    reportRead.Close();
    ::setsid();
    const pid_t program = ::fork();
    if (program == 0) ExecProgram(path.c_str(), argv.data(), reportWrite.Get());
    if (program < 0) {
      const int error = errno;
      (void)!::write(reportWrite.Get(), &error, sizeof error);
    }
    ::_exit(0);
  }
  // Without our write end the read below ends once the last copy goes: at
  // the program's exec, or with the process that failed to start it.
  reportWrite.Close();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // Nothing to read once exec succeeded: the pipe closed with it.
  int error = 0;
  ssize_t got;
  do {
    got = ::read(reportRead.Get(), &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  return got == 0;
}

}  // namespace Win32Layer
