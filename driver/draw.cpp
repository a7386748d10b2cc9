// Primitive drawing: nothing is drawn yet.
#include "driver/drv.h"

intptr_t VORTEL_drawtri(VORTELVERTEX*, VORTELVERTEX*, VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawquad(VORTELVERTEX*, VORTELVERTEX*, VORTELVERTEX*, VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawtrimesh(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawquadmesh(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawtristrip(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawtrifan(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawline(VORTELVERTEX*, VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawlinemesh(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawlinestrip(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawpoint(VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawpointmesh(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawsprite(VORTELVERTEX*, VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawspritemesh(int32_t, VORTELVERTEX*, const uint32_t*) {
    return 0;
}
intptr_t VORTEL_drawtristrip_packed(int32_t, VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawtrifan_packed(int32_t, VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawlinestrip_packed(int32_t, VORTELVERTEX*) {
    return 0;
}
intptr_t VORTEL_drawpointstrip_packed(int32_t, VORTELVERTEX*) {
    return 0;
}
