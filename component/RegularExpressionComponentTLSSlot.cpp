/*
 * Keeps one thread-local index, made on first need, through which each thread reaches a record of
 * its own. The Current* calls make the calling thread's record when it is missing. The Release*
 * calls free it only when both its stack and its DLL map are empty. Shutdown frees the calling
 * thread's record and the index. A counted unit start-up builds the process-wide slot once, and
 * the shut-down that balances it deletes it.
 */
#include "RegularExpressionComponentTLSSlot.h"

namespace RegexComponent {

RegularExpressionTLSSlot* ComponentTLSSlot = nullptr;

RegularExpressionTLSSlot::RegularExpressionTLSSlot() : tls(nullptr) {}

RegularExpressionTLSSlot::~RegularExpressionTLSSlot() { Shutdown(); }

void RegularExpressionTLSSlot::EnsureTLS() {
  if (tls.load(std::memory_order_acquire)) return;
  // Two threads may get here at once: both allocate, one wins, the other
  // frees its index again, so every thread ends up with the same index.
  auto* made = new RegularExpressionTLS();
  RegularExpressionTLS* expected = nullptr;
  if (!tls.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) delete made;
}

RegularExpressionTLSSlot::Data* RegularExpressionTLSSlot::GetData() {
  EnsureTLS();
  // Null while this thread has no record yet; GetData never makes one.
  return static_cast<Data*>(tls.load(std::memory_order_acquire)->GetValue());
}

RegularExpressionTLSSlot::Data* RegularExpressionTLSSlot::CreateData() {
  EnsureTLS();
  auto* data = new Data();
  // When the value cannot be stored, the new record is freed and null is returned, so the caller
  // gets no record rather than one that no thread can reach.
  if (!tls.load(std::memory_order_acquire)->SetValue(data)) {
    delete data;
    return nullptr;
  }
  return data;
}

void RegularExpressionTLSSlot::ReleaseIfEmpty() {
  RegularExpressionTLS* t = tls.load(std::memory_order_acquire);
  if (!t) return;
  auto* data = static_cast<Data*>(t->GetValue());
  if (!data) return;
  // A record still in use by either part is kept; it is freed on a later release that finds both
  // parts empty.
  if (!data->ComponentStack.empty() || !data->LocaleDllMap.empty()) return;
  delete data;
  t->SetValue(nullptr);
}

void RegularExpressionTLSSlot::Shutdown() {
  RegularExpressionTLS* t = tls.load(std::memory_order_acquire);
  if (!t) return;
  delete static_cast<Data*>(t->GetValue());
  t->SetValue(nullptr);
  delete t;
  tls.store(nullptr, std::memory_order_release);
}

RegularExpressionTLSSlot::ComponentStackType* RegularExpressionTLSSlot::CurrentComponentStack() {
  Data* data = GetData();
  if (!data) data = CreateData();
  return data ? &data->ComponentStack : nullptr;
}

void RegularExpressionTLSSlot::ReleaseComponentStack() { ReleaseIfEmpty(); }

RegularExpressionTLSSlot::LocaleDllMapType* RegularExpressionTLSSlot::CurrentLocaleDllMap() {
  Data* data = GetData();
  if (!data) data = CreateData();
  return data ? &data->LocaleDllMap : nullptr;
}

void RegularExpressionTLSSlot::ReleaseLocaleDllMap() { ReleaseIfEmpty(); }

namespace {
int unitCount = 0;  // start-up runs before main, shut-down after: one thread
}

void RegularExpressionComponentTLSSlotInitialize() {
  // Start-up counts down and shut-down counts up. Only the first start-up builds the slot; only
  // the shut-down that brings the count back to 0 deletes it.
  if (unitCount-- == 0) ComponentTLSSlot = new RegularExpressionTLSSlot();
}

void RegularExpressionComponentTLSSlotFinalize() {
  if (++unitCount == 0) {
    delete ComponentTLSSlot;
    ComponentTLSSlot = nullptr;
  }
}

}  // namespace RegexComponent
