// Resource libraries: the string tables of Windows PE files (32- and 64-bit),
// read as data; none of a library's code is ever run. A module is counted per
// file: loading one file again gives the same handle, and the last FreeLibrary
// drops it. A missing, unreadable, truncated or malformed file gives null,
// never a crash or a read outside the file. Reading a file costs time and
// memory of a small multiple of its size: a resource tree that reaches one
// directory or data entry twice, lists an id twice in one directory, or
// shares string data between blocks is malformed. Thread-safe.
#pragma once

#include "WinTypes.h"

// Opens the file and reads its string table. A name with a directory part
// ('/' or '\', both separators here) is used as it is, relative names from the
// current directory; a bare name is looked for beside the executable, then in
// the current directory. No extension is added. Files over 64 MiB are refused
// (a string-table library is a few kilobytes).
HMODULE LoadLibraryA(LPCSTR lpLibFileName);

// Drops one count of the module; FALSE for a handle that is not loaded.
BOOL FreeLibrary(HMODULE hLibModule);

// Copies string uID in the ANSI code page into lpBuffer: at most
// cchBufferMax - 1 bytes, never half a character, then a NUL. Returns the bytes
// copied; 0 when the string is missing or empty, the handle is not loaded or
// there is no room. Where the library holds the string in several languages,
// the user's language wins, else the first.
int LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
