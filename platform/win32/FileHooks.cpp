// The test hooks of the file layer (FileHooks.h) and the checks the layer's
// calls make for them. Faults and actions are kept per thread, so a test's
// hooks never touch another thread's calls and need no lock; each is used
// once and then dropped. An action runs on the calling thread, inside the
// call, at the moment FileHooks.h names. The count of open objects is the
// handle table's own (FileHandles.cpp).
#include "FilesInternal.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Win32Layer::FilesInternal {

namespace {

struct Fault {
  FileCall Call;
  DWORD Error;
  unsigned Skip;
  std::string PathPart;  // empty: any path
};
thread_local std::vector<Fault> faults;

struct Action {
  FileCall Call;
  std::function<void()> Run;
  std::string PathPart;
  unsigned Skip;
};
thread_local std::vector<Action> actions;

bool PathMatches(const std::string& part, const char* path) {
  return part.empty() || (path && std::strstr(path, part.c_str()));
}

}  // namespace

bool Faulted(FileCall call, const char* path) {
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    if (it->Call != call) continue;
    if (!PathMatches(it->PathPart, path)) continue;
    if (it->Skip > 0) {
      --it->Skip;
      return false;
    }
    const DWORD error = it->Error;
    faults.erase(it);
    return !Fail(error);
  }
  return false;
}

void RunAction(FileCall call, const char* path) {
  for (auto it = actions.begin(); it != actions.end(); ++it) {
    if (it->Call != call || !PathMatches(it->PathPart, path)) continue;
    if (it->Skip > 0) {
      --it->Skip;
      return;
    }
    const std::function<void()> run = std::move(it->Run);
    actions.erase(it);
    run();
    return;
  }
}

bool Hooked(FileCall call) {
  for (const Fault& f : faults)
    if (f.Call == call) return true;
  for (const Action& a : actions)
    if (a.Call == call) return true;
  return false;
}

}  // namespace Win32Layer::FilesInternal

void Win32Layer::FailFileCall(FileCall call, DWORD error, unsigned skip, const char* pathPart) {
  FilesInternal::faults.push_back(FilesInternal::Fault{call, error, skip, pathPart ? pathPart : ""});
}

void Win32Layer::BeforeFileCall(FileCall call, std::function<void()> action, const char* pathPart, unsigned skip) {
  FilesInternal::actions.push_back(FilesInternal::Action{call, std::move(action), pathPart ? pathPart : "", skip});
}

void Win32Layer::ClearFileFaults() {
  FilesInternal::faults.clear();
  FilesInternal::actions.clear();
}
