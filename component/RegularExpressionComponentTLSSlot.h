// The process-wide slot that keeps each thread's record: the stack of the
// components whose file operation runs on the thread, and the locale DLLs that
// the thread's messages facets opened. A record is made on a thread's first
// request and freed on that same thread at a release point that finds both
// parts empty; at shut-down only the calling thread's record is freed. Every
// record is reached by its own thread only, so it takes no lock; the index is
// allocated once, even when several threads ask first at the same moment.
#pragma once

#include "RegularExpressionTLS.h"

#include <atomic>
#include <deque>
#include <map>
#include <stack>

namespace RegexComponent {

class RegularExpressionCustom;

class RegularExpressionTLSSlot {
public:
  typedef std::stack<RegularExpressionCustom*, std::deque<RegularExpressionCustom*>> ComponentStackType;
  typedef std::map<int, void*> LocaleDllMapType;

  // One thread's record. Destroying it touches neither the components on the
  // stack (not owned) nor the modules in the map (closed by their catalogue).
  struct Data {
    // Top: the component whose file operation is innermost on this thread.
    ComponentStackType ComponentStack;
    // Catalogue id -> module handle of the DLLs this thread's facets opened.
    LocaleDllMapType LocaleDllMap;
  };

  RegularExpressionTLSSlot();
  ~RegularExpressionTLSSlot();
  RegularExpressionTLSSlot(const RegularExpressionTLSSlot&) = delete;
  RegularExpressionTLSSlot& operator=(const RegularExpressionTLSSlot&) = delete;

  void EnsureTLS();
  Data* GetData();
  Data* CreateData();
  void ReleaseIfEmpty();
  void Shutdown();

  // Null when no record can be had (no thread-local index).
  ComponentStackType* CurrentComponentStack();
  void ReleaseComponentStack();
  LocaleDllMapType* CurrentLocaleDllMap();
  void ReleaseLocaleDllMap();

private:
  std::atomic<RegularExpressionTLS*> tls;
};

// Built by the unit's first start-up, destroyed by the shut-down that balances it.
extern RegularExpressionTLSSlot* ComponentTLSSlot;

void RegularExpressionComponentTLSSlotInitialize();
void RegularExpressionComponentTLSSlotFinalize();

namespace Detail {
// Runs the unit's start-up before the first use in any file that includes this
// header, and its shut-down after the last.
struct ComponentTLSSlotUnit {
  ComponentTLSSlotUnit() { RegularExpressionComponentTLSSlotInitialize(); }
  ~ComponentTLSSlotUnit() { RegularExpressionComponentTLSSlotFinalize(); }
};
static ComponentTLSSlotUnit componentTLSSlotUnit;
}  // namespace Detail

}  // namespace RegexComponent
