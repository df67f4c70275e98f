// A stand-in for the external program of the tidy command: writes the
// arguments after its first one to the file its first argument names, each
// followed by a NUL byte. The file appears whole (written aside, then
// renamed), so a test can wait for it to exist.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string out = argv[1];
  const std::string part = out + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  if (!f) return 1;
  for (int i = 2; i < argc; ++i) std::fwrite(argv[i], 1, std::char_traits<char>::length(argv[i]) + 1, f);
  if (std::fclose(f) != 0) return 1;
  return std::rename(part.c_str(), out.c_str()) == 0 ? 0 : 1;
}
