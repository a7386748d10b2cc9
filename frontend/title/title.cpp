// The intro movie, the legal screen and the title screen.
#include "frontend/title/title.h"

#include "frontend/menu/kit.h"
#include "frontend/movie/movie.h"
#include "gfx/shape/shape.h"
#include "gfx/shapedraw/shapedraw.h"
#include "gfx/window/window.h"
#include "platform/clock/clock.h"
#include "shell/control/control.h"
#include "shell/focus/focus.h"
#include "shell/gamefile/gamefile.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sound/game/aud.h"
#include "sys/mem/mem.h"
#include "sys/timer/timer.h"

#include <cstdio>

namespace {

constexpr int TITLE_ARCHIVE = 1;
constexpr int TITLE_FONT = 0; // the front end's font of game file 1
constexpr int LEGAL_RIGHTX = 270, LEGAL_LEFTX = 30, LEGAL_TOPY = 25, LEGAL_BOTTOMY = 320, LEGAL_STEP = 19;
constexpr int TITLE_X = 30, TITLE_Y = 427;

void (*g_present)() = nullptr;

// Waits ticks timer ticks, running the periodic tasks; an asked-for end of
// the program cuts it short.
void wait_ticks(uint32_t ticks) {
    const uint32_t from = TIMER_getticks();
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ticks.
    while (TIMER_getticks() - from < ticks && !APP_QuitRequested()) {
        TIMER_polltasks(0);
        // The loop ends by ticks only if time moves on, so a manual clock is stepped here where a
        // real one is slept on.
        if (plat::clock_is_manual())
            APP_StepManualClock();
        else
            plat::clock_sleep(5);
    }
}

// A missing file is reported but not fatal: the null goes on to show, which then prints its lines
// without a picture.
SHAPEFILE* load(const char* name) {
    SHAPEFILE* file = SHAPE_tryload(name, 0);
    if (!file) std::fprintf(stderr, "TITLE_Show - UNABLE TO LOAD FILE %s\n", name);
    return file;
}

// The file's first picture on the display, then the lines.
template <typename Lines>
void show(SHAPEFILE* file, Lines lines) {
    APP_WaitWhileInactive();
    // With no display to draw on, neither the lines nor the present hook run.
    if (!WINDOW_display()) {
        WINDOW_deselect();
        return;
    }
    WINDOW_resetclip();
    if (file && SHAPE_count(file) > 0) SHAPE_drawkeyed(SHAPE_get(file, 0), 0, 0);
    // The lines come after the picture so that they lie on top of it.
    lines();
    WINDOW_deselect();
    if (g_present) g_present();
}

} // namespace

void TITLE_SetPresentHook(void (*present)()) {
    g_present = present;
}

void TITLE_PrintShadowed(int font, const char* text, int x, int y) {
    FE_SelectFont(font);
    // The shadow goes first, so the white text covers it wherever the two overlap.
    FE_SetTextColour(0xFF000000u);
    FE_PrintText(0, x + 1, y + 1, text);
    FE_SetTextColour(0xFFFFFFFFu);
    FE_PrintText(0, x, y, text);
}

void TITLE_Show() {
    FELOG_Open();
    GAMEFILE_OpenArchive(TITLE_ARCHIVE);
    SHAPEFILE* legal = load("LICENSE.FSH");
    SHAPEFILE* title = load("TITLE.FSH");
    // A language outside 1 to 5 falls back to 0, so a bad setting cannot pick an odd text bank.
    const int language = gGameSettings.language >= 1 && gGameSettings.language <= 5 ? gGameSettings.language : 0;
    TXT_LoadBank(0, language);
    FE_LoadFonts();
    // Asked once and kept, so that the shutdown at the end matches what was started here.
    const bool sound = AUD_IsEnabled() != 0;
    if (sound) {
        AUD_StartSoundLib(0);
        AUD_FadeMasterVolume(100);
    }
    playmad(MOVIE_INTRO, 0);
    if (!APP_QuitRequested()) {
        show(legal, [] {
            // Ten lines, 985 to 994, from y 25 down to 25 + 9 * 19 = 196.
            for (int n = TITLE_LEGALFIRST; n < TITLE_LEGALSPLIT; ++n)
                TITLE_PrintShadowed(TITLE_FONT, TXT_Get(0, n), LEGAL_RIGHTX,
                                    LEGAL_TOPY + (n - TITLE_LEGALFIRST) * LEGAL_STEP);
            // The last line is included here: 995 to 999 run from y 320 to 396.
            for (int n = TITLE_LEGALSPLIT; n <= TITLE_LEGALLAST; ++n)
                TITLE_PrintShadowed(TITLE_FONT, TXT_Get(0, n), LEGAL_LEFTX,
                                    LEGAL_BOTTOMY + (n - TITLE_LEGALSPLIT) * LEGAL_STEP);
        });
        FELOG_Line("title legal");
        wait_ticks(TITLE_SHOWTICKS);
    }
    // Saved before the title forces the music to 100, and put back once the stream channels are
    // closed. A request to quit skips the pictures but not this or the other clean-up.
    const int musicVolume = gGameSettings.musicVolume;
    if (sound) {
        gGameSettings.musicVolume = 100;
        AUD_StreamOpenChannels();
    }
    if (!APP_QuitRequested()) {
        show(title, [] { TITLE_PrintShadowed(TITLE_FONT, TXT_Get(0, TITLE_LINE), TITLE_X, TITLE_Y); });
        FELOG_Line("title title");
        wait_ticks(TITLE_SHOWTICKS);
    }
    // Fonts and texts are needed up to the last line printed, so they are freed only after both
    // screens.
    FE_FreeFonts();
    TXT_FreeAll();
    if (sound) {
        AUD_StreamCloseChannels();
        AUD_StopSoundLib();
        gGameSettings.musicVolume = musicVolume;
    }
    if (legal) MEM_free(legal);
    if (title) MEM_free(title);
}

int FILTER_PathChar(int c) {
    return c == '\\' || c == '|' ? 0 : c;
}
