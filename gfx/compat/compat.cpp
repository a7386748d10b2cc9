// The older entry points that forward to the driver set-up and the shapes.
#include "gfx/compat/compat.h"

#include "gfx/palette/palette.h"
#include "gfx/vortel/vortel.h"
#include "sys/abort/abort.h"

// Hands each call to the matching VORTEL_ or SHAPE_ function and passes any result back, keeping
// no state of its own. Opening a mode takes the buffer count and depth-buffer setting from the
// shared DisplayRequest, so that must hold the wanted values before the call. The exceptions to
// plain forwarding are the hidden-buffer lookup, which goes through the VORTEL function table, the
// identity function and the stub at the end.
int GLUE_setmode(int width, int height, int bpp) {
    return VORTEL_setmode(width, height, bpp, DisplayRequest.buffers, DisplayRequest.depth);
}
void GLUE_shutdown() {
    VORTEL_shutdown();
}
const char* GLUE_choosedriver() {
    return VORTEL_choosedriver();
}
int GLUE_loaddriver(const char* name) {
    return VORTEL_loaddriver(name);
}
int GLUE_openwindow(int windowed) {
    return VORTEL_openwindow(windowed);
}
void GLUE_closedriver(int closewindow) {
    VORTEL_closedriver(closewindow);
}
void GLUE_selectbank(int bank) {
    VORTEL_selectbank(bank);
}
int GLUE_currentbank() {
    return VORTEL_currentbank();
}
int GLUE_bankcount() {
    return VORTEL_bankcount();
}

// The table entry can be null, so it is tested before the call; a caller then gets 0 instead of a
// jump through a null pointer.
intptr_t GLUE_selecthidden() {
    return VORTEL.window ? VORTEL.window(VORTELBUFFER_BACK) : 0;
}
intptr_t GLUE_sethidden() {
    return GLUE_selecthidden();
}

SHAPE* GLUE_createshape(int width, int height, int depth, int flags) {
    return SHAPE_create(width, height, depth, flags);
}
SHAPE* GLUE_converttobits(SHAPE* shape, int bits) {
    return SHAPE_converttobits(shape, bits);
}
// Equals GLUE_converttypeex(shape, type, 0, 1). Callers that need another remap or preserve choice
// must use that function.
SHAPE* GLUE_converttype(SHAPE* shape, int type) {
    return SHAPE_converttype(shape, type, 0, 1);
}
SHAPE* GLUE_converttypeex(SHAPE* shape, int type, int remap, int preserve) {
    return SHAPE_converttype(shape, type, remap, preserve);
}
int GLUE_datasize(const SHAPE* shape) {
    return SHAPE_datasize(shape);
}
int GLUE_mirror(SHAPE* shape) {
    return SHAPE_mirror(shape);
}
void GLUE_flip(SHAPE* shape) {
    SHAPE_flip(shape);
}
SHAPE* GLUE_clut(const SHAPE* shape) {
    return SHAPE_clut(shape);
}
int GLUE_cluttypefrombits(int bits) {
    return SHAPE_cluttypefrombits(bits);
}
int GLUE_typefrombits(int bits) {
    return SHAPE_typefrombits(bits);
}
void GLUE_entryname(const SHAPEFILE* file, int index, char name[4]) {
    SHAPE_entryname(file, index, name);
}
SHAPE* GLUE_get(const SHAPEFILE* file, int index) {
    return SHAPE_get(file, index);
}
int GLUE_count(const SHAPEFILE* file) {
    return SHAPE_count(file);
}
SHAPE* GLUE_find(const SHAPEFILE* file, const char* name) {
    return SHAPE_find(file, name);
}
SHAPE* GLUE_locate(const SHAPEFILE* file, const char* name) {
    return SHAPE_locate(file, name);
}
void GLUE_findlist(const SHAPEFILE* file, const char* names, SHAPE** out) {
    SHAPE_findlist(file, names, out);
}
int GLUE_rowbytes(const SHAPE* shape) {
    return SHAPE_rowbytes(shape);
}

intptr_t GLUE_identity(intptr_t value) {
    return value;
}

// The five arguments are unnamed because nothing reads them. If the hook returns, its value goes
// to the caller and no window has been moved.
int movevideowindow(void*, void*, intptr_t, intptr_t, intptr_t) {
    return SYS_aborthook("movevideowindow - STUBBED.  REQUIRES LIBRARY WORK.\n");
}
