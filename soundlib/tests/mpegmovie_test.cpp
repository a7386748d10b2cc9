// The MPEG module on streams from lame, twolame and our encoder, and the
// movie import on movies from ffmpeg and on small movies made here.
#include <cstring>
#include <filesystem>

#include "soundlib/io/io.h"
#include "soundlib/mpeg/mpeg.h"
#include "soundlib/tests/fileformat.h"
#include "soundlib/tests/movie.h"

namespace mpegmovie_test {

namespace {

using namespace soundtest;

// These codes name the file format in calls to writefile, readfile and SONDRO_open, and are what
// identifyfile is expected to return.
constexpr int WAVE = 1, MOVIE = 30, MPEG = 34;

class MpegFileTest : public SoundTest {};


// Gives the reference samples for the reader by running the decoder straight over the bytes in
// memory, with no file reader in between. The result is interleaved 16-bit samples, and it is
// empty when Open refuses the data.
std::vector<int16_t> decodeall(const Bytes& data) {
    CMpegMemoryDecoder dec;
    std::vector<int16_t> out;
    if (dec.Open(data.data(), (int)data.size()) != 0) return out;
    std::vector<int16_t> buf(1 << 16);
    for (;;) {
        // Decode counts in bytes while the buffer counts in samples, so its 65536 samples are
        // offered as 131072 bytes and the returned n is halved before the copy. A result of 0 adds
        // nothing and ends the loop.
        int n = dec.Decode(buf.data(), (int)buf.size() * 2);
        out.insert(out.end(), buf.begin(), buf.begin() + n / 2);
        if (n <= 0) break;
    }
    return out;
}

// The frames of a stream that starts with one: offsets and lengths.
std::vector<std::pair<size_t, size_t>> frames(const Bytes& b) {
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t at = 0; at + 4 <= b.size();) {
        SMPEGHEADER h;
        // The returned length leaves out the four header bytes, so they are added back for both
        // the stored length and the step to the next frame. A result of 0 ends the walk. Only the
        // header has to lie within the data, so a last frame with a cut body is still listed.
        int body = SONDROI_mpegheader(FSTREAM_getbigendian(b.data() + at, 4), &h);
        if (!body) break;
        out.push_back({at, (size_t)body + 4});
        at += body + 4;
    }
    return out;
}

// Our encoder's layer 1 or 2 stream of a tone.
Bytes ourmpeg(int layer, int channels, int rate, int count) {
    SINFO* info = tone(channels, count, rate, layer == 1 ? SONDRO_LAYER1 : SONDRO_LAYER2, false);
    std::string path = scratch("ours.mp2");
    int r = writefile(path, MPEG, info);
    SONDRO_freesinfo(info);
    // A failed write gives an empty stream, which callers have to check for before relying on its
    // frames.
    return r ? getfile(path) : Bytes{};
}

TEST_F(MpegFileTest, StreamsFromEachEncoderAreDescribedAndReadAsTheDecoderDecodesThem) {
    struct Stream {
        std::string name;
        Bytes data;
        int layer, channels, rate, perframe;
    };
    // The tone lengths are not multiples of the frame size: 30000 samples fill 26 frames of 1152
    // and part of another. The expected length is therefore worked out later from the frames
    // found, not from these counts.
    std::vector<Stream> streams = {{"ours l2", ourmpeg(2, 2, 44100, 30000), 2, 2, 44100, 1152},
                                   {"ours l1", ourmpeg(1, 1, 32000, 9000), 1, 1, 32000, 384}};
    std::string wav = scratch("src.wav");
    if (have("sox") && run("sox -n -r 22050 -c 2 -b 16 '" + wav + "' synth 0.5 sine 300-3000 vol 0.4")) {
        // Each row holds the command, its options, the layer, and in the last column the samples
        // per frame. At 22050 Hz a layer 3 frame holds 576 samples, while a layer 2 frame still
        // holds 1152.
        const char* tools[][5] = {{"lame", "-t -m j -b 64", "3", "1", "576"}, {"twolame", "-m s -b 96", "2", "1", "1152"}};
        for (auto& t : tools) {
            if (!have(t[0])) continue;
            std::string out = scratch(std::string("enc.") + t[0]);
            ASSERT_TRUE(run(std::string(t[0]) + " " + t[1] + " '" + wav + "' '" + out + "'"));
            streams.push_back({t[0], getfile(out), std::atoi(t[2]), 2, 22050, std::atoi(t[4])});
        }
    }
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.name);
        ASSERT_FALSE(s.data.empty());
        std::string path = scratch("stream.mpg");
        // The run of 0xFF bytes has the sync bits of a frame header but an illegal bitrate and
        // sample rate, so the reader must check more than the sync to find the real start.
        putfile(path, cat({text("junk before the frames"), Bytes(300, 0xFF), s.data}));
        EXPECT_EQ(identifyfile(path), MPEG);
        SINFO* info = readfile(path, MPEG);
        ASSERT_NE(info, nullptr) << SONDRO_geterror();
        const SSOUND* t = info->tracks[0];
        // This relies on the three layer codes being consecutive: layer 3 gives SONDRO_LAYER1 + 2.
        EXPECT_EQ(t->samplerep, SONDRO_LAYER1 + s.layer - 1);
        EXPECT_EQ(t->numchannels, s.channels);
        EXPECT_EQ(t->samplerate, s.rate);
        EXPECT_EQ(t->numframes, (int)frames(s.data).size() * s.perframe);
        // The reference is decoded from the stream without the junk, so the samples match only if
        // the reader adds nothing for the bytes it skipped.
        std::vector<int16_t> expect = decodeall(s.data);
        EXPECT_EQ(interleave(t), expect);
        SONDRO_freesinfo(info);
    }
}

