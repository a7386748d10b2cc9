// A fake renderer driver for the host's tests. It keeps the driver's side of
// the contract (version 107, the states it rejects, the state table cleared by
// init, the mode report through the state callback, frame-buffer access inside
// the host's global lock) and records every call in a log the tests read;
// on request it also keeps copies of the vertices it was asked to draw.
//
// Switches: FAKE_OMIT_DRAWQUAD and FAKE_OMIT_IS each leave out a required
// export; FAKE_OMIT_OPTIONAL leaves out every optional one; FAKE_FROM_ENV takes `is`, the version, the
// flags, the modes and the texture memory from <NAME>_IS, <NAME>_VERSION,
// <NAME>_FLAGS, <NAME>_MODES ("640x480x16[:available[:buffers[:depthbuffers]]],..."),
// <NAME>_TEXMEM, and the texture format and palette-type words from
// <NAME>_FORMATS and <NAME>_PALETTES (comma-separated, formats from number 0,
// palette types from 1), NAME being the library's file name without "lib" and
// ".so", in capitals (so a copy under another name answers to its own).
//
// Nothing here may define a "unique" symbol (function-local statics of
// templates, such as std::to_string's digit table): the dynamic loader never
// unloads a library that does, and the tests check that refused and unloaded
// drivers are gone.
#include "gfx/vortel/vortel_iface.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <vector>

// bytes is the amount talloc charged to textureused, and tfree gives back exactly that. loaded
// turns true at the first tupdate that brings pixels.
struct VORTELTEXTURE {
    int32_t width, height, format, palettetype, levels;
    uint32_t bytes;
    bool loaded;
};

