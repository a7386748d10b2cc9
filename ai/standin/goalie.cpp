/*
 * Keeps one save answer shared by all goalie indexes; the decision is always -1.
 */
#include "ai/standin/goalie.h"

namespace {
GoalieSaveInfo g_info{};
}

GoalieSaveInfo GOALIE_GetSaveInfo(int) {
    return g_info;
}

void GOALIE_SetSaveInfo(const GoalieSaveInfo& info) {
    g_info = info;
}

int GOALIE_DecideSave(int) {
    return -1;
}
