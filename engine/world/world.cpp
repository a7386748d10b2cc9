/*
 * Turns a world script into live scene objects and runs them from frame to frame. Open or SetText
 * stores the text; Parse reads it and hands the result to Build, which makes regions, objects,
 * textures, instances, draw entries and light groups in that order, because the later kinds find
 * the earlier ones by name. The world's lists own what Build makes, while the links between
 * entries are plain pointers, so Free has to delete the users before the things they use. During
 * play, UpdateVisibility writes the drawn flag and clip flags that a model entry reads when
 * DrawAll reaches it. Region members come from one fixed pool shared by the regions and are known
 * outside by handles that carry the region's id.
 */
#include "engine/world/world.h"

#include "engine/plissen/plimodel.h"
#include "engine/plissen/renderer.h"
#include "engine/texpage/texpage.h"
#include "gfx/clip/clip.h"
#include "gfx/shape/shape.h"
#include "sys/archive/archive.h"
#include "sys/fileload/fileload.h"
#include "sys/mem/mem.h"
#include "sys/pack/pack.h"
#include "sys/print/print.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int CHANNEL_GRAPHICS = 4;


// Null becomes an empty string, and a longer name is cut to WORLD_NAMELENGTH - 1 characters, which
// leaves room for a terminator within that length.
std::string clip(const char* s) {
    std::string v = s ? s : "";
    if (v.size() >= size_t(WORLD_NAMELENGTH)) v.resize(size_t(WORLD_NAMELENGTH) - 1);
    return v;
}

// Loads a whole file, unpacked when packed; false when it cannot be read
// or is larger than the limit.
bool loadWhole(const char* name, std::vector<uint8_t>* out, int limit) {
    int size = 0;
    // The block belongs to this function from here on; both outcomes below pass through the single
    // MEM_free.
    void* block = FILE_tryloadwithsize(name, &size, 0);
    if (!block) return false;
    const auto* bytes = static_cast<const uint8_t*>(block);
    bool ok = size >= 0 && size <= limit;
    if (ok) {
        // A size of zero or less means the data is not packed, and the bytes are then copied as
        // they are.
        long unpacked = PACK_unpacksizebuf(bytes, size_t(size));
        if (unpacked > 0) {
            // The limit is applied a second time because a small packed file can announce a large
            // unpacked size; the check comes before the buffer is allocated.
            ok = unpacked <= limit;
            if (ok) {
                out->assign(size_t(unpacked), 0);
                // Unpacking must yield exactly the announced size; a shorter result counts as a
                // failed load.
                ok = PACK_unpackbuf(bytes, size_t(size), out->data(), out->size()) == unpacked;
            }
        } else {
            out->assign(bytes, bytes + size);
        }
    }
    MEM_free(block);
    return ok;
}

