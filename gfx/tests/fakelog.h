// What the recording fake driver (bound in bank 1) saw: its call log and the
// vertices it was asked to draw, read through the entries it exports.
#pragma once
#include "gfx/vortel/vortel.h"
#include "platform/module/module.h"

#include <string>
#include <vector>

struct FakeLog {
    static void* symbol(const char* name) { return plat::module_symbol(VORTEL_getmodule(), name); }
    static std::string calls() {
        auto log = reinterpret_cast<const char* (*)()>(symbol("fake_log"));
        return log ? log() : "";
    }
    static void clear() {
        auto clearfn = reinterpret_cast<void (*)()>(symbol("fake_clearlog"));
        if (clearfn) clearfn();
    }
    static std::vector<VORTELVERTEX> drawn() {
        auto fn = reinterpret_cast<int (*)(const VORTELVERTEX**)>(symbol("fake_vertices"));
        const VORTELVERTEX* v = nullptr;
        int n = fn ? fn(&v) : 0;
        return std::vector<VORTELVERTEX>(v, v + n);
    }
};