namespace {

constexpr int STATES = 128;
constexpr int STAGES = 8;
constexpr uint32_t MODEMESSAGE = 1125;
// Thirty seconds, after which setvideomode gives up on the window's thread and reports failure.
constexpr int MODEWAITMS = 30000;

// Also guards the kept vertices. It is not recursive, so record and keep, which take it
// themselves, must not be called while it is held.
std::mutex mutex; // the log and the mode hand-over
std::string calls;
// fake_log hands out a pointer into this copy, so a later record may grow or move calls without
// touching the text a test is reading. The next fake_log overwrites it.
std::string logcopy;

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer first and takes the mutex only to append. An entry longer than 255
// characters is cut, and each ends in a semicolon, so init followed by sync 0 reads "init;sync
// 0;".
void record(const char* format, ...) {
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::lock_guard<std::mutex> hold(mutex);
    calls += text;
    calls += ';';
}

// about returns the address of this record, and its formats, palettes and modes point at the
// arrays below, so all of them have to live as long as the library is loaded.
VORTELINFO info;
uint32_t formats[21];
uint32_t palettes[5]; // types 1 to 4; word 0 is not read
// Indexed directly by mode number: entry 0 is an empty placeholder and real modes start at 1.
std::vector<VORTELMODE> modes;
// Keeps fillinfo from writing the fixed part again, so that changes a test makes to it in the
// record survive later calls.
bool infoready;

VORTELHOST* host;
void* hwnd;
VORTELSTATECALLBACK statecallback;
// One row per texture stage. init clears it, setstate and report write it, and getstate reads it
// back.
intptr_t states[STAGES][STATES];
int boards;
int mode;
int framecount;
int buffer = 1;
// One 16-bit word per pixel in every mode, also those with another bpp. doswitch sizes it, and it
// is empty while mode is 0.
std::vector<uint16_t> frame;
// Owns the textures: talloc adds, tfree removes one, freetextures deletes the rest. textureused is
// the sum of their bytes and must change together with this list.
std::vector<VORTELTEXTURE*> textures;
uint32_t textureused;

// The vertices of the draw calls, in drawing order (32 bytes each, meshes
// expanded through their indices), kept only while the tests ask for them.
bool keepvertices;
std::vector<VORTELVERTEX> drawn;

// Copies the vertex, since the caller's storage need not outlive the draw call. A null vertex is
// skipped, and the mutex is taken once for each vertex.
void keep(const VORTELVERTEX* v) {
    if (!keepvertices || !v) return;
    std::lock_guard<std::mutex> hold(mutex);
    drawn.emplace_back();
    std::memcpy(&drawn.back(), v, VORTELVERTEX_SIZE);
}

// per is the number of indices a primitive takes: two triangles with per 3 read indices 0 to 5.
// With per 0, or a count of zero or less, the loop does not run and nothing is kept. Indices count
// vertices and are scaled to bytes by VORTELVERTEX_SIZE.
void keepmesh(int32_t count, const VORTELVERTEX* base, const uint32_t* indices, int per) {
    if (!keepvertices || !base || !indices) return;
    for (int32_t n = 0; n < count * per; ++n)
        keep(reinterpret_cast<const VORTELVERTEX*>(reinterpret_cast<const uint8_t*>(base) +
                                                   size_t(indices[n]) * VORTELVERTEX_SIZE));
}

// The window-thread path of setvideomode: how to post to the window, and
// whether the caller is on the window's thread. Set by the tests.
int (*poster)(void* hwnd, uint32_t message);
int (*onwindowthread)();
std::condition_variable switched;
// The condition the wait in setvideomode tests: set before the message is posted and cleared by
// modehandler under the mutex, so a switch that finishes before the wait begins is still noticed.
bool switchpending;
intptr_t switchresult;
int switchmode;

// The library's own name, for the environment overrides.
std::string ownname() {
    Dl_info dl;
    // dladdr finds the library that contains this very function, which gives the path it was
    // loaded from. The fixed name serves when that lookup fails.
    if (!dladdr(reinterpret_cast<void*>(&ownname), &dl) || !dl.dli_fname) return "VTENV";
    std::string name = dl.dli_fname;
    size_t slash = name.find_last_of('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    if (name.rfind("lib", 0) == 0) name.erase(0, 3);
    // Cuts at the first dot, so a path ending in /libvtone.so becomes VTONE once the directory,
    // the prefix and the suffix are gone and the letters are raised.
    size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    // The cast keeps characters above 127 from reaching toupper as negative values, for which it
    // is undefined.
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    return name;
}

// Looks the variable up afresh at each call, so a change in the environment shows at the next
// fillinfo. Null means unset, which is also the answer in a build without FAKE_FROM_ENV.
const char* option(const char* key) {
#if FAKE_FROM_ENV
    // Worked out once. This static belongs to a plain function in an unnamed namespace, not to a
    // template, so it does not produce the kind of symbol that would keep the library loaded.
    static const std::string prefix = ownname();
    std::string name = prefix + "_" + key;
    return std::getenv(name.c_str());
#else
    (void)key;
    return nullptr;
#endif
}

// Base 0 accepts decimal and hexadecimal, so 107 and 0x6B are the same. An empty variable counts
// as unset, while text that is no number gives 0.
long optionvalue(const char* key, long fallback) {
    const char* v = option(key);
    return v && *v ? std::strtol(v, nullptr, 0) : fallback;
}

void addmode(uint32_t w, uint32_t h, uint32_t bpp, uint32_t available, uint32_t buffers,
             uint32_t depthbuffers) {
    VORTELMODE m{};
    m.width = w, m.height = h, m.bpp = bpp;
    // The same format number that lockwindow reports for the frame. Other depths get 0.
    m.format = bpp == 16 ? 4 : 0;
    m.available = available, m.buffers = buffers, m.buffersdepth = depthbuffers;
    modes.push_back(m);
}

// A list of words from the environment into words; the number of words.
// Without the variable the words stay as they are (tests may change them in
// the record) and all of them count.
uint32_t wordlist(const char* key, uint32_t* words, uint32_t most) {
    const char* list = option(key);
    if (!list) return most;
    uint32_t n = 0;
    // "5,7" sets the first two words and returns 2, leaving the later words as they were. A
    // variable that is set but empty returns 0, and anything other than a comma after a number
    // ends the list.
    for (const char* p = list; *p && n < most;) {
        char* end = nullptr;
        words[n++] = uint32_t(std::strtoul(p, &end, 0));
        if (!end || *end != ',') break;
        p = end + 1;
    }
    return n;
}

// Called by about, init, setvideomode and talloc, so whichever comes first finds a filled record.
// The fixed part is written once. Version, flags, texture memory, the word lists and the modes are
// worked out again each time.
void fillinfo() {
    if (!infoready) {
        info = VORTELINFO{};
        info.signature = VORTELINFO_SIGNATURE;
        info.size = VORTELINFO_FILESIZE;
        info.texturewidthmin = info.textureheightmin = 1;
        info.texturewidthmax = info.textureheightmax = 256;
        info.texturewidthmultiple = info.textureheightmultiple = 1;
        info.clipalign = 1;
        for (uint32_t& f : formats) f = VORTELFORMAT_USABLE;
        for (uint32_t& p : palettes) p = VORTELFORMAT_USABLE;
        info.formats = formats;
        info.palettes = palettes;
        // talloc refuses a stage at or above this number, so only stage 0 gets textures unless a
        // test raises it in the record.
        info.numstages = 1;
        std::snprintf(info.name, sizeof info.name, "Fake board");
        info.author = "tests";
        info.dxversion = 5;
        std::snprintf(info.hardware, sizeof info.hardware, "Recording fake driver");
        infoready = true;
    }
    info.version = uint32_t(optionvalue("VERSION", VORTEL_VERSION));
    info.flags = uint32_t(optionvalue("FLAGS", VORTELINFO_TEXTURESQUARE | VORTELINFO_WINDOWED));
    info.textureramsize = uint32_t(optionvalue("TEXMEM", 4 << 20));
    info.formatcount = wordlist("FORMATS", formats, 21);
    // Starts at word 1, because palette types count from 1.
    info.palettecount = wordlist("PALETTES", palettes + 1, 4);
    modes.clear();
    modes.push_back(VORTELMODE{}); // entry 0: no mode
    if (const char* list = option("MODES")) {
        for (const char* p = list; *p;) {
            unsigned w = 0, h = 0, b = 0, a = 1, n = 3, nd = 2;
            int got = std::sscanf(p, "%ux%ux%u:%u:%u:%u", &w, &h, &b, &a, &n, &nd);
            // The three sizes are required and an entry without them is skipped. With five numbers
            // the depth-buffer count follows the buffer count, so 640x480x16:1:1 gets 1 and 1;
            // with fewer it is 2, and a sixth number sets it outright.
            if (got >= 3) addmode(w, h, b, a, n, got >= 6 ? nd : got >= 5 ? n : 2);
            const char* comma = std::strchr(p, ',');
            if (!comma) break;
            p = comma + 1;
        }
    } else {
        addmode(640, 480, 16, 1, 3, 2);
        addmode(800, 600, 16, 1, 3, 2);
        addmode(640, 480, 32, 1, 2, 1);
        // Mode 4 of the default list. It is listed like the others, but setvideomode refuses it.
        addmode(1024, 768, 16, 0, 3, 2); // not available
    }
    // Entry 0 is not counted, so the highest valid mode number equals modecount: 4 for the default
    // list of five entries.
    info.modecount = uint32_t(modes.size() - 1);
    // Taken after the last addmode, since adding a mode may move the vector's storage.
    info.modes = modes.data();
}

// For changes the driver makes itself. It stores the value in stage 0 before the callback runs, so
// a callback that reads the state back sees the new one.
void report(uint32_t state, intptr_t value) {
    if (state < STATES) states[0][state] = value;
    if (statecallback) statecallback(state, value);
}

// Does nothing until the host record has arrived through VS_HOST. Every call with 1 needs a
// matching call with 0.
void lockhost(int enter) {
    if (host && host->globallock) host->globallock(enter);
}

// The switch itself; on the window thread when the host has a window.
intptr_t doswitch(int newmode) {
    // The frame is resized under the host's lock because lockwindow, readrect, writerect and
    // clearwindow use it under the same lock.
    lockhost(1);
    mode = newmode;
    framecount = 0;
    if (newmode > 0) {
        const VORTELMODE& m = modes[size_t(newmode)];
        frame.assign(size_t(m.width) * m.height, 0);
    } else {
        frame.clear();
    }
    lockhost(0);
    return 1;
}

// Runs where the host delivers the message. It answers 0 to other messages, and for its own does
// the switch, leaves the result for setvideomode and wakes it.
int modehandler(void*, void*, uint32_t message, uintptr_t, intptr_t, intptr_t* result) {
    if (message != MODEMESSAGE) return 0;
    record("modemessage %d", switchmode);
    // Done before the mutex is taken, so the host's lock is not acquired inside it.
    intptr_t r = doswitch(switchmode);
    {
        std::lock_guard<std::mutex> hold(mutex);
        switchresult = r;
        switchpending = false;
    }
    switched.notify_all();
    if (result) *result = 0;
    return 1;
}

// Every handle talloc gave out is dangling after this, and the whole texture memory is available
// again.
void freetextures() {
    for (VORTELTEXTURE* t : textures) delete t;
    textures.clear();
    textureused = 0;
}

bool inframe(int32_t x, int32_t y, int32_t w, int32_t h) {
    // The mode is tested first because only a positive mode has an entry with a size. A width or
    // height of zero passes.
    if (mode <= 0 || x < 0 || y < 0 || w < 0 || h < 0) return false;
    const VORTELMODE& m = modes[size_t(mode)];
    // The sums are made in 64 bits, so a large x plus w cannot wrap around and appear to fit. At
    // 640 wide, x 600 with w 40 fits and w 41 does not.
    return int64_t(x) + w <= m.width && int64_t(y) + h <= m.height;
}

} // namespace

// ---------------------------------------------------------------------------
// Test controls, by plain names.
extern "C" __attribute__((visibility("default"))) const char* fake_log() {
    std::lock_guard<std::mutex> hold(mutex);
    logcopy = calls;
    return logcopy.c_str();
}
extern "C" __attribute__((visibility("default"))) void fake_clearlog() {
    std::lock_guard<std::mutex> hold(mutex);
    calls.clear();
    drawn.clear();
}
// Keep the vertices of the draw calls (1) or not (0); the kept ones go with
// the log.
extern "C" __attribute__((visibility("default"))) void fake_keepvertices(int on) {
    keepvertices = on != 0;
}
// The kept vertices: their count, and the first through out.
extern "C" __attribute__((visibility("default"))) int fake_vertices(const VORTELVERTEX** out) {
    std::lock_guard<std::mutex> hold(mutex);
    // Points into the live vector, so it holds only until the next kept vertex or fake_clearlog.
    // The reader in fakelog.h copies the vertices at once.
    if (out) *out = drawn.data();
    return int(drawn.size());
}
extern "C" __attribute__((visibility("default"))) void fake_setwindowthread(int (*post)(void*, uint32_t),
                                                                            int (*onthread)()) {
    // With either pointer null, setvideomode makes the switch directly on the calling thread.
    poster = post;
    onwindowthread = onthread;
}

// ---------------------------------------------------------------------------
// The exports.
VORTEL_EXPORT(about, 0);
VORTEL_EXPORT(clearwindow, 0);
// The number is four times the count of parameters: clip has four and gets 16, readrect five and
// gets 20.
VORTEL_EXPORT(clip, 16);
VORTEL_EXPORT(drawline, 8);
VORTEL_EXPORT(drawlinemesh, 12);
VORTEL_EXPORT(drawlinestrip, 12);
VORTEL_EXPORT(drawpoint, 4);
VORTEL_EXPORT(drawpointmesh, 12);
VORTEL_EXPORT(drawquadmesh, 12);
VORTEL_EXPORT(drawtri, 12);
VORTEL_EXPORT(drawtrifan, 12);
VORTEL_EXPORT(drawtrimesh, 12);
VORTEL_EXPORT(drawtristrip, 12);
VORTEL_EXPORT(flushwindow, 0);
VORTEL_EXPORT(init, 0);
#if !FAKE_OMIT_IS
VORTEL_EXPORT(is, 0);
#endif
VORTEL_EXPORT(lockwindow, 0);
VORTEL_EXPORT(pageflip, 0);
VORTEL_EXPORT(readrect, 20);
VORTEL_EXPORT(restore, 0);
VORTEL_EXPORT(selectdisplay, 4);
VORTEL_EXPORT(setstate, 8);
VORTEL_EXPORT(settexture, 4);
VORTEL_EXPORT(setvideomode, 12);
VORTEL_EXPORT(sync, 4);
VORTEL_EXPORT(talloc, 20);
VORTEL_EXPORT(treset, 0);
VORTEL_EXPORT(tupdate, 12);
VORTEL_EXPORT(unlockwindow, 4);
VORTEL_EXPORT(window, 4);
VORTEL_EXPORT(writerect, 20);

VORTELINFO* VORTEL_about() {
    record("about");
    fillinfo();
    return &info;
}

intptr_t VORTEL_is() {
    record("is");
    return optionvalue("IS", 100);
}

intptr_t VORTEL_init() {
    record("init");
    // A repeated init returns early and leaves the state table as it is. Only the first one, or
    // the first after restore, clears it.
    if (boards) return boards;
    fillinfo();
    // Clears the table only. The host, window and callback set earlier stay in force, since they
    // are held in variables of their own.
    std::memset(states, 0, sizeof states);
    boards = 1;
    return boards;
}

intptr_t VORTEL_restore() {
    record("restore");
    // Comes before host is dropped, because doswitch still needs the host's lock. The mode change
    // is not reported through the callback here.
    if (mode) doswitch(0);
    freetextures();
    host = nullptr;
    boards = 0;
    return 1;
}

intptr_t VORTEL_selectdisplay(int32_t board) {
    record("selectdisplay %d", board);
    return 1;
}

intptr_t VORTEL_setstate(uint32_t state, intptr_t value) {
    uint32_t number = state & VS_STATEMASK;
    uint32_t stage = (state & VS_STAGEMASK) >> VS_STAGESHIFT;
    record("setstate %u %ld", state, long(value));
    // Refused states return before anything is stored or reported, so the table keeps its old
    // value. Of the texture combine values only 2 is refused.
    if (number >= STATES || number == VS_CANRESTORE || number == VS_INDEXSIZE ||
        (number >= VS_SCREENLOST && number <= VS_CALLBACKSCLEAR) ||
        (number == VS_TEXTURECOMBINE && value == 2))
        return 0;
    switch (number) {
    case VS_VERSION:
        // A version outside 104 to 107 is replaced, not refused: setting 103 succeeds and reads
        // back as VORTEL_VERSION.
        if (value < 104 || value > 107) value = VORTEL_VERSION;
        break;
    case VS_HOST:
        host = reinterpret_cast<VORTELHOST*>(value);
        break;
    case VS_HWND:
        hwnd = reinterpret_cast<void*>(value);
        break;
    case VS_STATECALLBACK:
        statecallback = reinterpret_cast<VORTELSTATECALLBACK>(value);
        break;
    default:
        break;
    }
    states[stage][number] = value;
    // The callback gets the state number without its stage bits, and the value as corrected above.
    // A callback that has just been installed is told of its own installation.
    if (statecallback) statecallback(number, value);
    return 1;
}

intptr_t VORTEL_setvideomode(int32_t newmode, int32_t buffers, int32_t depth) {
    record("setvideomode %d %d %d", newmode, buffers, depth);
    fillinfo();
    // Mode 0 is accepted and closes the current mode. It skips the buffer checks below.
    if (newmode < 0 || newmode > int32_t(info.modecount)) return 0;
    if (newmode > 0) {
        const VORTELMODE& m = modes[size_t(newmode)];
        // A depth buffer may lower the number of buffers on offer: default mode 1 has 3 without
        // one and 2 with one, so asking for 3 with depth fails.
        uint32_t have = depth ? m.buffersdepth : m.buffers;
        if (!m.available || buffers < 0 || uint32_t(buffers) > have) return 0;
    }
    intptr_t result;
    if (poster && onwindowthread && !onwindowthread() && host && host->setmessagehandler && hwnd) {
        // Off the window's thread: the switch runs there, through a handler
        // of our private message, and we wait for it.
        if (!host->setmessagehandler(MODEMESSAGE, modehandler)) return 0;
        std::unique_lock<std::mutex> hold(mutex);
        // Set before posting, because the handler may run before this thread reaches the wait.
        switchpending = true;
        switchmode = newmode;
        switchresult = 0;
        // modehandler needs the mutex, so it has to be free in case the message is handled while
        // poster is still running.
        hold.unlock();
        if (!poster(hwnd, MODEMESSAGE)) {
            // Nothing will answer a message that was not posted, so the request is withdrawn and
            // the handler removed before failing.
            hold.lock();
            switchpending = false;
            hold.unlock();
            host->setmessagehandler(MODEMESSAGE, nullptr);
            return 0;
        }
        hold.lock();
        // The wait releases the mutex so that modehandler can store its result. The condition
        // guards against waking without cause, and false means the time ran out.
        bool done =
            switched.wait_for(hold, std::chrono::milliseconds(MODEWAITMS), [] { return !switchpending; });
        result = done ? switchresult : 0;
        switchpending = false;
        hold.unlock();
        host->setmessagehandler(MODEMESSAGE, nullptr);
        if (!done) return 0;
    } else {
        result = doswitch(newmode);
    }
    // Made on the calling thread after the switch, with neither the mutex nor the host's lock
    // held, so the callback may call back into the driver.
    if (result) report(VS_DISPLAYMODE, newmode);
    return result;
}

intptr_t VORTEL_window(int32_t b) {
    record("window %d", b);
    // Buffer 0 stands for buffer 1, and lockwindow reports the number kept here.
    buffer = b == 0 ? 1 : b;
    return 1;
}

intptr_t VORTEL_clearwindow() {
    record("clearwindow");
    uint32_t c = uint32_t(states[0][VS_BACKGROUNDCOLOUR]);
    // Packs 8 bits a channel into 5, 6 and 5 by dropping the low bits: 0xFF8040 gives 0xF800,
    // 0x0400 and 0x0008, together 0xFC08.
    uint16_t pixel = uint16_t(((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x001F));
    lockhost(1);
    for (uint16_t& p : frame) p = pixel;
    lockhost(0);
    return 1;
}

intptr_t VORTEL_pageflip() {
    record("pageflip");
    // The count starts again at each mode switch, so the first flip after one returns 1.
    return ++framecount;
}

intptr_t VORTEL_flushwindow() {
    record("flushwindow");
    return 1;
}

intptr_t VORTEL_sync(int32_t kind) {
    record("sync %d", kind);
    return 0;
}

intptr_t VORTEL_clip(int32_t minx, int32_t miny, int32_t maxx, int32_t maxy) {
    record("clip %d %d %d %d", minx, miny, maxx, maxy);
    return 1;
}

VORTELLOCK* VORTEL_lockwindow() {
    record("lockwindow");
    if (mode <= 0) return nullptr;
    // Stays held when the function returns, and unlockwindow releases it. A caller that gets null
    // holds no lock and has nothing to undo.
    lockhost(1);
    const VORTELMODE& m = modes[size_t(mode)];
    VORTELLOCK* lock = new VORTELLOCK{};
    lock->pixels = frame.data();
    // In bytes, not pixels: 1280 for a width of 640.
    lock->stride = int32_t(m.width * 2);
    lock->format = 4;
    lock->width = m.width, lock->height = m.height;
    lock->buffer = uint32_t(buffer);
    lock->locks = 3;
    return lock;
}

intptr_t VORTEL_unlockwindow(VORTELLOCK* lock) {
    record("unlockwindow");
    if (!lock) return 0;
    delete lock;
    lockhost(0);
    return 1;
}

intptr_t VORTEL_readrect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* pixels) {
    record("readrect %d %d %d %d", x, y, w, h);
    if (!pixels || !inframe(x, y, w, h)) return 0;
    lockhost(1);
    // Rows in the caller's block are packed at w pixels, while rows in the frame are a full width
    // apart. At 640 wide, x 10 and y 2 start at word 2 x 640 + 10 = 1290.
    uint32_t width = modes[size_t(mode)].width;
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(pixels + size_t(row) * size_t(w), &frame[size_t(y + row) * width + size_t(x)],
                    size_t(w) * 2);
    lockhost(0);
    return 1;
}

intptr_t VORTEL_writerect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* pixels) {
    record("writerect %d %d %d %d", x, y, w, h);
    if (!pixels || !inframe(x, y, w, h)) return 0;
    lockhost(1);
    uint32_t width = modes[size_t(mode)].width;
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(&frame[size_t(y + row) * width + size_t(x)], pixels + size_t(row) * size_t(w),
                    size_t(w) * 2);
    lockhost(0);
    return 1;
}

