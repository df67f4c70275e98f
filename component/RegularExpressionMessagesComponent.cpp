#include "RegularExpressionMessagesComponent.h"

#include <windows.h>

#include <regex_mapping.hpp>

#include <climits>

using RegexComponent::ComponentTLSSlot;

namespace {
MessagesChar::LocaleDllMapType* ThreadMap() {
  return ComponentTLSSlot ? ComponentTLSSlot->CurrentLocaleDllMap() : nullptr;
}
}  // namespace

MessagesChar::MessagesChar() : std::messages<char>(0) { ThreadMap(); }

MessagesChar::~MessagesChar() {
  if (ComponentTLSSlot) ComponentTLSSlot->ReleaseLocaleDllMap();
}

int MessagesChar::OpenCatalogue(const std::string& name, LocaleDllMapType& map) {
  HMODULE module = LoadLibraryA(name.c_str());
  if (!module) return -1;
  int id = 0;
  // The map is ordered: the first gap in 0, 1, 2, ... is the lowest free id.
  for (const auto& entry : map) {
    if (entry.first != id) break;
    if (id == INT_MAX - 1) {
      FreeLibrary(module);
      return -1;
    }
    ++id;
  }
  map[id] = module;
  return id;
}

void MessagesChar::CloseCatalogue(int id, LocaleDllMapType& map) {
  auto at = map.find(id);
  if (at == map.end()) return;
  FreeLibrary(static_cast<HMODULE>(at->second));
  map.erase(at);
}

MessagesChar::ImbueScope::ImbueScope() {
  if (LocaleDllMapType* map = ThreadMap()) before = *map;
}

MessagesChar::ImbueScope::~ImbueScope() {
  LocaleDllMapType* map = ThreadMap();
  if (!map) return;
  for (auto at = map->begin(); at != map->end();) {
    const auto kept = before.find(at->first);
    const int id = at->first;
    ++at;
    if (kept == before.end()) CloseCatalogue(id, *map);
  }
}

MessagesChar::catalog MessagesChar::do_open(const std::string& name, const std::locale&) const {
  LocaleDllMapType* map = ThreadMap();
  if (!map) return -1;
  return OpenCatalogue(name, *map);
}

// The engine asks by its own message ids; the DLL keeps each text at the
// component's id of the same meaning (syntax kind k at 100 + k, the error
// text of status c at 200 + c), which RegexEngine maps them to.
std::string MessagesChar::do_get(catalog id, int, int msgid, const std::string& dfault) const {
  LocaleDllMapType* map = ThreadMap();
  if (!map) return dfault;
  auto at = map->find(id);
  if (at == map->end()) return dfault;
  const int dllId = RegexEngine::catalogue_message_id(msgid);
  if (dllId < 0) return dfault;
  char buffer[256] = {};
  if (LoadStringA(static_cast<HINSTANCE>(at->second), static_cast<UINT>(dllId), buffer, 255) == 0) return dfault;
  return std::string(buffer);
}

void MessagesChar::do_close(catalog id) const {
  if (LocaleDllMapType* map = ThreadMap()) CloseCatalogue(id, *map);
}
