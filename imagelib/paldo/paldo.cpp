// Shared entries, helpers and the null module.
#include "imagelib/paldo/paldo.h"

#include "sys/mem/mem.h"

#include <cstring>

// Holds what the format modules share: the plain write-open and close entries, and helpers that
// allocate and fill the records crossing the module boundary. Records are cleared before they are
// filled, so a field not set here reads as zero. The null module at the end fills the same table
// of entry points with functions that refuse their work, except that it can still describe itself.
int PALDO_close(PALDOHANDLE* handle) {
    if (!handle) return 0;
    MEM_mfree(handle);
    return 1;
}

// The id and size words stay zero here, unlike in new_handle, and the zeroed written count lets a
// module see that no image has gone out yet. *handle is set only on success.
int PALDO_wopen(PALDOHANDLE** handle, FSTREAM* stream, int, int count) {
    auto* h = static_cast<PALDOHANDLE*>(MEM_malloc(sizeof(PALDOHANDLE)));
    if (!h) return 0;
    std::memset(h, 0, sizeof *h);
    h->stream = stream;
    h->count = count;
    *handle = h;
    return 1;
}

namespace paldo {

void put_text(char* field, size_t room, const char* text) {
    std::memset(field, 0, room);
    if (!text || room == 0) return;
    size_t n = std::strlen(text);
    // Leaves at least one of the cleared bytes as terminator: ten characters put into an 8-byte
    // field keep their first seven.
    if (n > room - 1) n = room - 1;
    std::memcpy(field, text, n);
}

PALDOABOUT* make_about(const AboutText& t) {
    auto* a = static_cast<PALDOABOUT*>(MEM_malloc(sizeof(PALDOABOUT)));
    if (!a) return nullptr;
    std::memset(a, 0, sizeof *a);
    a->id = t.id;
    a->size = PALDO_ABOUTSIZE;
    a->version = PALDO_VERSION;
    a->caps = t.caps;
    a->limit = t.limit;
    a->quality = t.quality;
    for (int i = 0; i < 8; ++i) {
        a->types[i] = t.types[i];
        // An extension left null in the text becomes an empty field, as put_text clears before it
        // looks at the text.
        put_text(a->extensions[i], sizeof a->extensions[i], t.extensions[i]);
    }
    put_text(a->author, sizeof a->author, "Hockey project image library");
    put_text(a->versiontext, sizeof a->versiontext, t.version);
    put_text(a->shortid, sizeof a->shortid, t.shortid);
    put_text(a->shortname, sizeof a->shortname, t.shortname);
    put_text(a->longname, sizeof a->longname, t.longname);
    return a;
}

PALDOINFO* new_info(uint32_t id, size_t size) {
    // A module may ask for more than the common record to keep data of its own behind it; a
    // smaller request is raised so that the fields set below exist.
    if (size < sizeof(PALDOINFO)) size = sizeof(PALDOINFO);
    auto* info = static_cast<PALDOINFO*>(MEM_malloc(size));
    if (!info) return nullptr;
    std::memset(info, 0, size);
    info->id = id;
    info->size = int32_t(size);
    info->version = PALDO_VERSION;
    return info;
}

PALDOHANDLE* new_handle(uint32_t id, FSTREAM* stream, int count) {
    auto* h = static_cast<PALDOHANDLE*>(MEM_malloc(sizeof(PALDOHANDLE)));
    if (!h) return nullptr;
    std::memset(h, 0, sizeof *h);
    h->id = id;
    h->size = PALDO_HANDLESIZE;
    h->count = count;
    h->stream = stream;
    return h;
}

int colours(const PALDOINFO* info) {
    int n = info->numcolours;
    return n < 0 ? 0 : n > PALDO_MAXCOLOURS ? PALDO_MAXCOLOURS : n;
}

} // namespace paldo

// The null module: recognises and produces nothing.
namespace {

PALDOABOUT* nil_about() {
    // The empty braces zero the types and extension pointers, which make_about reads for all eight
    // places.
    paldo::AboutText t{};
    t.id = PALDO_code(".NIL");
    t.caps = 0x00001000;
    t.quality = 100;
    t.version = "1.02";
    t.shortid = "Nil";
    t.shortname = "Nil";
    t.longname = "Nil Paldo";
    return paldo::make_about(t);
}
int nil_is(FSTREAM*) { return 0; }
int nil_open(PALDOHANDLE**, FSTREAM*, int, int) { return 0; }
PALDOINFO* nil_info(PALDOHANDLE*, int) { return nullptr; }
int nil_read(PALDOHANDLE*, const PALDOINFO*, void*, int) { return 0; }
int nil_close(PALDOHANDLE*) { return 0; }
int nil_wopen(PALDOHANDLE**, FSTREAM*, int, int) { return 0; }
int nil_write(PALDOHANDLE*, const PALDOINFO*, const void*, int) { return 0; }
int nil_wclose(PALDOHANDLE*) { return 0; }

} // namespace

// Filled by position, so the order must follow the members of PALDOMODULE.
const PALDOMODULE PALDO_nilmodule = {nil_about, nil_is,    nil_open,  nil_info,  nil_read,
                                     nil_close, nil_wopen, nil_write, nil_wclose};