VORTELTEXTURE* VORTEL_talloc(int32_t w, int32_t h, int32_t format, int32_t palettetype, int32_t levels) {
    record("talloc %d %d %d %d %d", w, h, format, palettetype, levels);
    fillinfo();
    // The upper half of levels carries the stage, the lower half the number of levels below the
    // top one.
    uint32_t stage = uint32_t(levels) >> 16;
    if (stage >= info.numstages || w <= 0 || h <= 0 || w > 256 || h > 256) return nullptr;
    uint32_t bytes = 0;
    // Charges two bytes a texel for any format and halves each side down to 1. An 8x4 texture with
    // 2 further levels costs 64 + 16 + 4 = 84 bytes.
    for (int level = 0, lw = w, lh = h; level <= (levels & 0xFFFF);
         ++level, lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1)
        bytes += uint32_t(lw * lh * 2);
    // Compared in 64 bits so that the sum cannot wrap. A refused texture charges nothing.
    if (uint64_t(textureused) + bytes > info.textureramsize) return nullptr;
    textureused += bytes;
    auto* t = new VORTELTEXTURE{w, h, format, palettetype, levels, bytes, false};
    textures.push_back(t);
    return t;
}

VORTELTEXTURE* VORTEL_tupdate(VORTELTEXTURE* t, const void* pixels, const uint32_t* palette) {
    record("tupdate %s %s", pixels ? "pixels" : "-", palette ? "palette" : "-");
    // A palette alone does not count as loading. The handle comes back unchanged, null included.
    if (t && pixels) t->loaded = true;
    return t;
}

