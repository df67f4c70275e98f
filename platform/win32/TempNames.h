// The run time's two sources of temporary file names, in a form that cannot be
// raced: each makes a name no one can predict (random letters, as mkstemp
// does) and creates that file at once, exclusively (O_CREAT|O_EXCL, never
// following a symbolic link), empty, with permissions 0600, then hands back
// its name; the caller opens the existing file and deletes it when done.
// Thread-safe. Null when no file could be made (errno says why).
#pragma once

#include <cstddef>
#include <string>

namespace Win32Layer {

// How many random letters and digits a name gets (71 bits).
constexpr std::size_t UniqueLetters = 12;

// Creates folder '/' prefix, UniqueLetters random letters and digits and
// suffix, as above; its name in name. The one maker of temporary files of
// this layer: GetTempFileNameA makes its files with it too.
bool CreateUniqueFile(const std::string& folder, const std::string& prefix, const std::string& suffix,
                      std::string& name);

// The same in the folder open as the descriptor folder, named by prefix,
// the random letters and suffix alone (so the name is short whatever the
// folder's path); the new file stays open, for reading and writing, and its
// descriptor is the result; name gets its name in the folder. -1 when no
// file could be made.
int CreateUniqueFileAt(int folder, const std::string& prefix, const std::string& suffix, std::string& name);

// As tmpnam without a buffer: a name in the temporary folder (TMPDIR when it
// names a folder, else /tmp) with the prefix "tmp". The text lives in a
// buffer of the calling thread until its next call.
const char* ExclusiveTmpnam();

// As tempnam: a name in dir (the temporary folder above when dir is null or
// not a folder) that begins with the first five bytes of prefix. The caller
// releases the text with free().
char* ExclusiveTempnam(const char* dir, const char* prefix);

}  // namespace Win32Layer
