/*
 * Collects the game's files in memory and writes them to disk in one go. The put methods look a
 * row, folder or archive kind up in the game file table, turn it into a disk path and store the
 * bytes under that path, either as a loose file or as an entry of an archive. A put that the table
 * cannot place clears ok_, which stays cleared. finish() comes last: it refuses to write if ok_ is
 * cleared, then makes the folders, the loose files and the archives, in that order.
 */
#include "tools/mkdata/lib/gametree.h"

#include "shell/gamefile/gamefile.h"

#include <cstdio>
#include <filesystem>
#include <strings.h>
#include <system_error>

namespace mkdata {

// Empty for an unknown row, or when the language cannot be put into the name.
std::string row_name(int row, int language) {
    const GameFileRow* r = GAMEFILE_Row(row);
    if (!r) return {};
    char name[32];
    if (GAMEFILE_SubstituteLanguage(r->name, language, name, sizeof name) != 0) return {};
    return name;
}

GameTree::GameTree(std::string root) : root_(std::move(root)) {}

std::string GameTree::folder_path(int folder) const {
    const GameFolder* f = GAMEFILE_Folder(folder);
    // Folder 0 is the root itself, and an unknown number also falls back to it, so callers check
    // the folder first.
    if (!f || folder == 0) return root_;
    return root_ + "/" + f->name;
}

std::string GameTree::archive_path(int kind, int language) const {
    const GameArchive* a = GAMEFILE_Archive(kind);
    if (!a) return {};
    char name[32];
    if (GAMEFILE_SubstituteLanguage(a->name, language, name, sizeof name) != 0) return {};
    return folder_path(a->folder) + "/" + name;
}

std::string GameTree::row_path(int row, int language) const {
    const GameFileRow* r = GAMEFILE_Row(row);
    if (!r) return {};
    // Locations below GAMEFILE_FOLDERS are folder numbers; higher ones are archive kinds counted
    // from GAMEFILE_ARCHIVEBASE.
    if (r->location < GAMEFILE_FOLDERS) return folder_path(r->location) + "/" + row_name(row, language);
    return archive_path(r->location - GAMEFILE_ARCHIVEBASE, language);
}

void GameTree::add_entry(const std::string& path, const std::string& name, Bytes data) {
    std::vector<ArchiveEntry>& entries = archives_[path];
    // One entry per name: a row listed twice (two rows of one name) is written once.
    for (ArchiveEntry& e : entries) {
        // Case is ignored, so a second put under "A.fsh" after "a.fsh" replaces the data but keeps
        // the first spelling and its place in the order.
        if (strcasecmp(e.name.c_str(), name.c_str()) == 0) {
            e.data = std::move(data);
            return;
        }
    }
    entries.push_back(ArchiveEntry{name, std::move(data)});
}

void GameTree::put_row(int row, Bytes data, int language) {
    const GameFileRow* r = GAMEFILE_Row(row);
    // An archived row passes 0 here, so that its location is not looked up as a folder number.
    if (!r || !GAMEFILE_Folder(r->location < GAMEFILE_FOLDERS ? r->location : 0) ||
        (r->location >= GAMEFILE_FOLDERS && !GAMEFILE_Archive(r->location - GAMEFILE_ARCHIVEBASE))) {
        std::fprintf(stderr, "mkdata: row %d of the game file table holds no file\n", row);
        ok_ = false;
        return;
    }
    if (r->location < GAMEFILE_FOLDERS)
        files_[row_path(row, language)] = std::move(data);
    else
        add_entry(row_path(row, language), row_name(row, language), std::move(data));
}

void GameTree::put_in_archive(int kind, const std::string& name, Bytes data) {
    if (!GAMEFILE_Archive(kind)) {
        std::fprintf(stderr, "mkdata: no archive kind %d\n", kind);
        ok_ = false;
        return;
    }
    add_entry(archive_path(kind), name, std::move(data));
}

void GameTree::put_in_row_archive(int row, const std::string& name, Bytes data) {
    const GameFileRow* r = GAMEFILE_Row(row);
    // For a row kept inside an archive, row_path would give the path of that outer archive and the
    // entry would land there, so such rows are refused.
    if (!r || r->location >= GAMEFILE_FOLDERS) {
        std::fprintf(stderr, "mkdata: row %d is no file in a folder\n", row);
        ok_ = false;
        return;
    }
    add_entry(row_path(row), name, std::move(data));
}

void GameTree::put_in_folder(int folder, const std::string& name, Bytes data) {
    if (!GAMEFILE_Folder(folder)) {
        std::fprintf(stderr, "mkdata: no game folder %d\n", folder);
        ok_ = false;
        return;
    }
    files_[folder_path(folder) + "/" + name] = std::move(data);
}

bool GameTree::finish() {
    if (!ok_) return false;
    for (int f = 0; f < GAMEFILE_FOLDERS; ++f) {
        std::error_code ec;
        std::filesystem::create_directories(folder_path(f), ec);
        if (ec) {
            std::fprintf(stderr, "mkdata: cannot make the folder %s\n", folder_path(f).c_str());
            return false;
        }
    }
    // Indexing the map creates the missing lists, under the names for language 0.
    for (int kind = 1; kind <= GAMEFILE_ARCHIVES; ++kind) archives_[archive_path(kind)]; // empty when unused
    for (const auto& [path, bytes] : files_)
        if (!write_file(path, bytes)) return false;
    for (const auto& [path, entries] : archives_) {
        // An unused archive kind whose name a row's own file holds (the sting
        // music "DITTIES.VIV" is a stream) leaves that file be.
        if (entries.empty() && files_.count(path)) continue;
        Bytes bytes = make_archive(ArchiveForm::C0FB, entries);
        // An empty result from make_archive means the entries did not fit, so the second form is
        // tried before giving up.
        if (bytes.empty()) bytes = make_archive(ArchiveForm::BIGF, entries);
        if (bytes.empty()) {
            std::fprintf(stderr, "mkdata: the entries of %s do not fit an archive\n", path.c_str());
            return false;
        }
        if (!write_file(path, bytes)) return false;
    }
    return true;
}

} // namespace mkdata
