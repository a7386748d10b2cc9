// The raw VAG stream: a 16-byte header holding the data size, the mono
// track's VAG blocks as a stream writes them, and blocks of padding up to the
// next 2048-byte boundary.
#include <cstring>

#include "soundlib/codec/codec.h"
#include "soundlib/error/error.h"
#include "soundlib/samplerep/samplerep.h"
#include "soundlib/sndformat/sndformat.h"
#include "sys/mem/mem.h"

int SONDROI_vagstreamwrite(SINSTANCE* instance, SINFO* info, int element) {
    if (element != 0) {
        SONDROI_seterror("QVRS VAG stream files can only contain element 0.");
        return 0;
    }
    SINFO* copy = (SINFO*)MEM_malloc(sizeof(SINFO));
    if (!copy) {
        SONDROI_seterror("Couldn't allocate memory for SINFO structure.");
        return 0;
    }
    int result = 0;
    SCODECSTATE* states[4] = {};
    SSOUND* t = nullptr;
    FSTREAM* s = instance->stream;
    if (!SONDRO_copysinfo(copy, info)) goto done;
    t = copy->tracks[0];
    if (!t || t->numchannels != 1) {
        SONDROI_seterror("QVRS VAG stream files can only be mono.");
        goto done;
    }
    if (!t->samples[0] || t->numframes < 0) {
        SONDROI_seterror("Can't write a track without its samples to a VAG stream.");
        goto done;
    }
    if (SONDROI_alloccodecstates(states) != 0) goto done;
    t->samplerep = SONDRO_VAG_BLK;
    {
        int64_t data = ((int64_t)t->numframes + 27) / 28 * 16;
        uint8_t header[16] = {};
        FSTREAM_putlittleendian(header, (uint32_t)data, 4);
        if (FSTREAM_write(s, header, 16) != 16) {
            SONDROI_seterror("Error writing VAG header.");
            goto done;
        }
        // As a stream writes it: no silent lead-in, no end block, flag 2 in every block.
        states[0]->streamed = 1;
        int32_t offsets[SONDRO_MAXCHANNELS] = {};
        if (t->numframes > 0 && SONDRO_exportstream(s, 0, t->numframes, 0, states, offsets, t) == 0) goto done;
        int64_t total = 16 + data;
        int64_t blocks = (2048 - total % 2048 - 1) / 16 + 1;
        uint8_t pad[16] = {0, 2};
        for (int64_t i = 0; i < blocks; i++)
            if (FSTREAM_write(s, pad, 16) != 16) {
                SONDROI_seterror("Error writing VAG stream padding.");
                goto done;
            }
        total += 16 * blocks;
        result = total > 0x7FFFFFFF ? 0x7FFFFFFF : (int)total;
    }
done:
    SONDROI_freecodecstates(states);
    SONDRO_freesinfo(copy);
    return result;
}
