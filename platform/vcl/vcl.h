// The class library's non-GUI part: strings, sets, method pointers, exceptions,
// components and string lists.
#pragma once

#include "System.hpp"
#include "SysUtils.hpp"
#include "Classes.hpp"
