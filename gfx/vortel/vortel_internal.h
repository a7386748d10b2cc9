// State shared by the driver-binding sources only.
#pragma once
#include "platform/module/module.h"

// The loaded driver module of the current bank.
extern plat::Module VORTEL_module;
// Forgets the driver's own buffer-select entry kept by the buffer hook (the
// driver it belongs to has been unloaded).
void WINDOW_forgetdriverentry();
