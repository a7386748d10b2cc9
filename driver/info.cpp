// The driver record, its environment overrides, the hardware query that
// fills it, and the suitability answer.
#include "driver/drv.h"
#include "driver/version.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Builds the one record that describes board and driver to the host, and answers whether the board
// can be used at all. The first VORTEL_about call fills the record with fixed values, then
// corrects it from the board if its library can be reached; environment options are laid over it
// on every call. Filling also settles board facts in DRV_state, such as the unit count and palette
// type, that the render states work from. VORTEL_is leaves the record alone and only scores the
// library.
VORTELINFO DRV_info;

namespace {

uint32_t formatWords[DRV_FORMATCOUNT];
uint32_t paletteWords[5];
// The mode number is the index, so entry 0 stays zero and the list is one longer than the mode
// count. The record points straight at this static storage.
VORTELMODE modeList[DRV_MODECOUNT + 1];
const char kAuthor[] = "The hockey project";

struct FixedMode {
    uint32_t width, height;
    int res;
    uint32_t available;
    uint32_t buffers, buffersdepth; // until the board has been asked
};
// Three sizes appear twice: 1024x768 is mode 3, offered, and mode 13, marked unavailable, for
// which DRV_fillinfo reports no buffers.
constexpr FixedMode kModes[DRV_MODECOUNT + 1] = {
    {0, 0, 0, 0, 0, 0},        {640, 480, 7, 1, 3, 2},    {800, 600, 8, 1, 2, 1},
    {1024, 768, 12, 1, 0, 0},  {1280, 1024, 13, 1, 0, 0}, {1600, 1200, 14, 1, 0, 0},
    {512, 384, 3, 1, 3, 3},    {640, 200, 4, 0, 0, 0},    {640, 350, 5, 0, 0, 0},
    {640, 400, 6, 1, 3, 3},    {960, 720, 9, 1, 1, 0},    {856, 480, 10, 1, 2, 1},
    {512, 256, 11, 0, 0, 0},   {1024, 768, 12, 0, 0, 0},  {1280, 1024, 13, 0, 0, 0},
    {1600, 1200, 14, 0, 0, 0}, {400, 300, 15, 0, 0, 0},   {320, 200, 0, 0, 0, 0},
    {320, 240, 1, 0, 0, 0},    {400, 256, 2, 0, 0, 0},
};

struct Board {
    const char* hardware;
    uint32_t subtype;
    int integrated;
};
constexpr Board kBoards[] = {{"Brenka Graphics", 0, 0},
                             {"Brenka Rush", 1, 1},
                             {"Brenka2", 2, 0},
                             {"Brenka Banshee", 3, 1},
                             {"Brenka3 (tm)", 4, 1}};

void setflag(VORTELINFO* info, uint32_t bit, bool on) {
    info->flags = on ? (info->flags | bit) : (info->flags & ~bit);
}

} // namespace

// Resolution code handed to the library for each mode number: mode 1 (640x480) is code 7, mode 17
// (320x200) is code 0. Entry 0 is a filler; DRV_maxbuffers refuses mode 0 before reading it.
const int DRV_moderes[DRV_MODECOUNT + 1] = {0, 7,  8,  12, 13, 14, 3,  4, 5, 6,
                                            9, 10, 11, 12, 13, 14, 15, 0, 1, 2};

// Gives the record values that need no board, so a host still gets an answer when no library
// loads. The signature written here is what keeps VORTEL_about from filling the record again.
void DRV_fixedinfo(VORTELINFO* info) {
    std::memset(info, 0, sizeof *info);
    info->signature = VORTELINFO_SIGNATURE;
    info->size = VORTELINFO_FILESIZE;
    info->version = DRV_state.version;
    info->flags = VORTELINFO_LINEWIDTH | VORTELINFO_TEXTURESQUARE | VORTELINFO_TEXTUREWIDTHPOWEROF2 |
                  VORTELINFO_TEXTUREHEIGHTPOWEROF2 | VORTELINFO_GLOBALCLUT;
    // Provisional, since tmus starts at 1; DRV_fillinfo decides this bit again once the units are
    // counted.
    setflag(info, VORTELINFO_TRILINEAR2PASS, DRV_state.tmus <= 1);
    info->texturewidthmin = 1, info->texturewidthmax = 256, info->texturewidthmultiple = 1;
    info->textureheightmin = 1, info->textureheightmax = 256, info->textureheightmultiple = 1;
    info->clipalign = 1;

    std::memset(formatWords, 0, sizeof formatWords);
    for (int f : {2, 3, 4, 7, 8, 9}) formatWords[f] = 1;
    info->formatcount = DRV_FORMATCOUNT;
    info->formats = formatWords;

    std::memset(paletteWords, 0, sizeof paletteWords);
    paletteWords[4] = 5;
    info->palettecount = 4;
    info->palettes = paletteWords;

    std::memset(modeList, 0, sizeof modeList);
    for (int m = 1; m <= DRV_MODECOUNT; ++m) {
        VORTELMODE& e = modeList[m];
        e.width = kModes[m].width;
        e.height = kModes[m].height;
        e.bpp = 16;
        e.format = 4;
        e.available = kModes[m].available;
        e.buffers = kModes[m].buffers;
        e.buffersdepth = kModes[m].buffersdepth;
    }
    info->modecount = DRV_MODECOUNT;
    info->modes = modeList;

    info->numstages = 0;
    info->textureramtype = 1;
    std::snprintf(info->name, sizeof info->name, "%s", "3Dfx Brenka 2");
    info->author = kAuthor;
    info->dxversion = 5;
}