TEST_F(MpegFileTest, TheFrameWalk) {
    Bytes l2 = ourmpeg(2, 2, 44100, 11520), l1 = ourmpeg(1, 2, 44100, 3840);
    auto f2 = frames(l2), f1 = frames(l1);
    // The expected lengths below rest on these ten frames: 10 * 1152 = 11520, and 9 * 1152 = 10368
    // once the last is cut. The second offset in f1 equals the length of the first layer 1 frame,
    // so the third case appends exactly one such frame.
    ASSERT_EQ(f2.size(), 10u);
    struct {
        Bytes file;
        int frames, samplerep;
    } cases[] = {
        {cat({Bytes(77, 0), l2}), 11520, SONDRO_LAYER2},
        // A cut last frame is not promised: the reader could not give it.
        {Bytes(l2.begin(), l2.end() - 10), 10368, SONDRO_LAYER2},
        // A change of layer ends the sound the reader can give.
        {cat({l2, Bytes(l1.begin(), l1.begin() + (long)f1[1].first)}), 11520, SONDRO_LAYER2},
    };
    for (auto& c : cases) {
        std::string path = scratch("walk.mp2");
        putfile(path, c.file);
        SINFO* info = readfile(path, MPEG);
        ASSERT_NE(info, nullptr) << SONDRO_geterror();
        EXPECT_EQ(info->tracks[0]->numframes, c.frames);
        EXPECT_EQ(info->tracks[0]->samplerep, c.samplerep);
        EXPECT_EQ(info->tracks[0]->samplerate, 44100);
        EXPECT_EQ(info->tracks[0]->numchannels, 2);
        SONDRO_freesinfo(info);
    }
    FSTREAM* s = openbytes(l2);
    SINSTANCE* in = nullptr;
    SINFO* info = nullptr;
    ASSERT_EQ(SONDRO_open(s, &in, MPEG), 1);
    // An MPEG stream has only element 0, so asking for element 1 must fail and set the error text.
    EXPECT_EQ(SONDRO_info(in, &info, 1), 0);
    EXPECT_STREQ(SONDRO_geterror(), "An attempt to get info from an element other than 0 was made.");
    SONDRO_close(in);
    FSTREAM_close(s);

    SINFO* l3 = tone(1, 1000, 12000, SONDRO_LAYER3, false);
    EXPECT_EQ(writefile(scratch("l3.mp3"), MPEG, l3), 0);
    SONDRO_freesinfo(l3);
}

