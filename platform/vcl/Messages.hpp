// The window-message record that controls dispatch: one message number and
// its two parameters, plus the result the handler leaves. A plain value.
#pragma once

#include <WinTypes.h>

struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};
typedef TMessage* PMessage;
