// The source tree's layers: each subsystem includes only the subsystems below
// it, and of a higher one only its services header; nothing but the program
// itself (and the benchmarks that time it) includes the program's top.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Floors from the ground up; folders on one floor may include each other
// only where listed as peers.
const std::map<std::string, int> kFloor = {
    {"platform", 0}, {"sys", 1},       {"gfx", 2},       {"driver", 3},    {"imagelib", 3},
    {"soundlib", 3}, {"shell", 4},     {"engine", 5},    {"match", 6},     {"ai", 6},
    {"arena", 7},    {"sound", 8},     {"broadcast", 9}, {"frontend", 10}, {"game", 11},
};

// Sharing a floor number is not enough: driver and imagelib are both on 3 yet may not include each
// other. Both orders are spelled out, as the includer comes first.
bool peers(const std::string& a, const std::string& b) {
    return (a == "match" && b == "ai") || (a == "ai" && b == "match");
}

struct Include {
    std::string file, header;
};

// A plain text scan with no preprocessing, so an include inside a disabled #if block counts too.
// The iterator throws when root does not exist.
std::vector<Include> includes_under(const fs::path& root) {
    std::vector<Include> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(e.path());
        std::string line;
        while (std::getline(in, line)) {
            const size_t hash = line.find_first_not_of(" \t");
            if (hash == std::string::npos || line[hash] != '#') continue;
            // Blanks may stand between the hash and the word.
            const size_t word = line.find_first_not_of(" \t", hash + 1);
            if (word == std::string::npos || line.compare(word, 7, "include") != 0) continue;
            // Angle-bracket includes have no quote and drop out below.
            const size_t open = line.find('"', word + 7), close = line.find('"', open + 1);
            if (open == std::string::npos || close == std::string::npos) continue;
            // Taken from root's parent, the path keeps the subsystem's name in front, as in
            // "match/play/play.h"; forward slashes let the "/tests/" search work on every
            // platform.
            out.push_back({fs::relative(e.path(), root.parent_path()).generic_string(),
                           line.substr(open + 1, close - open - 1)});
        }
    }
    return out;
}

// "ai/team/team.h" gives "ai"; a header without a slash comes back whole and so matches no floor.
std::string top_folder(const std::string& path) {
    return path.substr(0, path.find('/'));
}

} // namespace

TEST(Layers, EachSubsystemIncludesOnlyWhatLiesBelowItOrAServicesHeader) {
    const fs::path src = HOCKEY_SOURCE_DIR;
    std::vector<std::string> wrong;
    for (const auto& [folder, floor] : kFloor) {
        if (!fs::exists(src / folder)) continue;
        for (const Include& i : includes_under(src / folder)) {
            if (i.file.find("/tests/") != std::string::npos) continue; // below
            const std::string to = top_folder(i.header);
            auto f = kFloor.find(to);
            // The end check must come before f->second is read. From match (6), gfx (2) passes as
            // lower and ai (6) as a peer, while arena (7) goes on to the services check.
            if (f == kFloor.end() || to == folder || peers(folder, to) || f->second < floor) continue;
            if (i.header == to + "/services.h") continue;
            wrong.push_back(i.file + " includes " + i.header);
        }
    }
    for (const auto& w : wrong) ADD_FAILURE() << w;
}

TEST(Layers, NothingButTheProgramAndItsBenchmarksIncludesTheProgramsTop) {
    const fs::path src = HOCKEY_SOURCE_DIR;
    std::vector<std::string> wrong;
    for (const auto& [folder, floor] : kFloor) {
        // Test folders are not exempt here, nor is a services header.
        if (folder == "game" || !fs::exists(src / folder)) continue;
        for (const Include& i : includes_under(src / folder))
            if (top_folder(i.header) == "game") wrong.push_back(i.file + " includes " + i.header);
    }
    // tools has no floor in the map, so it gets its own pass.
    for (const auto& i : includes_under(src / "tools"))
        if (top_folder(i.header) == "game") wrong.push_back(i.file + " includes " + i.header);
    for (const auto& w : wrong) ADD_FAILURE() << w;
}