// ---- Movies ----------------------------------------------------------------

// Imports a movie through the name buffer; null with the error.
SINFO* importmovie(const std::string& path) {
    // The name has to be set before the read, because the import finds the movie through it and
    // not through the stream that readfile opens.
    SONDROI_setname(path.c_str());
    return readfile(path, MOVIE);
}

// Points TMPDIR at an empty directory of its own for each test, so that a converted file left
// behind by an import can be noticed.
class MovieTest : public SoundTest {
  protected:
    std::string temp;
    std::string saved;
    void SetUp() override {
        SoundTest::SetUp();
        temp = scratch("movietmp");
        std::filesystem::create_directories(temp);
        // The old value is copied into a string before setenv, which may invalidate the pointer
        // from getenv. An unset variable is kept as an empty string, and TearDown turns that back
        // into unset.
        const char* t = std::getenv("TMPDIR");
        saved = t ? t : "";
        setenv("TMPDIR", temp.c_str(), 1);
    }
    // The check also covers imports that fail, since the tests for bad movies use this class too.
    void TearDown() override {
        // Every import removes its converted file.
        EXPECT_TRUE(std::filesystem::is_empty(temp));
        if (saved.empty()) unsetenv("TMPDIR");
        else setenv("TMPDIR", saved.c_str(), 1);
    }
};

TEST_F(MovieTest, MoviesMadeHereAreIdentifiedAndImported) {
    const int frames = 1000;
    struct {
        MovieLayout layout;
        int samplerep;
    } cases[] = {
        {{"sowt", 2, 16, 0, "soun", false, true}, SONDRO_S16L_INT},
        {{"twos", 1, 16, 1, "soun", true, true}, SONDRO_S16B_INT},
        {{"twos", 2, 8, 0, "soun", false, false}, SONDRO_S16B_INT},
        {{"raw ", 1, 8, 1, "soun", true, false}, SONDRO_U8_INT},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.layout.format);
        const MovieLayout& m = c.layout;
        Bytes samples;
        std::vector<int16_t> expect;
        for (int i = 0; i < frames * m.channels; i++) {
            // Dividing and multiplying by 256 clears the low byte, so 8-bit movies lose nothing
            // and one expected list serves every case. At i = 10 the sine gives 3889, which
            // becomes 15 * 256 = 3840.
            int v = (int)(std::sin(i * 0.013) * 30000) / 256 * 256;
            expect.push_back((int16_t)v);
            // In 8 bits, "raw " is unsigned around 128 and "twos" is signed, so 3840 is stored as
            // 143 or 15. In 16 bits, "sowt" puts the low byte first, giving 0 then 15, and "twos"
            // gives 15 then 0.
            if (m.bits == 8) samples.push_back(std::strcmp(m.format, "raw ") ? (uint8_t)(v >> 8) : (uint8_t)((v >> 8) + 128));
            else if (!std::strcmp(m.format, "sowt")) samples.insert(samples.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
            else samples.insert(samples.end(), {(uint8_t)(v >> 8), (uint8_t)v});
        }
        std::string path = scratch("made.mov");
        putfile(path, makemovie(m, samples, frames));
        EXPECT_EQ(identifyfile(path), MOVIE);
        SINFO* info = importmovie(path);
        ASSERT_NE(info, nullptr) << SONDRO_geterror();
        // The 8-bit "twos" case is expected to come back as 16-bit big-endian, while 8-bit "raw "
        // stays unsigned 8-bit.
        EXPECT_EQ(info->tracks[0]->samplerep, c.samplerep);
        EXPECT_EQ(info->tracks[0]->samplerate, 22050);
        EXPECT_EQ(info->tracks[0]->numframes, frames);
        EXPECT_EQ(interleave(info->tracks[0]), expect);
        SONDRO_freesinfo(info);
    }
}

