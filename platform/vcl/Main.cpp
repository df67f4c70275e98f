// The program's entry on this platform: starts the application object,
// hands over to the program's WinMain as Windows would, and tears the
// application (and with it every form) down afterwards.
#include "Forms.hpp"

#include <WinUser.h>

#include <string>

int main(int argc, char** argv) {
  VclLayer::StartApplication(argc, argv);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  const int result = WinMain(nullptr, nullptr, &commandLine[0], SW_SHOWDEFAULT);
  VclLayer::EndApplication();
  return result;
}
