// The dispatchers: every caller reaches a format through these, which check
// the format number and the slot before calling it.
#include <cstring>
#include <initializer_list>

#include "soundlib/error/error.h"
#include "soundlib/model/model.h"
#include "sys/mem/mem.h"

// Every lookup goes through this pointer, so pointing it at another table redirects all
// dispatchers. Such a table needs SONDRO_FORMATS rows, since the range check relies on that count.
const SFORMAT* SONDROI_formattable = SONDROI_formats;

namespace {

const SFORMAT* row(int format) {
    if (format < 0 || format >= SONDRO_FORMATS) return nullptr;
    return &SONDROI_formattable[format];
}

// A null instance becomes -1, which the row lookup turns into null, so callers cover a null
// instance, a bad number and an empty slot with one test.
int instanceformat(const SINSTANCE* instance) {
    return instance ? instance->format : -1;
}

// True when more than one bit of the mask is set in the word.
bool several(uint32_t word, uint32_t mask) {
    uint32_t v = word & mask;
    // Subtracting 1 and masking removes the lowest set bit; anything left means a second one. 6 &
    // 5 is 4, so true; 4 & 3 is 0, so false; 0 stays 0.
    return v & (v - 1);
}

// A new SABOUT from the format's about slot, without a message of our own.
SABOUT* aboutquiet(int format) {
    // The caller owns the result and releases it with MEM_mfree.
    const SFORMAT* f = row(format);
    return f && f->about ? f->about() : nullptr;
}

} // namespace

SABOUT* SONDRO_about(int format) {
    const SFORMAT* f = row(format);
    if (!f || !f->about) {
        SONDROI_seterror("The file format passed to SONDRO_about is not supported.");
        return nullptr;
    }
    return f->about();
}

// Returns the format with the highest confidence, or -1 when none is above 0. The stream is not
// rewound between formats, so each identify routine has to seek for itself.
int SONDRO_identify(FSTREAM* stream) {
    int best = -1, bestconfidence = 0;
    for (int format = 0; format < SONDRO_FORMATS; format++) {
        const SFORMAT* f = row(format);
        if (!f->identify) continue;
        int confidence = f->identify(stream);
        // Strictly greater: on a tie the lower format number wins.
        if (confidence > bestconfidence) {
            best = format;
            bestconfidence = confidence;
        }
        if (confidence == 100) break;
    }
    return best;
}

int SONDRO_open(FSTREAM* stream, SINSTANCE** instance, int format) {
    const SFORMAT* f = row(format);
    if (!f || !f->open) {
        SONDROI_seterror("The file format passed to SONDRO_open is not supported.");
        return 0;
    }
    int result = f->open(instance, stream);
    // The later calls on this instance find their format by this number, so it is set here for
    // every format. On failure the instance is not touched, as there may be none.
    if (result > 0) (*instance)->format = format;
    return result;
}

int SONDRO_info(SINSTANCE* instance, SINFO** info, int element) {
    const SFORMAT* f = row(instanceformat(instance));
    // The output pointer is cleared only when no format is reached; otherwise setting it is the
    // format's task.
    if (!f || !f->info) {
        *info = nullptr;
        SONDROI_seterror("The file format passed to SONDRO_info is not supported.");
        return 0;
    }
    return f->info(instance, info, element);
}

int SONDRO_read(SINSTANCE* instance, SINFO* info, int element) {
    const SFORMAT* f = row(instanceformat(instance));
    if (!f || !f->read) {
        SONDROI_seterror("The file format passed to SONDRO_read is not supported.");
        return 0;
    }
    if (!info) {
        SONDROI_seterror("A NULL SINFO structure was passed to SONDRO_read.");
        return 0;
    }
    return f->read(instance, info, element);
}

int SONDRO_close(SINSTANCE* instance) {
    const SFORMAT* f = row(instanceformat(instance));
    if (!f || !f->close) {
        SONDROI_seterror("The file format passed to SONDRO_close is not supported.");
        return 0;
    }
    return f->close(instance);
}