// A model whose groups take their colours vertex by vertex from its colour
// table (baked lighting); the others show their materials' colours.
bool vertexColoured(const CPliModel& m) {
    // One group with the flag is enough to make the whole model count as vertex coloured.
    const PliFile& f = m.File();
    for (int i = 0; i < f.h.groupCount; ++i)
        if (f.group(i).flags & PLIG_COLOURPERVERTEX) return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Regions and members

uint32_t CWorldRegion::AddMember(const char* name, const float* position, WorldCallback a, WorldCallback b, int type,
                                 void* user) {
    // Handle 0 can stand for failure because Build numbers regions from 1, so the first possible
    // handle is 0x10000.
    CWorldMember* m = world ? world->TakeMember() : nullptr;
    if (!m) return 0; // the pool is used up
    m->name = clip(name);
    // Only the pointer is kept. MoveToRegionAt reads the coordinates through it later, so they
    // must outlive the membership.
    m->position = position;
    m->callbackA = a, m->callbackB = b;
    m->type = type;
    m->user = user;
    // The upper half becomes this region's id and the lower half keeps the pool index: region 3
    // with pool record 5 gives 0x30005.
    m->handle = uint32_t(id) << 16 | (m->handle & 0xFFFF);
    members.insert(members.begin(), m);
    return m->handle;
}

// With toPool false the record keeps its handle, callbacks and position but is in no list, neither
// a region's nor the free one; the caller must link it in again, as MoveToRegionAt does, or the
// pool is one record short.
CWorldMember* CWorldRegion::RemoveMember(uint32_t handle, bool toPool) {
    for (size_t i = 0; i < members.size(); ++i)
        if (members[i]->handle == handle) {
            CWorldMember* m = members[i];
            members.erase(members.begin() + ptrdiff_t(i));
            if (toPool && world) {
                // The index is saved first because the reset below sets the handle to 0, and the
                // handle is the record's only note of its place in the pool.
                uint32_t index = m->handle & 0xFFFF;
                *m = CWorldMember{};
                m->handle = index;
                // Put at the front, this record is the next one TakeMember hands out.
                world->m_free.insert(world->m_free.begin(), m);
            }
            return m;
        }
    return nullptr;
}

// A floor plan test: y is ignored and the edges count as inside, so a point on a shared edge lies
// in both regions and FindRegionAt decides between them. A null point lies in no region.
bool CWorldRegion::Contains(const float* p) const {
    return p && x0 <= p[0] && p[0] <= x1 && z0 <= p[2] && p[2] <= z1;
}

// The pool never grows; once its WORLD_MEMBERPOOL records are in use this gives null and AddMember
// reports 0.
CWorldMember* CWorld::TakeMember() {
    if (m_free.empty()) return nullptr;
    CWorldMember* m = m_free.front();
    m_free.erase(m_free.begin());
    return m;
}

// ---------------------------------------------------------------------------
// Objects, textures, instances

CWorldObject::~CWorldObject() = default;

void CWorldTexture::Bind() {
    gTexPageManager.SelectGroup(group);
}

// The shapes pointer is still set here when the script keeps its textures, or when Build stopped
// before releasing them; otherwise Build has already freed the block and cleared it.
CWorldTexture::~CWorldTexture() {
    if (group) gTexPageManager.FreeGroup(group);
    if (shapes) MEM_free(shapes);
}

// Only the model instance is owned. The object and texture pointers are borrowed from the world's
// lists.
CWorldInstance::~CWorldInstance() {
    delete instance;
}

// ---------------------------------------------------------------------------
// Draw entries and light groups

void CWorldDraw::AddCallback(WorldCallback fn, void* user, int phase, bool append) {
    // Without append the newest callback runs first within its phase. Draw looks for phase 0 and
    // phase 1, so an entry with another number stays in the list and does not run.
    Callback c{fn, user, phase};
    if (append)
        callbacks.push_back(c);
    else
        callbacks.insert(callbacks.begin(), c);
}

// Takes out the first match only; a function added twice must be removed twice.
void CWorldDraw::RemoveCallback(WorldCallback fn) {
    for (size_t i = 0; i < callbacks.size(); ++i)
        if (callbacks[i].fn == fn) {
            callbacks.erase(callbacks.begin() + ptrdiff_t(i));
            return;
        }
}

void CWorldDraw::Draw() {
    for (const Callback& c : callbacks)
        if (c.phase == 0 && c.fn) c.fn(c.user);
    // The enabled flag switches off the drawing but not the callbacks, which run in both phases
    // regardless.
    if (enabled) {
        CWorldInstance* wi = instance;
        // The drawn flag starts false and is set by UpdateVisibility, so a model entry shows
        // nothing until that has run once.
        if (type == MODEL && wi && wi->drawn && wi->instance) {
            if (wi->texture) wi->texture->Bind();
            CPliInstance* pi = wi->instance;
            // The flags are the union of the box corners' outcodes from UpdateVisibility; an
            // instance that is not culled passes 0xFFFF instead.
            pi->BeginDraw(wi->noCull ? 0xFFFF : wi->drawFlags);
            if (wi->maskInForce) {
                // The mask has one byte per part and counts only while maskInForce is set. Build
                // fills it with ones, so turning it on without edits still draws each part.
                for (size_t k = 0; k < wi->partMask.size(); ++k)
                    if (wi->partMask[k]) pi->DrawPart(int(k));
            } else {
                pi->Draw();
            }
            pi->EndDraw();
        } else if (type == PART && wi && wi->instance) {
            // A part entry looks at neither the drawn flag nor the part mask, so it is drawn even
            // when UpdateVisibility has culled its instance; enabled is its switch.
            if (wi->texture) wi->texture->Bind();
            wi->instance->BeginDraw(0xFFFF);
            wi->instance->DrawPart(part);
            wi->instance->EndDraw();
        } else if (type == REGION && region) {
            // A callback may take its member out of the region: walk a copy.
            std::vector<CWorldMember*> ms = region->members;
            // Members hold pointers into the pool, whose records do not move while the world
            // stands. One that goes back to the pool during the walk has its callbacks reset to
            // null, so its turn passes without a call unless the record has been taken again.
            for (CWorldMember* m : ms) {
                if (m->callbackA) m->callbackA(m->user);
                if (m->callbackB) m->callbackB(m->user);
            }
        }
    }
    for (const Callback& c : callbacks)
        if (c.phase == 1 && c.fn) c.fn(c.user);
}

// Mode 0 members get their vertex colours scaled by v; the others have their lighting computed
// anew at that level. The value is stored even when the group has no members.
void CWorldLightGroup::SetIntensity(float v) {
    intensity = v;
    for (const Member& m : members) {
        CPliInstance* pi = m.instance ? m.instance->instance : nullptr;
        if (!pi) continue;
        if (m.mode == 0) {
            pi->SetVertexColours(v);
            continue;
        }
        // The ambient colours baked in at this level; the renderer's light
        // record is left as the scene had it.
        const int mode = gRenderer.m_lightingMode;
        // The current colours are copied out first because the level setters below replace them,
        // and the renderer is shared with the rest of the scene.
        float ambient[3], light[3];
        std::copy(gRenderer.m_ambient, gRenderer.m_ambient + 3, ambient);
        std::copy(gRenderer.m_light, gRenderer.m_light + 3, light);
        gRenderer.SetLightingMode(2);
        gRenderer.SetAmbientLevel(v);
        // The directional level falls with the square, so it fades faster than the ambient one: v
        // = 0.5 gives ambient 0.5 and light 0.25.
        gRenderer.SetLightLevel(v * v);
        pi->LightAmbient();
        // The old colours and mode come back only after LightAmbient has worked with the temporary
        // ones, and this is done per member, so each member starts from the scene's own settings.
        gRenderer.SetAmbientColour(ambient[0], ambient[1], ambient[2]);
        gRenderer.SetLightColour(light[0], light[1], light[2]);
        gRenderer.SetLightingMode(mode);
    }
}

// ---------------------------------------------------------------------------
// The world

CWorld::CWorld(const char* name) : m_name(clip(name)) {}

CWorld::~CWorld() {
    Free();
    Close();
    m_callbacks.clear();
}

// Only fetches the text; nothing is built until Parse is called. When loading fails, a script
// opened earlier stays in place and Error() names the file.
int CWorld::Open(const char* file) {
    std::vector<uint8_t> bytes;
    if (!file || !loadWhole(file, &bytes, WORLD_MAXSCRIPT)) {
        m_error = std::string(file ? file : "(null)") + ": cannot be loaded";
        return 0;
    }
    SetText(reinterpret_cast<const char*>(bytes.data()), bytes.size(), file);
    return 1;
}

void CWorld::SetText(const char* text, size_t size, const char* file) {
    m_file = file ? file : "script";
    m_text.assign(text, text + size);
    // The terminator means that even an empty script leaves one byte, so an empty m_text in Parse
    // can only mean that no script is open. It also lets the search below read one place past the
    // last character.
    m_text.push_back('\0');
    // The name after "scriptname", when there is one.
    m_scriptName.clear();
    const char* p = m_text.data();
    const char* end = p + m_text.size() - 1;
    auto sep = [](char c) { return c == '\r' || c == '\n' || c == '\t' || c == ',' || c == ' ' || c == '\0'; };
    for (const char* at = p; at < end; ++at) {
        // The keyword must stand as a whole word: at the start or after a separator, and followed
        // by one. "scriptname arena" matches, "myscriptname arena" does not. At the very end of
        // the text, at[10] is the terminator, which counts as a separator.
        if ((at != p && !sep(at[-1])) || size_t(end - at) < 10 || std::memcmp(at, "scriptname", 10) != 0 ||
            !sep(at[10]))
            continue;
        const char* q = at + 10;
        while (q < end && sep(*q)) ++q;
        const char* e = q;
        while (e < end && !sep(*e)) ++e;
        // The name is a single word, ended by the next blank, comma, tab or line end. The search
        // stops at the first keyword even when no name follows it.
        if (e > q) m_scriptName = clip(std::string(q, e).c_str());
        break;
    }
}

// Drops the text alone; what Parse built stays usable, but another Parse needs a new Open or
// SetText.
void CWorld::Close() {
    m_text.clear();
    m_text.shrink_to_fit();
}

// The order follows the pointers: draw entries refer to instances and regions, light groups to
// instances, and instances to textures and objects, so users go before what they use. Regions do
// not own their members; those records vanish with the pool at the end. The text, the error and
// the world's callbacks are left alone.
void CWorld::Free() {
    for (CWorldDraw* d : m_draws) delete d;
    m_draws.clear();
    for (CWorldLightGroup* g : m_lightGroups) delete g;
    m_lightGroups.clear();
    for (CWorldInstance* i : m_instances) delete i;
    m_instances.clear();
    for (CWorldTexture* t : m_textures) delete t;
    m_textures.clear();
    for (CWorldObject* o : m_objects) delete o;
    m_objects.clear();
    for (CWorldRegion* r : m_regions) delete r;
    m_regions.clear();
    m_variables.clear();
    m_free.clear();
    m_pool.clear();
}

// May be called again on the same text. The objects made by the last call are deleted then, so
// pointers and handles taken from it are no longer valid.
int CWorld::Parse() {
    if (m_text.empty()) {
        m_error = m_file + ": no script open";
        return 0;
    }
    // A world parsed before is rebuilt, its variables kept.
    {
        // Free clears the variables too, so they are set aside and put back around it.
        std::vector<CWorldVariable> keep = m_variables;
        Free();
        m_variables = keep;
    }
    // Step 1: the member pool.
    m_pool.assign(WORLD_MEMBERPOOL, CWorldMember{});
    // The pool already has its full size here. The free list points into it, so it must not be
    // resized while the world stands.
    m_free.clear();
    for (int i = 0; i < WORLD_MEMBERPOOL; ++i) {
        // The index in the low half identifies the record for as long as the pool exists. Records
        // are queued in ascending order, so the first member added gets index 0.
        m_pool[size_t(i)].handle = uint32_t(i);
        m_free.push_back(&m_pool[size_t(i)]);
    }
    WmsScript script;
    std::string why;
    // The size passed leaves out the terminator added by SetText. Build runs only when reading
    // succeeded, and whichever step fails fills in the reason.
    bool ok = WMS_Read(m_text.data(), m_text.size() - 1, m_file.c_str(), &script, &why) && Build(script, &why);
    // The pack serves LoadFile during Build only, so its memory is given back on success and on
    // failure alike.
    m_pack.clear();
    m_pack.shrink_to_fit();
    if (!ok) {
        m_error = why;
        PRINT_printf(CHANNEL_GRAPHICS, "CWorld::Parse - %s\n", m_error.c_str());
        // Variables the caller defined stay; what the script built goes.
        std::vector<CWorldVariable> keep = m_variables;
        Free();
        m_variables = keep;
        return 0;
    }
    m_error.clear();
    return 1;
}

// Stops at the first failure and cleans up nothing itself. New entries are pushed onto their list
// right after they are made, so a half-finished one is still reached by the Free in Parse.
bool CWorld::Build(const WmsScript& script, std::string* why) {
    auto fail = [&](int line, const std::string& reason) {
        *why = m_file + " line " + std::to_string(line) + ": " + reason;
        return false;
    };
    // Adds the variable's value as two digits, which lets one script choose between numbered
    // files: "field" with a value of 3 becomes "field_03". Fractions are cut off, and an unknown
    // variable counts as 0 and gives "_00". The word "none" leaves the name unchanged.
    auto suffixed = [&](const std::string& file, const std::string& var) {
        if (var == "none") return file;
        char buf[32];
        std::snprintf(buf, sizeof buf, "_%02d", int(GetVariable(var.c_str())));
        return file + buf;
    };
    for (const WmsVariable& v : script.variables) {
        float value = 0;
        // Text that does not start with a number counts as 0. AddVariable then ignores names that
        // already exist, so a value set before Parse wins over the script's.
        if (std::sscanf(v.value.c_str(), "%f", &value) != 1) value = 0;
        AddVariable(v.name.c_str(), value);
    }
    // The fast-load pack, while the rest is built.
    if (!loadWhole("fastload.viv", &m_pack, 64 << 20)) m_pack.clear();

    for (const WmsRegion& g : script.regions) {
        auto* rg = new CWorldRegion;
        m_regions.push_back(rg);
        rg->name = g.name;
        rg->world = this;
        // The new region is already in the list, so the one before it is at size - 2: the first
        // gets id 1, the second 1 + 1 = 2. Starting at 1 keeps handle 0 free as the sign of
        // failure.
        rg->id = m_regions.size() > 1 ? m_regions[m_regions.size() - 2]->id + 1 : 1;
        float* b[4] = {&rg->x0, &rg->x1, &rg->z0, &rg->z1};
        for (int k = 0; k < 4; ++k) {
            // A reference is resolved once, here. Its text is kept in bound, but the region tests
            // use the number alone.
            if (WMS_IsReference(g.bound[k])) {
                rg->bound[k] = g.bound[k];
                *b[k] = GetVariable(g.bound[k].c_str());
            } else {
                *b[k] = float(std::atof(g.bound[k].c_str()));
            }
        }
    }

    for (const WmsObject& wo : script.objects) {
        auto* o = new CWorldObject;
        m_objects.push_back(o);
        o->name = wo.name, o->variable = wo.variable, o->world = this;
        o->file = clip(suffixed(wo.file, wo.variable).c_str());
        o->model = std::make_unique<CPliModel>();
        size_t size = 0;
        // The pack is tried first. Null covers both no pack and no usable entry, and the model is
        // then loaded from its own file.
        void* image = LoadFile(o->file.c_str(), &size);
        bool loaded = image ? o->model->Attach(image, size) : o->model->Load(o->file.c_str(), 0);
        if (!loaded)
            return fail(wo.line, "object \"" + o->name + "\": model \"" + o->file + "\" cannot be loaded" +
                                     (o->model->Error().empty() ? "" : " (" + o->model->Error() + ")"));
        // The limits start inverted, so the first vertex replaces both of them.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const CVector3& p : o->model->Positions()) {
            const float c[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
        }
        // The box reaches 150 units above the model's highest vertex, so one spanning y 0 to 200
        // gets a box from 0 to 350. UpdateVisibility tests this taller box and culls later than
        // the bare model would need.
        hi[1] += 150.0f;
        for (int k = 0; k < 3; ++k) o->box[2 * k] = lo[k], o->box[2 * k + 1] = hi[k];
        // Bits 0, 1 and 2 of c choose the upper limit for x, y and z: corner 5, binary 101, is
        // high x, low y, high z.
        for (int c = 0; c < 8; ++c)
            o->corners[c] = CVector3((c & 1) ? hi[0] : lo[0], (c & 2) ? hi[1] : lo[1], (c & 4) ? hi[2] : lo[2]);
    }

    for (const WmsTexture& wt : script.textures) {
        auto* t = new CWorldTexture;
        m_textures.push_back(t);
        t->name = wt.name, t->variable = wt.variable, t->world = this;
        t->file = clip((suffixed(wt.file, wt.variable) + ".fsh").c_str());
        t->backColour = wt.backColour;
        t->shapes = SHAPE_tryload(t->file.c_str(), 0);
        if (!t->shapes)
            return fail(wt.line, "texture \"" + t->name + "\": shape file \"" + t->file + "\" cannot be loaded");
        uint32_t flags = wt.keep ? 69 : 68;
        // The hook runs before the group exists: it can change the flags in time for NewGroup, but
        // t->group is still null while it runs.
        if (m_textureHook) m_textureHook(t, &flags);
        t->group = gTexPageManager.NewGroup(t->name.c_str(), flags);
        t->group->AddShapes(t->shapes);
        t->group->SetFillColour(uint16_t(t->backColour));
        t->group->BuildPages();
        if (!wt.keep) {
            // The group lets go of the files before their block is freed. With the shapes kept,
            // both stay until the texture is deleted.
            t->group->DropFiles();
            MEM_free(t->shapes);
            t->shapes = nullptr;
        }
    }

    for (const WmsInstance& in : script.instances) {
        CWorldObject* o = FindObject(in.object.c_str());
        CWorldTexture* t = FindTexture(in.texture.c_str());
        auto* wi = new CWorldInstance;
        m_instances.push_back(wi);
        wi->name = in.name, wi->object = o, wi->texture = t, wi->world = this;
        if (t) t->Bind();
        wi->instance = o->model->NewInstance(0, o->model->Flags() & PLI_MODELCREATION, nullptr);
        if (!wi->instance) return fail(in.line, "instance \"" + in.name + "\": no model");
        wi->instance->ResetMaterials();
        if (t) wi->instance->BindShapes(t->group);
        // Vertex-coloured models start at full level; the same test decides the mode of a light
        // group member further down.
        if (vertexColoured(*o->model)) wi->instance->SetVertexColours(1.0f);
        wi->reflectX = in.reflectX, wi->reflectZ = in.reflectZ, wi->noCull = in.noCull;
        wi->visible = true;
        // One byte per part, all switched on; a negative part count is treated as none.
        wi->partMask.assign(size_t(std::max(0, o->model->Header().partCount)), 1);
        // The orientation's rotation; the position stays the script's.
        CMatrix4 orientation;
        std::copy(in.orientation, in.orientation + 16, orientation.m);
        wi->instance->SetOrientation(orientation);
        wi->instance->SetPosition(CVector3(in.position[0], in.position[1], in.position[2]));
    }

    for (const WmsDraw& wd : script.draws) {
        auto* d = new CWorldDraw;
        m_draws.push_back(d);
        d->name = wd.name, d->partName = wd.part;
        if (wd.type == "region") {
            d->type = CWorldDraw::REGION;
            d->region = FindRegion(wd.target.c_str());
        } else {
            d->instance = FindInstance(wd.target.c_str());
            if (wd.type == "model") {
                d->type = CWorldDraw::MODEL;
            } else if (wd.type == "partition") {
                d->type = CWorldDraw::PART;
                d->part = d->instance->object->model->FindPart(wd.part.c_str());
                // A part that the model lacks fails the whole build, so a finished part entry has
                // an index of 0 or more.
                if (d->part < 0) return fail(wd.line, "draw \"" + d->name + "\": no part \"" + wd.part + "\"");
            } else {
                // Draw has no branch for either of these types, so such entries only run their
                // callbacks.
                d->type = wd.type == "bsp" ? CWorldDraw::BSP : CWorldDraw::NONE;
            }
        }
    }

    for (const WmsLightGroup& wg : script.lightGroups) {
        auto* g = new CWorldLightGroup;
        m_lightGroups.push_back(g);
        g->name = wg.name;
        for (const auto& m : wg.members) {
            CWorldInstance* wi = FindInstance(m.first.c_str());
            // The mode is fixed at build time: 0 for models with baked vertex colours, 1 for those
            // lit through the renderer.
            g->members.push_back({wi, vertexColoured(*wi->object->model) ? 0 : 1});
        }
    }
    return true;
}

// Null means "not from the pack" for whatever reason, and Build answers it by loading the separate
// file. On success the block comes from MEM_alloc and is passed to the caller.
void* CWorld::LoadFile(const char* name, size_t* size) {
    if (m_pack.empty() || !name) return nullptr;
    int offset = 0, bytes = 0;
    if (!BIG_findentryin(m_pack.data(), m_pack.size(), name, 0, &offset, &bytes)) return nullptr;
    // The range is added up as size_t, so a large offset and length cannot overflow an int before
    // the comparison.
    if (offset < 0 || bytes <= 0 || size_t(offset) + size_t(bytes) > m_pack.size()) return nullptr;
    const uint8_t* entry = m_pack.data() + offset;
    long unpacked = PACK_unpacksizebuf(entry, size_t(bytes));
    // An entry that is not packed is turned down here as well. The upper limit of 64 MB also keeps
    // the cast to int below in range.
    if (unpacked <= 0 || unpacked > (64 << 20)) return nullptr;
    void* block = MEM_alloc(name, int(unpacked), 0);
    if (!block) return nullptr;
    if (PACK_unpackbuf(entry, size_t(bytes), block, size_t(unpacked)) != unpacked) {
        MEM_free(block);
        return nullptr;
    }
    *size = size_t(unpacked);
    return block;
}

// ---------------------------------------------------------------------------
// Look-ups, in list order: newest first.

namespace {
// Walks the list from the back, so of several entries with the same name the one defined last is
// found. The comparison is exact, including upper and lower case.
template <class T>
T* findByName(const std::vector<T*>& list, const char* name) {
    if (!name) return nullptr;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if ((*it)->name == name) return *it;
    return nullptr;
}
} // namespace

CWorldObject* CWorld::FindObject(const char* name) const {
    return findByName(m_objects, name);
}
CWorldDraw* CWorld::FindDraw(const char* name) const {
    return findByName(m_draws, name);
}
CWorldTexture* CWorld::FindTexture(const char* name) const {
    return findByName(m_textures, name);
}
CWorldInstance* CWorld::FindInstance(const char* name) const {
    return findByName(m_instances, name);
}
CWorldRegion* CWorld::FindRegion(const char* name) const {
    return findByName(m_regions, name);
}
CWorldLightGroup* CWorld::FindLightGroup(const char* name) const {
    return findByName(m_lightGroups, name);
}

// Reads only the upper half of the handle, so it finds the region even when the member is no
// longer there.
CWorldRegion* CWorld::GetRegionById(uint32_t handle) const {
    const int id = int(handle >> 16);
    for (CWorldRegion* r : m_regions)
        if (r->id == id) return r;
    return nullptr;
}

// Where regions overlap or touch, the one defined last in the script wins.
CWorldRegion* CWorld::FindRegionAt(const float* point) const {
    for (auto it = m_regions.rbegin(); it != m_regions.rend(); ++it)
        if ((*it)->Contains(point)) return *it;
    return nullptr;
}

// The whole handle must match. After a move the old handle still names the old region, but the
// member is not found there and the result is null.
CWorldMember* CWorld::FindMember(uint32_t handle) const {
    CWorldRegion* r = GetRegionById(handle);
    if (!r) return nullptr;
    for (CWorldMember* m : r->members)
        if (m->handle == handle) return m;
    return nullptr;
}

// The first definition stands: setting "night" to 1 and later to 0 leaves it at 1.
void CWorld::AddVariable(const char* name, float value) {
    if (!name) return;
    for (const CWorldVariable& v : m_variables)
        if (v.name == name) return;
    m_variables.push_back({clip(name), value});
}

// Accepts a bare name, a name in angle brackets, and either with a minus in front. With height at
// 40, "-<height>" loses the minus, then its first and last characters, and gives -40. An unknown
// name gives 0.
float CWorld::GetVariable(const char* ref) const {
    if (!ref) return 0.0f;
    std::string s = ref;
    bool negate = false;
    if (!s.empty() && s[0] == '-') negate = true, s.erase(0, 1);
    if (!s.empty() && s[0] == '<') s = s.size() >= 2 ? s.substr(1, s.size() - 2) : std::string();
    for (const CWorldVariable& v : m_variables)
        if (v.name == s) return negate ? -v.value : v.value;
    return 0.0f;
}

// Newest first: a later callback runs before the earlier ones in Update.
void CWorld::AddCallback(WorldCallback fn, void* user) {
    m_callbacks.insert(m_callbacks.begin(), WorldCallbackEntry{fn, user});
}

void CWorld::RemoveCallback(WorldCallback fn) {
    for (size_t i = 0; i < m_callbacks.size(); ++i)
        if (m_callbacks[i].fn == fn) {
            m_callbacks.erase(m_callbacks.begin() + ptrdiff_t(i));
            return;
        }
}

// Objects, textures and instances are updated before the general callbacks, which therefore see
// this frame's state. Without a frame pointer the number passed is 0.
void CWorld::Update() {
    const int frame = m_frame ? *m_frame : 0;
    for (CWorldObject* o : m_objects)
        if (o->update) o->update(o->model.get(), frame);
    // The shapes are null unless the script keeps its textures, so an update function set on
    // another texture receives null.
    for (CWorldTexture* t : m_textures)
        if (t->update) t->update(t->shapes, frame);
    for (CWorldInstance* i : m_instances)
        if (i->update) i->update(i->instance, frame);
    // A copy is walked so that a callback may add or remove entries; such changes take effect from
    // the next Update.
    std::vector<WorldCallbackEntry> calls = m_callbacks;
    for (const WorldCallbackEntry& c : calls)
        if (c.fn) c.fn(c.user);
}

// Call it before DrawAll in each frame. The sources override one another in order: the stored
// flag, watchInt, watchRecord, then the visibility function, which has the last word. The result
// is written back, so with no source set the stored flag simply holds its value.
void CWorld::UpdateVisibility() {
    for (CWorldInstance* wi : m_instances) {
        bool visible = wi->visible;
        if (wi->watchInt) visible = *wi->watchInt == 1;
        if (wi->watchRecord) visible = *wi->watchRecord != 1;
        if (wi->visibility) visible = wi->visibility(wi);
        wi->visible = visible;
        if (!visible || !wi->instance) {
            wi->drawn = false;
            continue;
        }
        // With no view there is nothing to test against, so the instance is drawn with all the
        // flags set, just like one marked noCull.
        if (wi->noCull || !gRenderer.View()) {
            wi->drawn = true;
            wi->drawFlags = 0xFFFF;
            continue;
        }
        // Screen vertices 32 bytes apart, as the transform writes them.
        PliVertex screen[8];
        gRenderer.TransformToScreen(8, wi->object->corners, reinterpret_cast<VORTELVERTEX*>(screen),
                                    wi->instance->World());
        // The AND finds an edge that all eight corners lie beyond; the OR collects the edges that
        // at least one lies beyond. Seven corners with code 1 and one with code 0 give all = 0 and
        // any = 1: drawn, with flag 1. Corners split between codes 1 and 2 also give all = 0, so a
        // box outside at a screen corner may still be drawn.
        uint8_t all = 0xFF, any = 0;
        for (PliVertex& v : screen) {
            uint8_t code = RENDER_outcode(reinterpret_cast<VORTELVERTEX*>(&v), nullptr);
            all &= code, any |= code;
        }
        if (all) {
            wi->drawn = false;
            // Draw does not read these flags for a model entry while drawn is false.
            wi->drawFlags = 12345;
        } else {
            wi->drawn = true;
            wi->drawFlags = any;
        }
    }
}

// Goes from the back, so the entry written last in the script is drawn first.
void CWorld::DrawAll() {
    for (auto it = m_draws.rbegin(); it != m_draws.rend(); ++it) (*it)->Draw();
}

void CWorld::ReserveVertices() {
    gRenderer.AllocVertices(2500);
}

// The handle changes with the region, so the caller must store the result; the old one no longer
// finds the member.
uint32_t CWorld::MoveToRegionAt(uint32_t handle) {
    CWorldRegion* from = GetRegionById(handle);
    CWorldMember* m = FindMember(handle);
    if (!from || !m || !m->position) return handle;
    CWorldRegion* to = FindRegionAt(m->position);
    // A point outside all regions leaves the member in its last one instead of dropping it.
    if (!to || to == from) return handle;
    // The record is not returned to the pool, which would wipe its callbacks and position; it is
    // linked into the new region below. The pool index stays: 0x20005 moved to region 3 becomes
    // 0x30005.
    from->RemoveMember(handle, false);
    m->handle = uint32_t(to->id) << 16 | (m->handle & 0xFFFF);
    to->members.insert(to->members.begin(), m);
    return m->handle;
}
