// MessagesChar: an 8-bit messages facet whose catalogues are locale DLLs. The
// catalogue name is the DLL's file name; each message is a string resource of
// that DLL. Catalogue ids and module handles live in the calling thread's
// record (ComponentTLSSlot), so one facet serves every thread; a catalogue is
// opened, read and closed on one thread. The facet is made with a reference
// count of 0: the locale that holds it owns it. Failures give -1 or the
// default text; nothing throws.
#pragma once

#include "RegularExpressionComponentTLSSlot.h"

#include <locale>
#include <string>

class MessagesChar : public std::messages<char> {
public:
  typedef RegexComponent::RegularExpressionTLSSlot::LocaleDllMapType LocaleDllMapType;

  // Makes sure the constructing thread has its record.
  MessagesChar();

  // Loads the DLL and gives it the lowest id free in map; -1 when it does not
  // load or no id is free.
  static int OpenCatalogue(const std::string& name, LocaleDllMapType& map);
  // Frees the module of id and forgets it; an unknown id does nothing.
  static void CloseCatalogue(int id, LocaleDllMapType& map);

  // Held around one imbue of the standard-locale traits: on leaving it closes
  // every catalogue that the calling thread opened meanwhile and left open.
  // Boost 1.74 opens the catalogue twice per imbue but closes it only once;
  // without this the module and the thread's record would stay for good.
  class ImbueScope {
  public:
    ImbueScope();
    ~ImbueScope();
    ImbueScope(const ImbueScope&) = delete;
    ImbueScope& operator=(const ImbueScope&) = delete;

  private:
    LocaleDllMapType before;
  };

protected:
  // Releases the destroying thread's record when it has become empty.
  ~MessagesChar() override;
  catalog do_open(const std::string& name, const std::locale& locale) const override;
  // The message set is not used. A message the DLL lacks, or holds empty,
  // gives dfault.
  std::string do_get(catalog id, int set, int msgid, const std::string& dfault) const override;
  void do_close(catalog id) const override;
};
