// Every damaged variant of every kind of file the library reads: each is
// identified, opened, described and read through the dispatchers, as its
// own row and as the row identify picks. None may crash or read outside its
// buffers (the sanitizers watch), every failure leaves a message, and what
// is read is a track the rest of the library can use.
#include <filesystem>
#include <set>
#include <unistd.h>

#include "soundlib/error/error.h"
#include "soundlib/io/io.h"
#include "soundlib/tests/corpus.h"
#include "soundlib/tests/fixture.h"

namespace {

using namespace soundtest;

class DamagedFiles : public SoundTest {
  protected:
    std::string base, temp, saved;
    void SetUp() override {
        SoundTest::SetUp();
        // Thousands of small files: in memory where the system has a place
        // for it. The movie import converts into TMPDIR: our own folder.
        std::error_code ec;
        base = std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0
                   ? "/dev/shm/soundlib-damaged-" + std::to_string(getpid())
                   : scratch("damaged");
        temp = base + "/tmp";
        std::filesystem::create_directories(temp);
        const char* t = std::getenv("TMPDIR");
        saved = t ? t : "";
        setenv("TMPDIR", temp.c_str(), 1);
    }
    void TearDown() override {
        EXPECT_TRUE(std::filesystem::is_empty(temp)) << "a converted file was left behind";
        std::filesystem::remove_all(base);
        if (saved.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", saved.c_str(), 1);
    }
};

// A failure must say why; the message is cleared before each call.
bool said() { return SONDRO_geterror()[0] != 0; }

// Reads every element of the file as the row; a description of the first
// fault, or empty.
std::string readall(const std::string& path, int row) {
    FSTREAM* s = FSTREAM_openread(path.c_str());
    if (!s) return "cannot open the scratch file";
    SONDROI_setname(path.c_str());
    SONDROI_seterror("");
    SINSTANCE* in = nullptr;
    std::string fault;
    int elements = SONDRO_open(s, &in, row);
    if (elements <= 0) {
        if (!said()) fault = "open failed without a message";
        FSTREAM_close(s);
        return fault;
    }
    for (int e = 0; e < elements && e < 64 && fault.empty(); e++) {
        SINFO* info = nullptr;
        SONDROI_seterror("");
        if (!SONDRO_info(in, &info, e)) {
            if (!said()) fault = "info failed without a message";
            continue;
        }
        if (!info) continue; // an empty element
        SONDROI_seterror("");
        if (!SONDRO_read(in, info, e)) {
            if (!said()) fault = "read failed without a message";
        } else {
            for (int k = 0; k < info->numtracks && k < SONDRO_MAXTRACKS; k++) {
                const SSOUND* t = info->tracks[k];
                if (!t) {
                    fault = "missing track";
                    break;
                }
                if (t->numframes < 0 || t->numchannels < 1 || t->numchannels > SONDRO_MAXCHANNELS) {
                    fault = "track of " + std::to_string(t->numframes) + " frames, " +
                            std::to_string(t->numchannels) + " channels";
                    break;
                }
                // Touch every sample: the sanitizer sees a short block.
                int64_t sum = 0;
                for (int c = 0; c < t->numchannels; c++)
                    if (t->samples[c])
                        for (int i = 0; i < t->numframes; i++) sum += t->samples[c][i];
                    else if (t->numframes > 0 && t->samplerep != SONDRO_NOSAMPLEREP && !t->compressed[c])
                        fault = "no samples";
                (void)sum;
            }
        }
        SONDRO_freesinfo(info);
    }
    SONDRO_close(in);
    FSTREAM_close(s);
    return fault;
}

TEST_F(DamagedFiles, EveryVariantFailsCleanlyOrReadsATrack) {
    std::vector<soundcorpus::Seed> seeds = soundcorpus::seeds(base);
    std::set<int> rows;
    for (auto& s : seeds) rows.insert(s.row);
    // Every importing row has seeds.
    for (int r = 0; r < SONDRO_FORMATS; r++)
        if (SONDROI_formats[r].info) {
            EXPECT_TRUE(rows.count(r)) << "no seed for row " << r;
        }

    const std::string path = base + "/damaged.bin";
    size_t variants = 0;
    for (size_t k = 0; k < seeds.size(); k++) {
        const soundcorpus::Seed& seed = seeds[k];
        // The undamaged file reads as its row.
        putfile(path, seed.file);
        ASSERT_EQ(readall(path, seed.row), "") << seed.name;
        for (const soundcorpus::Variant& v : soundcorpus::damage(seed.file, (unsigned)k)) {
            putfile(path, v.file);
            FSTREAM* s = FSTREAM_openread(path.c_str());
            ASSERT_NE(s, nullptr);
            int found = SONDRO_identify(s);
            FSTREAM_close(s);
            std::string fault = readall(path, seed.row);
            if (fault.empty() && found >= 0 && found != seed.row) fault = readall(path, found);
            EXPECT_EQ(fault, "") << seed.name << ", " << v.what;
            variants++;
        }
    }
    std::printf("[ %zu seeds, %zu damaged variants ]\n", seeds.size(), variants);
}

} // namespace