int SONDRO_create(FSTREAM* stream, SINSTANCE** instance, int format) {
    const SFORMAT* f = row(format);
    if (!f || !f->create) {
        SONDROI_seterror("The file format passed to SONDRO_create is not supported.");
        return 0;
    }
    int result = f->create(instance, stream);
    // As in SONDRO_open, a successful create stamps the number that SONDRO_write and SONDRO_wclose
    // dispatch on.
    if (result > 0) (*instance)->format = format;
    return result;
}

int SONDRO_wclose(SINSTANCE* instance) {
    const SFORMAT* f = row(instanceformat(instance));
    if (!f || !f->wclose) {
        SONDROI_seterror("The file format passed to SONDRO_wclose is not supported.");
        return 0;
    }
    return f->wclose(instance);
}

int SONDRO_exportsamplerep(int format, int samplerep) {
    SABOUT* about = aboutquiet(format);
    if (!about) return 0;
    int found = 0;
    // The list ends at SONDRO_LISTEND or, when completely filled, at the end of the array. An
    // unknown format has no list and gives 0 without a message.
    for (uint8_t r : about->exportsamplereps) {
        if (r == SONDRO_LISTEND) break;
        if (r == samplerep) {
            found = 1;
            break;
        }
    }
    MEM_mfree(about);
    return found;
}

// Checks the track's playback settings against the format's capability bits; 1 when they fit, else
// 0 with a message. A setting is checked only where the format offers more than one choice, so a
// format with no capabilities accepts everything.
int SONDROI_checkplayback(int format, const SSOUND* track) {
    SABOUT* about = aboutquiet(format);
    uint32_t caps = about ? about->caps : 0, caps2 = about ? about->caps2 : 0;
    MEM_mfree(about);

    // Bits 24 to 29 are the locations. With one or none of them set there is nothing to choose,
    // and any playloc passes; the default location passes in either case.
    if (several(caps, 0x3Fu << 24) && track->playloc != SONDRO_PLAYLOC_DEFAULT) {
        uint32_t need = 0;
        switch (track->playloc) {
        case SONDRO_PLAYLOC_SPU: need = SONDRO_CAP_LOC_SPU; break;
        case SONDRO_PLAYLOC_MAINCPU: need = SONDRO_CAP_LOC_MAINCPU; break;
        case SONDRO_PLAYLOC_IOPCPU: need = SONDRO_CAP_LOC_IOPCPU; break;
        case SONDRO_PLAYLOC_DSP: need = SONDRO_CAP_LOC_DSP; break;
        case SONDRO_PLAYLOC_DS3DHW: need = SONDRO_CAP_LOC_DS3DHW; break;
        }
        if (!(caps & need)) { // an unknown location needs a bit no exporter has
            SONDROI_seterror("The specified playloc is not supported by this exporter.");
            return 0;
        }
    }

    // These three bits are spread over two words, so they are counted here instead of being tested
    // with a single mask.
    int flags = !!(caps & SONDRO_CAP_FLAG_STATIC) + !!(caps & SONDRO_CAP_FLAG_DEFAULT) +
                !!(caps2 & SONDRO_CAP2_FLAG_DYNAMIC);
    if (flags > 1) {
        bool ok = false;
        // Unlike the default location, the default flag is not exempt: it needs its own bit. A
        // value outside the three cases leaves ok false and is refused.
        switch (track->playlocflag) {
        case SONDRO_PLAYFLAG_DEFAULT: ok = caps & SONDRO_CAP_FLAG_DEFAULT; break;
        case SONDRO_PLAYFLAG_STATIC: ok = caps & SONDRO_CAP_FLAG_STATIC; break;
        case SONDRO_PLAYFLAG_DYNAMIC: ok = caps2 & SONDRO_CAP2_FLAG_DYNAMIC; break;
        }
        if (!ok) {
            SONDROI_seterror("The specified playlocflag is not supported by this exporter.");
            return 0;
        }
    }

    // Bits 1 to 4 of the second word. The default spatialization needs its bit here too.
    if (several(caps2, 0xFu << 1)) {
        bool ok = false;
        switch (track->spatialize) {
        case SONDRO_SPATIAL_DEFAULT: ok = caps2 & SONDRO_CAP2_SPATIAL_DEFAULT; break;
        case SONDRO_SPATIAL_PAN: ok = caps2 & SONDRO_CAP2_SPATIAL_PAN; break;
        case SONDRO_SPATIAL_DOLBY: ok = caps2 & SONDRO_CAP2_SPATIAL_DOLBY; break;
        case SONDRO_SPATIAL_DS3D: ok = caps2 & SONDRO_CAP2_SPATIAL_DS3D; break;
        }
        if (!ok) {
            SONDROI_seterror("The specified spatialization is not supported by this exporter.");
            return 0;
        }
    }
    return 1;
}