// Largest number of colour buffers the library lists for a mode; aux 1 asks for modes with a depth
// buffer. It asks twice, first without a list to learn the size in bytes, then for the list
// itself. An unbound entry, a mode out of range, an empty answer or no memory gives 0.
int DRV_maxbuffers(int mode, int aux) {
    if (!DRV_glide.grQueryResolutions || mode < 1 || mode > DRV_MODECOUNT) return 0;
    const plat::glide3::Resolution want{uint32_t(DRV_moderes[mode]), plat::glide3::kQueryAny,
                                        plat::glide3::kQueryAny, uint32_t(aux)};
    const int bytes = DRV_glide.grQueryResolutions(&want, nullptr);
    if (bytes <= 0) return 0;
    auto* list = static_cast<plat::glide3::Resolution*>(DRV_alloc(uint32_t(bytes)));
    if (!list) return 0;
    // The library may answer differently the second time: read no more than
    // both answers hold.
    int got = DRV_glide.grQueryResolutions(&want, list);
    if (got > bytes) got = bytes;
    int best = 0;
    // The cast keeps the division signed: a negative answer gives no turns instead of a huge
    // unsigned count. An incomplete entry at the end is dropped.
    for (int i = 0; i < got / int(sizeof *list); ++i)
        if (int(list[i].colourBuffers) > best) best = int(list[i].colourBuffers);
    DRV_free(list);
    return best;
}

// Needs a bound library, which VORTEL_about also initialises unless it is already in use. The
// order matters: the memory kind in step 4 depends on the integrated flag from step 1.
void DRV_fillinfo(VORTELINFO* info) {
    DRVGLIDE& g = DRV_glide;
    DRVSTATE& s = DRV_state;

    // 1. Board kind from the hardware string.
    const char* hw = g.grGetString ? g.grGetString(GR_HARDWARE) : nullptr;
    info->subtype = 0;
    // A missing or unknown hardware string counts as an integrated board of subtype 0; "Brenka2"
    // gives subtype 2, not integrated.
    s.integrated = 1;
    for (const Board& b : kBoards)
        if (hw && std::strcmp(hw, b.hardware) == 0) {
            info->subtype = b.subtype;
            s.integrated = b.integrated;
        }
    s.ddrawflag = !s.integrated;

    // 2. Hardware text for interface versions that have it.
    if (info->version >= 106) std::snprintf(info->hardware, sizeof info->hardware, "%s", hw ? hw : "");

    // 3. Old libraries close the whole library with every window.
    s.oldglide = DRV_isoldglide(g.grGetString ? g.grGetString(GR_VERSION) : nullptr);

    // 4. Frame-buffer units and memory kind.
    int32_t word[4] = {};
    s.twofb = g.grGet && g.grGet(GR_NUM_FB, 4, word) && word[0] >= 2;
    info->textureramtype = (s.integrated && g.grGet && g.grGet(GR_MEMORY_UMA, 4, word)) ? 3 : 1;

    // 5. Colour buffers of every mode, without and with a depth buffer.
    for (int m = 1; m <= DRV_MODECOUNT; ++m) {
        VORTELMODE& e = info->modes[m];
        if (e.available) {
            e.buffers = uint32_t(DRV_maxbuffers(m, 0));
            e.buffersdepth = uint32_t(DRV_maxbuffers(m, 1));
            if (e.buffers > 3) e.buffers = 3;
            if (e.buffersdepth > 3) e.buffersdepth = 3;
        } else {
            e.buffers = e.buffersdepth = 0;
        }
    }

    // 6. Texture memory of unit 0.
    if (g.grTexMinAddress && g.grTexMaxAddress) {
        // Widened before subtracting so that the difference cannot overflow, then rounded up to 16
        // bytes: addresses 0 and 2097144 give 2097152.
        int64_t size = int64_t(g.grTexMaxAddress(0)) - int64_t(g.grTexMinAddress(0));
        if (size > 0) size = (size + 15) & ~int64_t(15);
        info->textureramsize = uint32_t(size);
    }

    // 7. Texture units. An override may claim fewer units than the board
    // has, never more: the missing ones could not be drawn with.
    int32_t tmus = 0;
    if (g.grGet && g.grGet(GR_NUM_TMU, 4, &tmus) && tmus >= 1 && tmus <= 16) {
        s.tmus = tmus;
        info->numstages = uint32_t(tmus);
    } else {
        s.tmus = 1;
        info->numstages = 0;
    }
    // The real count is kept before the override lowers tmus: a two-unit board overridden to 1 has
    // tmus 1 and boardtmus 2, and state 111 may raise tmus again up to boardtmus.
    s.boardtmus = s.tmus;
    intptr_t over;
    if (DRV_envint(DRV_ID "_NUMTMU", &over) && over >= 1 && over <= s.tmus) s.tmus = int(over);
    setflag(info, VORTELINFO_TRILINEAR2PASS, s.tmus <= 1);

    // 8. Extensions.
    const char* ext = g.grGetString ? g.grGetString(GR_EXTENSION) : nullptr;
    // State 44 passes palettetype to the library as the table type, so it has to be settled before
    // a host sends a palette.
    s.palettetype = 2;
    info->palettes[4] = 5;
    if (ext && std::strstr(ext, "PALETTE6666")) {
        s.palettetype = 3;
        info->palettes[4] = 1;
    }
    s.mirror = ext && std::strstr(ext, "TEXMIRROR");
}