intptr_t VORTEL_treset() {
    record("treset");
    freetextures();
    return 1;
}

intptr_t VORTEL_settexture(intptr_t texture) {
    // A larger value is a texture's address, which differs from run to run, so the log gets a
    // fixed word that tests can compare.
    if (texture > 16)
        record("settexture texture");
    else
        record("settexture %ld", long(texture));
    return 1;
}

// Draw calls are only counted in the log.
intptr_t VORTEL_drawline(VORTELVERTEX* a, VORTELVERTEX* b) {
    record("drawline");
    keep(a);
    keep(b);
    return 1;
}
// Points are logged, but their vertices are not kept.
intptr_t VORTEL_drawpoint(VORTELVERTEX*) {
    record("drawpoint");
    return 1;
}
intptr_t VORTEL_drawtri(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c) {
    record("drawtri");
    keep(a);
    keep(b);
    keep(c);
    return 1;
}
// Defines a mesh call that logs its name and count, such as "drawtrimesh 12", and returns the
// count, or 0 for a negative one. per goes to keepmesh: strips, fans, lines and points pass 0 and
// so leave only the log entry.
#define FAKE_MESH(name, per)                                                                                 \
    intptr_t VORTEL_##name(int32_t count, VORTELVERTEX* base, const uint32_t* indices) {                     \
        record(#name " %d", count);                                                                          \
        keepmesh(count, base, indices, per);                                                                 \
        return count > 0 ? count : 0;                                                                        \
    }
