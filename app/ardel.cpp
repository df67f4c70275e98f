// The program entry: the application object, its title, the three windows
// (the first one made is the main window) and the message loop. Whatever
// escapes is shown by the application object as a last resort.
#include <windows.h>

#include <Forms.hpp>

#include "about.h"
#include "option.h"
#include "regex.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    Application->Initialize();
    Application->SetTitle("Ardel Corvala ");
    Application->CreateForm(Ardel);
    Application->CreateForm(AboutBox);
    Application->CreateForm(Form1);
    Application->Run();
  } catch (Exception& exception) {
    Application->ShowException(&exception);
  } catch (...) {
    Exception exception("");
    Application->ShowException(&exception);
  }
  return 0;
}