// The present value of each field is its own fallback, so an option that is not set changes
// nothing and repeated calls do no harm.
void DRV_applyoptions(VORTELINFO* info, const char* id) {
    auto word = [&](uint32_t& field, const char* key) {
        field = uint32_t(DRV_getoption(intptr_t(field), id, key));
    };
    auto flag = [&](uint32_t bit, const char* key) {
        // Only the lowest bit of the answer counts: 1 and 3 set the flag, 0 and 2 clear it.
        const intptr_t v = DRV_getoption((info->flags & bit) ? 1 : 0, id, key);
        setflag(info, bit, v & 1);
    };
    word(info->signature, "signature");
    word(info->version, "version");
    flag(VORTELINFO_LINEWIDTH, "linewidth");
    flag(VORTELINFO_TEXTURESQUARE, "texturesquare");
    flag(VORTELINFO_TEXTUREWIDTHPOWEROF2, "texturewidthpowerof2");
    flag(VORTELINFO_TEXTUREHEIGHTPOWEROF2, "textureheightpowerof2");
    flag(VORTELINFO_SOFTWARE, "software");
    flag(VORTELINFO_WINDOWED, "windowed");
    flag(VORTELINFO_GLOBALCLUT, "globalclut");
    flag(VORTELINFO_TRILINEAR2PASS, "trilinear2pass");
    word(info->texturewidthmin, "texturewidthmin");
    word(info->texturewidthmax, "texturewidthmax");
    word(info->texturewidthmultiple, "texturewidthmultiple");
    word(info->textureheightmin, "textureheightmin");
    word(info->textureheightmax, "textureheightmax");
    word(info->textureheightmultiple, "textureheightmultiple");
    word(info->clipalign, "clipalign");
    word(info->numstages, "numstages");
    word(info->subtype, "subtype");
    word(info->textureramsize, "textureramsize");
    word(info->textureramtype, "textureramtype");
    word(info->dxversion, "dxversion");
}

VORTELINFO* VORTEL_about() {
    VORTELINFO* info = &DRV_info;
    if (info->signature == 0) {
        DRV_fixedinfo(info);
        DRVGLIDE& g = DRV_glide;
        // The library is already in use here, so it is only queried; a shutdown would end it for
        // its present user.
        if (DRV_state.glidestate != 0) {
            DRV_fillinfo(info);
        } else if (DRV_bindglide()) {
            int32_t boards = 0;
            if (g.grGlideInit && g.grGet && g.grGetString && g.grGet(GR_NUM_BOARDS, 4, &boards) &&
                boards >= 1) {
                g.grGlideInit();
                if (g.grErrorSetCallback) g.grErrorSetCallback(DRV_glideerror);
                if (g.grDisable) g.grDisable(GR_SHAMELESS_PLUG);
                DRV_fillinfo(info);
                if (g.grGlideShutdown) g.grGlideShutdown();
            }
            DRV_unbindglide();
        }
    }
    // Laid on last, so that the environment wins over what the board reported.
    DRV_applyoptions(info, DRV_ID);
    return info;
}

// A forced answer is returned as it stands, even 0, before any library is loaded. Otherwise the
// score comes from the version string and drops to 0 when no board is found.
intptr_t VORTEL_is() {
    intptr_t forced;
    if (DRV_envint(DRV_ID "_IS", &forced)) return forced;
    DRV_detectcpu();
    // While the driver is open it keeps its library: answer from it and
    // leave it loaded.
    const bool bound = DRV_glide.lib != nullptr;
    if (!bound && !DRV_bindglide()) return 0;
    DRVGLIDE& g = DRV_glide;
    intptr_t score = 0;
    int32_t boards = 0;
    // If one of the three entries is missing the score stays 0, and the next test then stops
    // before it calls grGet.
    if (g.grGet && g.grGlideInit && g.grGetString) score = DRV_versionscore(g.grGetString(GR_VERSION));
    if (score && (!g.grGet(GR_NUM_BOARDS, 4, &boards) || boards == 0)) score = 0;
    if (!bound) DRV_unbindglide();
    return score;
}
