// The SND format modules: rows 7 to 24 of the format table, the banks,
// patches and chunk streams of seven platforms over the SND container, and
// two export-only stream forms (a raw VAG stream and an older PlayStation
// stream). Each row passes the container its platform, byte order, check
// words and options, and applies what only its platform forbids.
#pragma once
#include "soundlib/model/model.h"

constexpr int SONDRO_SNDFIRSTROW = 7;
constexpr int SONDRO_SNDLASTROW = 24;

// The slots that differ from row to row; n is the row number.
#define SONDROI_SNDROWSLOTS(n)                                                                                   \
    SABOUT* SONDROI_sndabout##n();                                                                             \
    int SONDROI_sndidentify##n(FSTREAM* stream);                                                               \
    int SONDROI_sndopen##n(SINSTANCE** instance, FSTREAM* stream);

SONDROI_SNDROWSLOTS(7)
SONDROI_SNDROWSLOTS(8)
SONDROI_SNDROWSLOTS(9)
SONDROI_SNDROWSLOTS(10)
SONDROI_SNDROWSLOTS(11)
SONDROI_SNDROWSLOTS(12)
SONDROI_SNDROWSLOTS(13)
SONDROI_SNDROWSLOTS(14)
SONDROI_SNDROWSLOTS(15)
SONDROI_SNDROWSLOTS(16)
SONDROI_SNDROWSLOTS(17)
SONDROI_SNDROWSLOTS(18)
SONDROI_SNDROWSLOTS(19)
SONDROI_SNDROWSLOTS(20)
SONDROI_SNDROWSLOTS(21)
SONDROI_SNDROWSLOTS(22)
SONDROI_SNDROWSLOTS(23)
SONDROI_SNDROWSLOTS(24)

// The slots every SND row shares; they find the row's parameters from the
// instance's format number.
int SONDROI_sndinfo(SINSTANCE* instance, SINFO** info, int element);
int SONDROI_sndread(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_sndclose(SINSTANCE* instance);
int SONDROI_sndbankcreate(SINSTANCE** instance, FSTREAM* stream);
int SONDROI_sndplaincreate(SINSTANCE** instance, FSTREAM* stream); // streams
int SONDROI_sndwrite(SINSTANCE* instance, SINFO* info, int element);
int SONDROI_sndwclose(SINSTANCE* instance);

// The raw VAG stream of row 17: a 16-byte header (the data size), the
// track's VAG blocks, padding blocks to the next multiple of 2048 bytes.
// The bytes written, or 0 with the message.
int SONDROI_vagstreamwrite(SINSTANCE* instance, SINFO* info, int element);