TEST_F(MovieTest, MoviesThatCannotBeImported) {
    struct {
        MovieLayout layout;
        const char* error;
    } cases[] = {
        {{"ima4", 1, 16, 0, "soun", false, true}, "Unrecognized audio format in Quicktime Movie"},
        {{"sowt", 1, 16, 0, "vide", false, true}, "Could not find audio info in Quicktime movie"},
        {{"sowt", 7, 16, 0, "soun", false, true}, "Could not parse sound header"},
        {{"sowt", 1, 16, 2, "soun", false, true}, "Could not parse sound header"},
    };
    for (auto& c : cases) {
        std::string path = scratch("bad.mov");
        // The widest layout needs 300 * 7 * 2 = 4200 bytes, well under the 14000 given, so a
        // refusal comes from the layout and not from a lack of samples.
        putfile(path, makemovie(c.layout, Bytes(2000 * 7, 0), 300));
        EXPECT_EQ(importmovie(path), nullptr);
        EXPECT_STREQ(SONDRO_geterror(), c.error);
    }
    // The movie is the one the name buffer names, not the stream's.
    std::string path = scratch("notamovie.mov");
    // This file exists but holds no movie. It is first read under the name of a file that does not
    // exist, then under its own name, and both must give the same error.
    putfile(path, Bytes(100, 1));
    SONDROI_setname(scratch("no such movie.mov").c_str());
    EXPECT_EQ(readfile(path, MOVIE), nullptr);
    EXPECT_STREQ(SONDRO_geterror(), "Could not load Quicktime movie data");
    EXPECT_EQ(importmovie(path), nullptr);
    EXPECT_STREQ(SONDRO_geterror(), "Could not load Quicktime movie data");
}

TEST_F(MovieTest, MoviesFromFfmpegImportWithTheirSamples) {
    if (!have("ffmpeg") || !have("sox")) GTEST_SKIP() << "ffmpeg or sox missing";
    // Each row holds the ffmpeg codec and a tag that keeps the movie names apart.
    const char* codecs[][2] = {{"pcm_u8", "u8"}, {"pcm_s16be", "s16b"}, {"pcm_s16le", "s16l"}};
    for (int channels = 1; channels <= 2; channels++) {
        // The source, in steps of 256 so the 8-bit movie holds it exactly.
        SINFO* src = tone(channels, 4410, 44100, SONDRO_S16L_INT, true);
        std::string wav = scratch("src" + std::to_string(channels) + ".wav");
        ASSERT_GT(writefile(wav, WAVE, src), 0);
        for (auto& c : codecs) {
            SCOPED_TRACE(std::string(c[0]) + " " + std::to_string(channels));
            std::string mov = scratch(std::string("ff_") + c[1] + std::to_string(channels) + ".mov");
            ASSERT_TRUE(run("ffmpeg -y -v error -i '" + wav + "' -c:a " + c[0] + " -f mov '" + mov + "'"));
            // Two imports in a row, each with its own converted file.
            for (int pass = 0; pass < 2; pass++) {
                SINFO* info = importmovie(mov);
                ASSERT_NE(info, nullptr) << SONDRO_geterror();
                EXPECT_EQ(info->tracks[0]->samplerate, 44100);
                EXPECT_EQ(info->tracks[0]->numchannels, channels);
                // All three codecs are compared with the same source, which is why it is freed
                // only after the codec loop.
                EXPECT_EQ(interleave(info->tracks[0]), interleave(src->tracks[0]));
                SONDRO_freesinfo(info);
            }
        }
        SONDRO_freesinfo(src);
    }
}

} // namespace

}  // namespace mpegmovie_test
