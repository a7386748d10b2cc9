// What the overlay and caption tests share: the memory pool, a scratch game
// folder holding the builder's game texts (loaded in text slot 0), a set-up
// whose players have names and numbers, and live play.
#pragma once
#include "arena/replay/replay.h"
#include "sys/tests/scratch_dir.h"
#include "sys/tests/test_pool.h"
#include "platform/fs/fs.h"
#include "shell/league/glean.h"
#include "shell/league/setup.h"
#include "shell/settings/settings.h"
#include "shell/text/text.h"
#include "sys/file/file.h"
#include "sys/mem/mem.h"
#include "tools/mkdata/lib/league.h"
#include "tools/mkdata/lib/overlays.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

inline void overlay_memory() {
    static const bool made = (TEST_MemPool(), true);
    (void)made;
}

// The game folder with the game texts, made once a program.
inline bool overlay_world() {
    static std::string dir;
    static const bool made = [] {
        overlay_memory();
        namespace fs = std::filesystem;
        dir = testscratch::make("overlays-");
        if (dir.empty()) return false;
        fs::create_directories(dir + "/REQUIRED");
        const mkdata::Bytes bank = mkdata::make_text_bank(mkdata::game_text_strings(0));
        std::ofstream(dir + "/REQUIRED/GAMETEXT.ENG", std::ios::binary)
            .write(reinterpret_cast<const char*>(bank.data()), std::streamsize(bank.size()));
        if (!plat::set_game_dir(dir.c_str()) || FILESYS_init(0, 0, 0) != 1) return false;
        std::snprintf(gGameSettings.gameDirectory, sizeof gGameSettings.gameDirectory, "%s/", dir.c_str());
        gGameSettings.language = 0;
        return true;
    }();
    if (made) plat::set_game_dir(dir.c_str());
    if (made && TXT_Count(0) == 0) TXT_LoadBank(0, 6);
    return made && TXT_Count(0) > 0;
}

// Every player of both sides named "First<n> Last<n>", wearing n + 2.
inline void overlay_players() {
    GameSetupRecord& s = gGameSetup.setup;
    s = GameSetupRecord{};
    for (int side = 0; side < 2; ++side) {
        s.team[side].word0 = side == 0 ? 23 : 7;
        std::snprintf(s.team[side].city, sizeof s.team[side].city, "%s", side == 0 ? "Kingsreach" : "Greyhaven");
        std::snprintf(s.team[side].name, sizeof s.team[side].name, "%s", side == 0 ? "Knights" : "Pilots");
        std::snprintf(s.team[side].shortName, sizeof s.team[side].shortName, "%s", side == 0 ? "KIN" : "GRE");
        for (int n = 0; n < 20; ++n) {
            SetupPlayerEntry& e = s.team[side].entries[n];
            const uint32_t id = uint32_t(100 + side * 20 + n);
            std::memcpy(e.player, &id, 4);
            std::snprintf(reinterpret_cast<char*>(e.player + 12), 16, "First%d", n % 100);
            std::snprintf(reinterpret_cast<char*>(e.player + 28), 16, "Last%d", n % 100);
            e.flags = uint32_t(n + 2) << 1;
        }
    }
    std::memset(gGameSetup.gleaned, 0, sizeof gGameSetup.gleaned);
    gReplay.mode = 1;
}

// Sets bits lo-hi of the 32-bit word at byte offset at of a record.
inline void overlay_bits(uint8_t* record, int at, int lo, int hi, uint32_t value) {
    uint32_t w;
    std::memcpy(&w, record + at, 4);
    const uint32_t mask = (hi - lo == 31 ? 0xFFFFFFFFu : (1u << (hi - lo + 1)) - 1) << lo;
    w = (w & ~mask) | ((value << lo) & mask);
    std::memcpy(record + at, &w, 4);
}

// The overlay shapes' pages need a driver: the graphics tests' fake one, with
// the texture pages, the texture fonts and the panel layer started over it.
#include "engine/texfonts/texfonts.h"
#include "engine/texpage/texpage.h"
#include "frontend/grover/grover.h"
#include "gfx/dtex/dtex.h"
#include "gfx/font/font.h"
#include "gfx/vortel/vortel.h"

class OverlayDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(overlay_world());
        overlay_players();
        VORTEL_selectbank(1);
        setenv("VTENV_TEXMEM", std::to_string(8 << 20).c_str(), 1);
        ASSERT_EQ(VORTEL_opendll("vtenv"), 1);
        gTexPageManager.Init(12 << 20);
        gTexFonts.Init();
        GROVER_Init();
    }
    void TearDown() override {
        GROVER_CloseAllPanels();
        gTexFonts.Shutdown();
        gTexPageManager.Shutdown();
        DTEX_reset();
        DTEX_allocstore(0);
        VORTEL_unloaddriver();
        unsetenv("VTENV_TEXMEM");
    }
    // The builder's overlay archive, with the library's own font as the
    // small overlay font.
    static mkdata::Bytes overlay_archive(std::vector<mkdata::ArchiveEntry> entries = mkdata::overlay_shape_files()) {
        size_t size = 0;
        const uint8_t* font = FONT_defaultresource(&size);
        entries.push_back({"gamesmall_E.ffn", mkdata::Bytes(font, font + size)});
        return mkdata::make_archive(mkdata::ArchiveForm::BIGF, entries);
    }
    static mkdata::Bytes face_archive(std::vector<mkdata::ArchiveEntry> extra = {}) {
        std::vector<mkdata::ArchiveEntry> entries = mkdata::overlay_face_files();
        for (auto& e : extra) entries.push_back(std::move(e));
        return mkdata::make_archive(mkdata::ArchiveForm::BIGF, entries);
    }
};
