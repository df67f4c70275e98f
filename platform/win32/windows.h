// The Win32 interface of this program, one header per area.
#pragma once

#include "WinTypes.h"
#include "WinUser.h"
#include "Tls.h"
#include "Sync.h"
#include "CodePage.h"
#include "Resources.h"
#include "Nls.h"
#include "EngineLock.h"
#include "Shell.h"
#include "Process.h"
#include "Files.h"
