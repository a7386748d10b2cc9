// The automatic driver choice: which driver library of the ones this machine
// has scores best.
#include "gfx/vortel/vortel.h"

#include "platform/env/env.h"
#include "platform/fs/fs.h"
#include "platform/module/module.h"
#include "sys/cpu/cpu.h"

#include <cstdio>
#include <cstring>

namespace {

// A score of this much ends the search.
constexpr int GOODENOUGH = 80;

char chosen[VORTEL_NAMESIZE];

// Drivers of boards that work through the board library come first when that
// library is installed.
const char* const withboard[] = {"brenka2", "brenka", "tsk", "lumscan", "lumdraw"};
const char* const withoutboard[] = {"tsk", "lumscan", "lumdraw"};

// The board library's name, and the driver whose folder holds the others.
constexpr const char* BOARDLIBRARY = "glide2x";
constexpr const char* HOMEDRIVER = "tskz";

// The letter of the build for this processor, or null when the "z" build is
// the one to take.
const char* suffix() {
    CPU_identify();
    if (CPU_info.sse) return "s";
    if (CPU_info.p6) return nullptr;
    return CPU_info.k3d ? "k" : "p";
}

plat::Module loadas(char* out, const char* directory, const char* base, const char* letter) {
    int n = std::snprintf(out, VORTEL_NAMESIZE, "%s%s%s", directory, base, letter);
    // A cut name would load some other library.
    if (n < 0 || n >= VORTEL_NAMESIZE) return nullptr;
    return plat::module_load(out);
}

} // namespace

uint32_t VORTEL_findlibrary(const char* name, uint32_t size, char* buffer, char** filepart) {
    if (filepart) *filepart = nullptr;
    if (!name || !*name) return 0;
    // The files the module loader takes for a bare name.
    char files[2][VORTEL_NAMESIZE];
    std::snprintf(files[0], sizeof files[0], "lib%s.so", name);
    std::snprintf(files[1], sizeof files[1], "%s.so", name);
    for (const char* file : files) {
        uint32_t n = plat::search_path(file, nullptr, size, buffer, filepart);
        if (n) return n;
    }
    return 0;
}

int VORTEL_probedriver(const char* base, char* out, const char* directory) {
    if (!base || !out) return 0;
    if (!directory) directory = "";
    const char* letter = suffix();
    plat::Module m = letter ? loadas(out, directory, base, letter) : nullptr;
    if (!m) m = loadas(out, directory, base, "z");
    if (!m) return 0;

    auto about = reinterpret_cast<VORTEL_about_fn>(plat::module_symbol(m, "_VORTEL_about@0"));
    auto is = reinterpret_cast<VORTEL_void_fn>(plat::module_symbol(m, "_VORTEL_is@0"));
    auto setstate = reinterpret_cast<VORTEL_setstate_fn>(plat::module_symbol(m, "_VORTEL_setstate@8"));
    int score = 10;
    if (about && is && setstate) {
        intptr_t s = is();
        // What a driver says of itself counts up to 100.
        s = s < 0 ? 0 : s > 100 ? 100 : s;
        score = 0;
        if (s) {
            setstate(VS_VERSION, VORTEL_VERSION);
            const VORTELINFO* info = about();
            int weight = info && info->version == VORTEL_VERSION ? 100 : 50;
            bool windowed = info && (info->flags & VORTELINFO_WINDOWED);
            if (!windowed && !(DisplayRequest.flags & VORTELREQUEST_FULLSCREEN)) weight /= 2;
            score = int(s * weight / 100);
        }
    }
    plat::module_free(m);
    return score;
}

const char* VORTEL_choosedriver() {
    chosen[0] = 0;
    if (const char* forced = plat::getenv("VORTEL_DRIVERNAME")) {
        // Too long a name is refused rather than cut: a cut one names another file.
        if (std::strlen(forced) < sizeof chosen) std::strcpy(chosen, forced);
        return chosen;
    }

    char path[VORTEL_NAMESIZE];
    bool board = VORTEL_findlibrary(BOARDLIBRARY, sizeof path, path, nullptr) != 0;
    const char* const* candidates = board ? withboard : withoutboard;
    int count = board ? int(std::size(withboard)) : int(std::size(withoutboard));

    // The folder of the home driver, with its separator; empty when not found.
    char directory[VORTEL_NAMESIZE] = "";
    char* file = nullptr;
    uint32_t n = VORTEL_findlibrary(HOMEDRIVER, sizeof directory, directory, &file);
    if (n == 0 || n >= sizeof directory)
        directory[0] = 0;
    else if (file)
        *file = 0;

    int best = 0;
    char name[VORTEL_NAMESIZE];
    for (int i = 0; i < count; ++i) {
        int score = VORTEL_probedriver(candidates[i], name, directory);
        if (score > best) std::snprintf(chosen, sizeof chosen, "%s", name);
        if (score >= GOODENOUGH) break;
        if (score > best) best = score;
    }
    return chosen;
}
