// The format table: one row of nine slots per format number. A row whose
// module has not been written yet is empty, and every dispatcher answers it
// with its "not supported" message.
#include "soundlib/model/model.h"

const SFORMAT SONDROI_formats[SONDRO_FORMATS] = {};
