/*
 * Lends out a fixed stock of model instances by part and detail value. Create sizes the table,
 * SetLevels lays out a part's levels, AddInstance ties a node to one level and SetRange gives that
 * level its values. From then on a node only moves between the free and inUse lists of its own
 * level: Take and GiveBack shift one node, ReturnAll shifts those in use. The lists link nodes of
 * one array, so lending allocates nothing.
 */
#include "arena/chars/lodtable.h"

#include <algorithm>
#include <cstdio>

namespace {

void push(PartNode*& head, PartNode* n) {
    n->prev = nullptr;
    n->next = head;
    if (head) head->prev = n;
    head = n;
}

void unlink(PartNode*& head, PartNode* n) {
    if (n->prev)
        n->prev->next = n->next;
    else if (head == n)
        head = n->next;
    if (n->next) n->next->prev = n->prev;
    n->prev = n->next = nullptr;
}

int count(const PartNode* n) {
    int c = 0;
    for (; n; n = n->next) ++c;
    return c;
}

} // namespace

void CPartLodTable::Create(int parts, int nodes) {
    Free();
    m_levels.assign(size_t(std::max(parts, 0)), {});
    m_nodes.assign(size_t(std::max(nodes, 0)), {});
    m_used = 0;
}

void CPartLodTable::Free() {
    m_levels.clear();
    m_nodes.clear();
    m_used = 0;
}

// Must run before AddInstance for the part: nodes keep the address of their PartLevel, and this
// call replaces those objects. A new level has the range 0..0, which holds no value, until
// SetRange is called.
void CPartLodTable::SetLevels(int part, int n) {
    if (part < 0 || part >= Parts() || n < 0) return;
    std::vector<PartLevel>& levels = m_levels[size_t(part)];
    levels.assign(size_t(n), {});
    for (int i = 0; i < n; ++i) levels[size_t(i)].owner = part, levels[size_t(i)].index = i;
}

int CPartLodTable::Levels(int part) const {
    return part >= 0 && part < Parts() ? int(m_levels[size_t(part)].size()) : 0;
}

PartLevel* CPartLodTable::Level(int part, int level) {
    if (level < 0 || level >= Levels(part)) return nullptr;
    return &m_levels[size_t(part)][size_t(level)];
}

bool CPartLodTable::AddInstance(int part, int level, CPliInstance* instance) {
    PartLevel* l = Level(part, level);
    if (!l || m_used >= int(m_nodes.size())) {
        std::fprintf(stderr, "CPartLodTable::AddInstance - no room for part %d level %d\n", part, level);
        return false;
    }
    PartNode* n = &m_nodes[size_t(m_used++)];
    n->level = l;
    n->instance = instance;
    push(l->free, n);
    return true;
}

void CPartLodTable::SetRange(int part, int level, float lower, float upper) {
    if (PartLevel* l = Level(part, level)) l->lower = lower, l->upper = upper;
}

// Pointers that callers still hold are not cleared here; they must drop them, since the same nodes
// can be lent again.
void CPartLodTable::ReturnAll() {
    for (auto& levels : m_levels)
        for (PartLevel& l : levels)
            while (l.inUse) {
                PartNode* n = l.inUse;
                unlink(l.inUse, n);
                push(l.free, n);
            }
}

// The node has to be in use, because it is unlinked against the inUse head of its level.
void CPartLodTable::GiveBack(PartNode* node) {
    if (!node || !node->level) return;
    PartLevel* l = node->level;
    unlink(l->inUse, node);
    push(l->free, node);
}

PartNode* CPartLodTable::Take(int part, float value, PartNode* held) {
    if (part < 0) return nullptr;
    if (part >= Parts()) {
        std::fprintf(stderr, "CPartLodTable::Take - part %d is outside the table\n", part);
        return nullptr;
    }
    value = std::clamp(value, 0.0f, 2.0f);
    std::vector<PartLevel>& levels = m_levels[size_t(part)];
    if (held && held->level && held->level->owner == part && value >= held->level->lower &&
        value < held->level->upper)
        return held;
    // With the value 0.5 and a level 3 of 0.35..0.6, level 3 is tried first, then 2, 1 and 0 until
    // one has a free node.
    int chosen = -1;
    for (int i = 0; i < int(levels.size()); ++i) {
        const PartLevel& l = levels[size_t(i)];
        if (value >= l.lower && value < l.upper) {
            for (int j = i; j >= 0; --j)
                if (levels[size_t(j)].free) {
                    chosen = j;
                    break;
                }
            break;
        }
    }
    // Done after the choice, so the held node was not counted as free. The caller must replace its
    // pointer with the result, even a null one.
    GiveBack(held);
    if (chosen < 0) return nullptr;
    PartLevel& l = levels[size_t(chosen)];
    PartNode* n = l.free;
    unlink(l.free, n);
    push(l.inUse, n);
    return n;
}

int CPartLodTable::FreeCount(int part, int level) const {
    if (level < 0 || level >= Levels(part)) return 0;
    return count(m_levels[size_t(part)][size_t(level)].free);
}

int CPartLodTable::InUseCount(int part, int level) const {
    if (level < 0 || level >= Levels(part)) return 0;
    return count(m_levels[size_t(part)][size_t(level)].inUse);
}
