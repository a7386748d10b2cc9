// The menu machinery as one header: tiles, cursors, elements, items and the
// frame engine.
#pragma once
#include "frontend/menu/cursor.h"
#include "frontend/menu/elements.h"
#include "frontend/menu/items.h"
#include "frontend/menu/kit.h"
#include "frontend/menu/machine.h"
#include "frontend/menu/tiles.h"
#include "frontend/menu/types.h"