namespace {

bool ratein(int rate, std::initializer_list<int> rates) {
    for (int r : rates)
        if (r == rate) return true;
    return false;
}

// The checks every track passes before an exporter sees it.
bool checktrack(int format, const SSOUND* t) {
    // This comes first because the sample representation decides which rate check applies below.
    if (!SONDRO_exportsamplerep(format, t->samplerep)) {
        SONDROI_seterror("This exporter does not support the sample representation specified.");
        return false;
    }
    if (!SONDROI_checkplayback(format, t)) return false;
    if ((t->samplerep == 14 || t->samplerep == 15) && !ratein(t->samplerate, {32000, 44100, 48000})) {
        SONDROI_seterror("Samples compressed with MPEG Layers 1/2 must be 32000, 44100, or 48000 Hertz sources.");
        return false;
    }
    if (t->samplerep == 16 &&
        !ratein(t->samplerate, {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000})) {
        SONDROI_seterror("Samples compressed with MPEG Layer 3 must be 8000, 11025, 12000, 16000, 22050, "
                         "24000, 32000, 44100, or 48000 Hertz sources.");
        return false;
    }
    // A negative point counts as not set. Both negative means no loop and passes; one alone is
    // refused here or just below.
    if (t->loopstart < 0 && t->loopend >= 0) {
        SONDROI_seterror("Malformed loop points, only end point set.");
        return false;
    }
    if (t->loopstart >= 0 && t->loopend < 0) {
        SONDROI_seterror("Malformed loop points, only start point set.");
        return false;
    }
    // Equal points pass: 100 to 100 is accepted, 100 to 99 is not. The end is not compared with
    // the track's length.
    if (t->loopstart >= 0 && t->loopend < t->loopstart) {
        SONDROI_seterror("Malformed loop points, start point located after end point.");
        return false;
    }
    return true;
}

} // namespace

int SONDRO_write(SINSTANCE* instance, SINFO* info, int element) {
    int format = instanceformat(instance);
    const SFORMAT* f = row(format);
    if (!f || !f->write) {
        SONDROI_seterror("The file format passed to SONDRO_write is not supported.");
        return 0;
    }
    if (!info) {
        SONDROI_seterror("A NULL SINFO structure was passed to SONDRO_write.");
        return 0;
    }
    // All tracks are checked before the exporter runs, so a bad second track is refused before the
    // first one has been written.
    for (int i = 0; i < info->numtracks && i < SONDRO_MAXTRACKS; i++) {
        if (!info->tracks[i]) {
            SONDROI_seterror("A NULL SSOUND track was passed to SONDRO_write.");
            return 0;
        }
        if (!checktrack(format, info->tracks[i])) return 0;
    }
    // The exporter must leave the caller's SINFO unchanged, and this copy is what proves it
    // afterwards. Without memory for the copy nothing is written.
    SINFO* copy = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!copy) {
        SONDROI_seterror("Couldn't allocate memory for testing SINFO.\n");
        return 0;
    }
    std::memcpy(copy, info, sizeof *copy);
    int result = f->write(instance, info, element);
    // Compares the structure's own bytes, including its track pointers, but not the tracks behind
    // them. A change turns even a successful write into 0, although the output has been produced
    // by then.
    if (std::memcmp(copy, info, sizeof *copy) != 0) {
        SONDROI_seterror("INTERNAL ERROR: Source SINFO was modified by exporter.");
        result = 0;
    }
    MEM_mfree(copy);
    return result;
}
