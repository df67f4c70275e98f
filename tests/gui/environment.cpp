/*
 * Registers GuiEnvironment as a global environment for these tests.
 */
#include "gui_support.h"

static ::testing::Environment* const gui = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);