FAKE_MESH(drawlinemesh, 0)
FAKE_MESH(drawlinestrip, 0)
FAKE_MESH(drawpointmesh, 0)
FAKE_MESH(drawquadmesh, 4)
FAKE_MESH(drawtrifan, 0)
FAKE_MESH(drawtrimesh, 3)
FAKE_MESH(drawtristrip, 0)

#if !FAKE_OMIT_DRAWQUAD
VORTEL_EXPORT(drawquad, 16);
intptr_t VORTEL_drawquad(VORTELVERTEX* a, VORTELVERTEX* b, VORTELVERTEX* c, VORTELVERTEX* d) {
    record("drawquad");
    keep(a);
    keep(b);
    keep(c);
    keep(d);
    return 1;
}
#endif

#if !FAKE_OMIT_OPTIONAL
VORTEL_EXPORT(getstate, 4);
VORTEL_EXPORT(tfree, 4);
VORTEL_EXPORT(drawsprite, 8);
VORTEL_EXPORT(drawspritemesh, 12);
VORTEL_EXPORT(tupdaterect, 36);
VORTEL_EXPORT(createwindow, 16);
VORTEL_EXPORT(destroywindow, 4);
VORTEL_EXPORT(getwindowtexture, 4);

intptr_t VORTEL_getstate(uint32_t state) {
    uint32_t number = state & VS_STATEMASK;
    uint32_t stage = (state & VS_STAGEMASK) >> VS_STAGESHIFT;
    record("getstate %u", state);
    // The last value set or reported, or 0 if none since init. A number outside the table gives
    // -1.
    return number < STATES ? states[stage][number] : -1;
}

intptr_t VORTEL_tfree(VORTELTEXTURE* t) {
    record("tfree");
    // The handle is compared with the list before it is used, so null or an already freed texture
    // returns 0 without being read.
    for (size_t i = 0; i < textures.size(); ++i)
        if (textures[i] == t) {
            textureused -= t->bytes;
            delete t;
            textures.erase(textures.begin() + long(i));
            return 1;
        }
    return 0;
}

intptr_t VORTEL_drawsprite(VORTELVERTEX*, VORTELVERTEX*) {
    record("drawsprite");
    return 1;
}
FAKE_MESH(drawspritemesh, 0)
intptr_t VORTEL_tupdaterect(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                            intptr_t) {
    record("tupdaterect");
    return 0;
}
void* VORTEL_createwindow(intptr_t, intptr_t, intptr_t, intptr_t) {
    record("createwindow");
    return nullptr;
}
intptr_t VORTEL_destroywindow(void*) {
    record("destroywindow");
    return 0;
}
VORTELTEXTURE* VORTEL_getwindowtexture(void*) {
    record("getwindowtexture");
    return nullptr;
}
#endif
