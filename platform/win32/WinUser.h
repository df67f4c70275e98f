// Virtual keys and show commands of the Win32 interface that this program
// names, and the program entry: the class-library layer's main() calls the
// program's WinMain on the GUI thread and returns its result.
#pragma once

#include "WinTypes.h"

#define VK_DELETE 0x2E
#define VK_F1 0x70  // VK_F1 to VK_F12 follow one another
#define VK_F12 0x7B

#define SW_SHOW 5
#define SW_SHOWDEFAULT 10

// Defined by the program. hInstance and hPrevInstance are null here;
// lpCmdLine holds the arguments after the program's name, joined by blanks.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
