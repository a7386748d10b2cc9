// Where the game file table puts each file: the builder hands every file it
// makes to one GameTree, which lays out every game folder, gathers the
// entries of each archive and writes the whole tree at the end.
#pragma once

#include "tools/mkdata/lib/archive.h"

#include <map>
#include <string>
#include <vector>

namespace mkdata {

class GameTree {
  public:
    explicit GameTree(std::string root);

    // The table's file by row; in its folder, or as an entry of its archive.
    // A name with a "$" placeholder gets the letters of the language (0-5).
    void put_row(int row, Bytes data, int language = 0);
    // An entry (named freely) of archive kind 1-17.
    void put_in_archive(int kind, const std::string& name, Bytes data);
    // An entry of an archive that is itself a row of the table in a folder
    // ("ARENAPC.VIV", row 275): the row's file is written as an archive.
    void put_in_row_archive(int row, const std::string& name, Bytes data);
    // A file in game folder 0-17 by a name of its own.
    void put_in_folder(int folder, const std::string& name, Bytes data);

    // Makes every game folder and writes every file and archive (archive
    // kinds without entries are written empty, so every row resolves);
    // false with a message on stderr on failure.
    bool finish();

    // Disk paths under the root.
    std::string folder_path(int folder) const;
    std::string row_path(int row, int language = 0) const; // the file, or its archive
    std::string archive_path(int kind, int language = 0) const;

  private:
    std::string root_;
    bool ok_ = true;
    std::map<std::string, Bytes> files_;                     // path -> bytes
    std::map<std::string, std::vector<ArchiveEntry>> archives_; // path -> entries in order
    void add_entry(const std::string& path, const std::string& name, Bytes data);
};

// The game file table's name of a row with the language put in ("small_G.FFN").
std::string row_name(int row, int language);

} // namespace mkdata
