#include "frontend/standin/frontend.h"

#include "shell/text/text.h"
#include "platform/env/env.h"
#include "shell/league/db.h"
#include "shell/league/league.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "sys/abort/abort.h"
#include "sys/mem/mem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int gFrontEndResult = 0;
int gPlayingHighlight = 0;
CProfileList gProfileList;

namespace {

int g_runs = 0;
int g_matches = 0;
int g_titles = 0;
std::vector<int> g_progress;
int g_menus = 0;

// The exhibition the front end would offer first: the base league's
// exhibition settings, the teams they name.
bool make_exhibition() {
    if (TXT_Count(0) == 0) TXT_LoadBank(0, gGameSettings.language);
    if (DB_ScanLeagues() != 0 || DB_SelectLeague(nullptr, 0) != 0 || DB_OpenLeague() != 0) return false;
    if (GAMESETUP_LoadExhibition() != 0) return false;
    if (const char* seed = plat::getenv("HOCKEY_SEED")) {
        char* end = nullptr;
        unsigned long v = std::strtoul(seed, &end, 0);
        if (end && *end == 0 && v != 0) gFixedSeed = uint32_t(v);
    }
    MakeGameSetup(&gGameSetup.setup);
    // Until the options menus exist the exhibition ends after three periods
    // and may end tied: no overtime, so never a shootout, whose roles are
    // not built yet.
    gGameSetup.setup.rules = (gGameSetup.setup.rules & ~(7u << 19)) | (6u << 19);
    return true;
}

} // namespace

int FE_Run(int) {
    ++g_runs;
    gFrontEndResult = 0;
    gGameSettings.gameMode = 2;
    if (g_matches == 0) {
        if (make_exhibition()) {
            ++g_matches;
            gFrontEndResult = 1;
            return 1;
        }
        // Nothing to play and nothing else to offer: the player is told, and
        // whoever started the program sees a failure, not a normal end.
        SYS_aborthook("FE_Run - the exhibition set-up could not be made from the league\n");
    }
    gFrontEndResult = 2;
    return 0;
}

int FE_RunCount() {
    return g_runs;
}

void FE_ShowTitleScreens() {
    ++g_titles;
}

int FE_TitleScreensShown() {
    return g_titles;
}

void CProfileList::LoadAll() {
    m_loaded = 1;
}
void CProfileList::FreeAll() {
    m_loaded = 0;
}
void CProfileList::ActivateForMatch() {}

void ShowLoadingProgress(int percent) {
    g_progress.push_back(percent);
}
void FreeLoadingScreen() {}
int FE_LoadingProgressCount() {
    return int(g_progress.size());
}
int FE_LoadingProgressValue(int n) {
    return n >= 0 && n < int(g_progress.size()) ? g_progress[size_t(n)] : -1;
}
void FE_ResetLoadingProgress() {
    g_progress.clear();
}

void GMInitMENU() {
    g_menus = 1;
}
void GMShutdownMENU() {
    g_menus = 0;
}
void GMFrameMENU() {}
int GM_IsUp() {
    return g_menus;
}

void FE_FreeFontList() {}

GroverFont* GROVER_CreateFont(void* data) {
    if (!data) return nullptr;
    auto* f = static_cast<GroverFont*>(MEM_alloc("GROVERFONT", int(sizeof(GroverFont)), 0));
    if (!f) {
        MEM_free(data);
        return nullptr;
    }
    f->handle = f;
    f->data = data;
    return f;
}

void GROVER_FreeFont(GroverFont* font) {
    if (!font) return;
    if (font->data) MEM_free(font->data);
    MEM_free(font);
}

void GROVER_DrawQueued() {}

int FE_UniformNumber(int team, int side) {
    return team * 2 + (side ? 1 : 0);
}
