// The raw, VAG, CD-XA and N64/AIFF hybrid modules, the rows' SABOUTs and
// identification across the format table.
#include <cstring>

#include "soundlib/io/io.h"
#include "soundlib/tests/fileformat.h"

namespace rawfile_test {

namespace {

using namespace soundtest;

// Exercises the formats with little or no header, or with another file inside, and checks what
// each row of the format table says about itself. The constants are format numbers for the library
// calls and also index SONDROI_formats directly, so they must follow the table's order. Tests
// either build a file by hand and read it, or write a tone and read it back; lossy codecs are
// judged by signal-to-noise ratio and the others by equal samples. The last test writes a file for
// five of the rows and checks that identification picks the right one.
constexpr int AIFF = 0, WAVE = 1, CDXA = 3, VAG = 4, RAW = 5, HYBRID = 6, MOVIE = 30, MPEG = 34;

class RawFileTest : public SoundTest {};

// Most significant byte first, for the VAG header and the hybrid's chunk lengths. n is at most 4,
// since a shift by 32 bits is undefined.
Bytes be(uint32_t v, int n) {
    Bytes b;
    for (int i = n - 1; i >= 0; i--) b.push_back((uint8_t)(v >> (8 * i)));
    return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

TEST_F(RawFileTest, TheRowsSayWhatTheyAre) {
    // What one row must report. imports and exports are compared over their own length only, so
    // the closing 255 is written out in each list that has one.
    struct Row {
        int format;
        const char *shortname, *longname;
        int maxtracks, maxchannels;
        uint32_t caps;
        Bytes imports, exports;
        bool importonly;
    } rows[] = {
        {AIFF, "aiff", "Apple AIFF/AIFC", 1, 2, 0x00422003, {1, 2, 13, 255}, {1, 2, 13, 255}, false},
        {WAVE, "wave", "Microsoft Wave", 1, 2, 0x3, {0, 11, 255}, {0, 11, 255}, false},
        {CDXA, "cdxa", "CD-ROM XA", 1, 2, 0x3, {12, 255}, {12, 255}, false},
        {VAG, "vag", "Sony VAG", 1, 1, 0x00400003, {5, 255}, {5, 255}, false},
        {RAW, "raw", "RAW (no header)", 1, 2, 0x3, {2, 9, 11, 1, 7, 0, 8, 255}, {2, 9, 11, 1, 7, 0, 8, 10, 12, 5, 13, 4, 255}, false},
        {HYBRID, "n64hybrid", "QVN N64/AIFF hybrid", 1, 2, 0x00422001, {1, 6, 255}, {255}, true},
        {MOVIE, "quicktime", "Quicktime Movie", 0, 2, 0x1, {1, 2, 0, 255}, {0}, true},
        {MPEG, "mpeg", "MPEG", 1, 2, 0x3, {14, 15, 16, 255}, {14, 15, 16, 255}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.shortname);
        SABOUT* a = SONDRO_about(r.format);
        ASSERT_NE(a, nullptr);
        // The size of the structure is pinned, so a field added or widened fails here.
        EXPECT_EQ(sizeof *a, 144u);
        EXPECT_STREQ(a->shortname, r.shortname);
        EXPECT_STREQ(a->longname, r.longname);
        EXPECT_EQ(a->maxelements, 1);
        EXPECT_EQ(a->maxtracks, r.maxtracks);
        EXPECT_EQ(a->maxchannels, r.maxchannels);
        EXPECT_EQ(a->caps, r.caps);
        EXPECT_EQ(a->caps2, 0u);
        EXPECT_EQ(Bytes(a->importsamplereps, a->importsamplereps + r.imports.size()), r.imports);
        EXPECT_EQ(Bytes(a->exportsamplereps, a->exportsamplereps + r.exports.size()), r.exports);
        // This row's export list is zero over its full 16 bytes, without the 255 that ends the
        // other lists, so the one byte compared above is not enough.
        if (r.format == MOVIE) {
            EXPECT_EQ(Bytes(a->exportsamplereps, a->exportsamplereps + 16), Bytes(16, 0));
        }
        // A leading 255 means the list is empty.
        for (const uint8_t* list : {a->bankversionsread, a->headerversionsread, a->bankversionswritten,
                                    a->headerversionswritten})
            EXPECT_EQ(list[0], 255);
        // The SABOUT belongs to the caller and is released with MEM_mfree.
        MEM_mfree(a);
        const SFORMAT& f = SONDROI_formats[r.format];
        EXPECT_TRUE(f.identify && f.open && f.info && f.read && f.close);
        // A row that only imports leaves all three writing functions null.
        EXPECT_EQ(!f.create && !f.write && !f.wclose, r.importonly);
    }
}

TEST_F(RawFileTest, RawReadsTheLayoutTheCallerStates) {
    Bytes file(1000);
    // 7 is odd, so the bytes run through all 256 values before repeating, and a sample taken from
    // the wrong offset shows up.
    for (size_t i = 0; i < file.size(); i++) file[i] = (uint8_t)(i * 7);
    // frames is 1000 bytes divided by channels and sample size: 1000 / (2 * 2) = 250. Zero marks a
    // layout that must be refused, either for its representation or for having no channels.
    struct {
        int channels, samplerep, frames;
    } cases[] = {{2, SONDRO_S16L_INT, 250}, {1, SONDRO_U8_INT, 1000}, {2, SONDRO_S16B_BLK, 250},
                 {1, SONDRO_S8_INT, 1000},  {2, SONDRO_VAG_BLK, 0},  {0, SONDRO_S8_INT, 0}};
    for (auto& c : cases) {
        FSTREAM* s = openbytes(file);
        EXPECT_EQ(SONDRO_identify(s), -1);
        SINSTANCE* in = nullptr;
        SINFO* info = nullptr;
        ASSERT_EQ(SONDRO_open(s, &in, RAW), 1);
        // A raw file states nothing about itself, so the info only supplies a track to fill in.
        // Channels and samplerep have to be set before SONDRO_read, which works out the frame
        // count from them.
        ASSERT_EQ(SONDRO_info(in, &info, 0), 1);
        info->tracks[0]->numchannels = (uint8_t)c.channels;
        info->tracks[0]->samplerep = (uint8_t)c.samplerep;
        int r = SONDRO_read(in, info, 3); // any element
        if (c.frames) {
            ASSERT_EQ(r, 1) << SONDRO_geterror();
            EXPECT_EQ(info->tracks[0]->numframes, c.frames);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(SONDRO_geterror(), c.channels ? "Raw importer doesn't support this sample representation."
                                                       : "Unsupported channel count in raw importer.");
        }
        if (c.samplerep == SONDRO_S16B_BLK) { // channel 1's block follows channel 0's
            // 250 frames of 2 bytes fill bytes 0 to 499 with channel 0, so channel 1 starts at 500
            // with the high byte first.
            EXPECT_EQ(info->tracks[0]->samples[1][0], (int16_t)(file[500] << 8 | file[501]));
        }
        SONDRO_freesinfo(info);
        SONDRO_close(in);
        FSTREAM_close(s);
    }
    // The RAW row takes any samplerep its exporters know; no header.
    SINFO* info = tone(1, 100, 22050, SONDRO_VAG_BLK, false);
    std::string path = scratch("x.raw");
    EXPECT_GT(writefile(path, RAW, info), 0) << SONDRO_geterror();
    // 100 frames at 28 per block need 4 blocks; a leading block and an end block come on top, each
    // of 16 bytes.
    EXPECT_EQ(getfile(path).size(), (size_t)(4 + 2) * 16);
    info->tracks[0]->samplerep = SONDRO_S16B_INT;
    EXPECT_GT(writefile(path, RAW, info), 0);
    EXPECT_EQ(getfile(path).size(), 200u);
    SONDRO_freesinfo(info);
}

// A VAG file: the header, then blocks of a tone.
Bytes vagfile(uint32_t datasize, int blocks, uint32_t rate = 22050) {
    // The header is 48 bytes long. datasize goes in as given, whatever the number of blocks, so a
    // test can make the two disagree.
    Bytes f = cat({text("VAGp"), be(2, 4), be(0, 4), be(datasize, 4), be(rate, 4), Bytes(28, 0)});
    // Each block is 16 bytes: one for filter and shift, one for flags, and 14 bytes of two 4-bit
    // samples each, which makes 28 frames.
    for (int b = 0; b < blocks; b++) {
        Bytes block(16, 0x37);
        block[0] = 0x14; // filter 1, shift 4
        block[1] = 0;
        f = cat({f, block});
    }
    return f;
}

TEST_F(RawFileTest, VagInfoDecodesTheBlocksTheFileHolds) {
    // The frame count follows the smaller of the stated size and what the file holds. A stated 160
    // bytes is 10 blocks or 280 frames, but with 4 blocks present only 112; a stated 32 bytes
    // gives 2 blocks or 56 frames although 10 are there.
    struct {
        uint32_t datasize;
        int blocks, frames;
    } cases[] = {{160, 10, 280}, {0x7FFFFFF0, 10, 280}, {160, 4, 112}, {32, 10, 56}};
    for (auto& c : cases) {
        std::string path = scratch("t.vag");
        putfile(path, vagfile(c.datasize, c.blocks));
        EXPECT_EQ(identifyfile(path), VAG);
        SINFO* info = readfile(path, VAG);
        ASSERT_NE(info, nullptr) << SONDRO_geterror();
        EXPECT_EQ(info->tracks[0]->numframes, c.frames) << c.datasize;
        EXPECT_EQ(info->tracks[0]->samplerate, 22050);
        EXPECT_EQ(info->tracks[0]->samplerep, SONDRO_VAG_BLK);
        SONDRO_freesinfo(info);
    }
    std::string path = scratch("short.vag");
    // 20 bytes cannot hold the 48-byte header. Opening still succeeds, and the short read is
    // reported by SONDRO_info.
    putfile(path, Bytes(20, 'V'));
    FSTREAM* s = FSTREAM_openread(path.c_str());
    SINSTANCE* in = nullptr;
    SINFO* info = nullptr;
    ASSERT_EQ(SONDRO_open(s, &in, VAG), 1);
    EXPECT_EQ(SONDRO_info(in, &info, 0), 0);
    EXPECT_STREQ(SONDRO_geterror(), "Problem reading VAG header from disk.");
    EXPECT_EQ(SONDRO_info(in, &info, 1), 0);
    EXPECT_STREQ(SONDRO_geterror(), "An attempt to read from an element other than 0 was made.");
    SONDRO_close(in);
    FSTREAM_close(s);
}

TEST_F(RawFileTest, VagWriteSizesLoopsAndRoundTrip) {
    SINFO* info = tone(1, 100, 22050, SONDRO_VAG_BLK, false);
    std::string path = scratch("w.vag");
    ASSERT_GT(writefile(path, VAG, info), 0) << SONDRO_geterror();
    Bytes b = getfile(path);
    // Six blocks of 16 bytes: the leading one, four for the 100 frames, and the end block. The
    // 48-byte header is not counted.
    EXPECT_EQ(FSTREAM_getbigendian(b.data() + 12, 4), 96u);
    EXPECT_EQ(b.size(), 48u + 96);
    EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 8), be(2, 4));
    EXPECT_EQ(Bytes(b.begin() + 20, b.begin() + 32),
              (Bytes{0xC6, 0x76, 0xFF, 0xFF, 0x58, 0xA2, 0x00, 0x34, 0x99, 0xDE, 0x00, 0x11}));
    // The name field is 16 bytes filled up with zeros, so the length is given explicitly;
    // otherwise the string would end at the first zero.
    EXPECT_EQ(std::string(b.begin() + 32, b.begin() + 48), std::string("PSX.AIFF\0\0\0\0\0\0\0\0", 16));
    SINFO* back = readfile(path, VAG);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->tracks[0]->numframes, 112); // the leading block and the silent end block trimmed
    double err = 0, sig = 0;
    // Only the 100 frames that were written are compared; the other 12 of the 112 just fill the
    // last block.
    for (int i = 0; i < 100; i++) {
        double d = back->tracks[0]->samples[0][i] - info->tracks[0]->samples[0][i];
        err += d * d;
        sig += (double)info->tracks[0]->samples[0][i] * info->tracks[0]->samples[0][i];
    }
    EXPECT_GT(10 * std::log10(sig / err), 20.0);
    SONDRO_freesinfo(back);

    info->tracks[0]->loopstart = 30;
    info->tracks[0]->loopend = 89;
    ASSERT_GT(writefile(path, VAG, info), 0) << SONDRO_geterror();
    b = getfile(path);
    EXPECT_EQ(FSTREAM_getbigendian(b.data() + 12, 4), 96u);
    EXPECT_EQ(info->tracks[0]->numframes, 100); // the caller's track is untouched
    back = readfile(path, VAG);
    ASSERT_NE(back, nullptr);
    // The loop comes back on block boundaries: it starts at 2 * 28 = 56 and ends at 5 * 28 - 1 =
    // 139. The file still has six blocks, but now five of them are decoded, as there is no silent
    // end block to trim.
    EXPECT_EQ(back->tracks[0]->numframes, 140);
    EXPECT_EQ(back->tracks[0]->loopstart, 56);
    EXPECT_EQ(back->tracks[0]->loopend, 139);
    SONDRO_freesinfo(back);

    SINFO* stereo = tone(2, 100, 22050, SONDRO_VAG_BLK, false);
    EXPECT_EQ(writefile(path, VAG, stereo), 0);
    EXPECT_STREQ(SONDRO_geterror(), "VAG files can only be mono.");
    SONDRO_freesinfo(stereo);
    SONDRO_freesinfo(info);
}

TEST_F(RawFileTest, FfmpegDecodesOurVagAsWeDo) {
    if (!have("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    SINFO* info = tone(1, 2800, 22050, SONDRO_VAG_BLK, false);
    std::string path = scratch("ff.vag"), pcm = scratch("ff.pcm");
    ASSERT_GT(writefile(path, VAG, info), 0);
    ASSERT_TRUE(run("ffmpeg -y -v error -f vag -i '" + path + "' -f s16le -acodec pcm_s16le '" + pcm + "'"));
    Bytes theirs = getfile(pcm);
    SINFO* ours = readfile(path, VAG);
    ASSERT_NE(ours, nullptr);
    // 2800 frames are exactly 100 blocks, and the other decoder's output has 28 more in front from
    // the leading block. The loop below skips those with its offset of 28.
    ASSERT_GE(theirs.size() / 2, 28u + 2800);
    // Their decoder rounds its prediction toward zero, ours down: close, not equal.
    int worst = 0;
    double err = 0;
    for (int i = 0; i < 2800; i++) { // theirs keeps the leading silent block
        // Low byte first, then the high byte; the cast to int16_t restores the sign.
        int v = (int16_t)(theirs[2 * (i + 28)] | theirs[2 * (i + 28) + 1] << 8);
        int d = std::abs(v - ours->tracks[0]->samples[0][i]);
        worst = std::max(worst, d);
        err += (double)d * d;
    }
    // The first bound catches a single bad sample, the second a smaller error spread over the
    // whole tone.
    EXPECT_LE(worst, 16);
    EXPECT_LT(std::sqrt(err / 2800), 3.0);
    SONDRO_freesinfo(ours);
    SONDRO_freesinfo(info);
}

TEST_F(RawFileTest, CdxaLayoutRatesAndRoundTrip) {
    // Two sectors of 2336 bytes, zero except for the first four bytes.
    Bytes file(4672, 0);
    const uint8_t sub[4] = {1, 1, 100, 1};
    std::memcpy(file.data(), sub, 4);
    FSTREAM* s = openbytes(file);
    EXPECT_EQ(SONDRO_identify(s), CDXA);
    SINSTANCE* in = nullptr;
    SINFO* info = nullptr;
    ASSERT_EQ(SONDRO_open(s, &in, CDXA), 1);
    ASSERT_EQ(SONDRO_info(in, &info, 0), 1);
    EXPECT_EQ(info->tracks[0]->numchannels, 2);
    EXPECT_EQ(info->tracks[0]->samplerate, 37800);
    // A sector holds 18 groups of 8 units with 28 samples, 4032 in all. Stereo halves that to 2016
    // frames, so two sectors give 4032.
    EXPECT_EQ(info->tracks[0]->numframes, 4032);
    EXPECT_EQ(SONDRO_read(in, info, 0), 1);
    SONDRO_freesinfo(info);
    SONDRO_close(in);
    FSTREAM_close(s);
    // One changed byte of the opening four is enough for the file to be claimed by no row.
    file[3] = 2;
    s = openbytes(file);
    EXPECT_EQ(SONDRO_identify(s), -1);
    FSTREAM_close(s);

    SINFO* track = tone(1, 5000, 18900, SONDRO_CDXA, false);
    std::string path = scratch("x.xa");
    ASSERT_GT(writefile(path, CDXA, track), 0) << SONDRO_geterror();
    // 5000 mono frames do not fit one sector of 4032, so a second is written in full. Reading back
    // therefore gives 8064 frames, and only the first 5000 are compared.
    EXPECT_EQ(getfile(path).size(), 2u * 2336);
    EXPECT_EQ(identifyfile(path), CDXA);
    SINFO* back = readfile(path, CDXA);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->tracks[0]->samplerate, 18900);
    EXPECT_EQ(back->tracks[0]->numframes, 8064);
    double err = 0, sig = 0;
    for (int i = 0; i < 5000; i++) {
        double d = back->tracks[0]->samples[0][i] - track->tracks[0]->samples[0][i];
        err += d * d;
        sig += (double)track->tracks[0]->samples[0][i] * track->tracks[0]->samples[0][i];
    }
    EXPECT_GT(10 * std::log10(sig / err), 20.0);
    SONDRO_freesinfo(back);
    track->tracks[0]->samplerate = 44100;
    EXPECT_EQ(writefile(path, CDXA, track), 0);
    EXPECT_STREQ(SONDRO_geterror(), "CD XA files must be sampled at 18900 or 37800 Hz.");
    SONDRO_freesinfo(track);
}

// Puts two other chunks in front of NATb: 16 bytes of N64b and 308 of OTHR, so NATb starts at 324.
// A reader has to step over both by their lengths to find it. form is a complete AIFF file, with
// its own FORM header.
Bytes hybrid(const Bytes& form, bool withnatb) {
    Bytes f = cat({text("N64b"), be(8, 4), be(0, 4), be(7, 4), text("OTHR"), be(300, 4), Bytes(300, 9)});
    if (withnatb) f = cat({f, text("NATb"), be((uint32_t)form.size(), 4), form});
    return f;
}

TEST_F(RawFileTest, HybridReadsTheAiffInItsNatbChunk) {
    SINFO* info = tone(2, 300, 16000, SONDRO_S16B_INT, false);
    std::string aiff = scratch("in.aiff"), path = scratch("h.n64");
    ASSERT_GT(writefile(aiff, AIFF, info), 0);
    putfile(path, hybrid(getfile(aiff), true));
    EXPECT_EQ(identifyfile(path), HYBRID);
    SINFO* back = readfile(path, HYBRID);
    ASSERT_NE(back, nullptr) << SONDRO_geterror();
    EXPECT_EQ(back->tracks[0]->samplerate, 16000);
    EXPECT_EQ(interleave(back->tracks[0]), interleave(info->tracks[0]));
    SONDRO_freesinfo(back);

    putfile(path, hybrid({}, false));
    FSTREAM* s = FSTREAM_openread(path.c_str());
    SINSTANCE* in = nullptr;
    // Starts out as a non-null value, so the check below proves that SONDRO_info itself stores
    // null. A hybrid without a NATb chunk is no error: the call returns 1 and gives no info.
    SINFO* none = (SINFO*)1;
    ASSERT_EQ(SONDRO_open(s, &in, HYBRID), 1);
    EXPECT_EQ(SONDRO_info(in, &none, 0), 1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(SONDRO_info(in, &none, 1), 0);
    SONDRO_close(in);
    FSTREAM_close(s);
    // The row only imports, so creating a file is refused.
    EXPECT_EQ(SONDRO_create(nullptr, &in, HYBRID), 0);
    SONDRO_freesinfo(info);
}

// Each file is taken for its own row; an MPEG stream inside a file of
// another row does not win over it, and raw is never chosen.
TEST_F(RawFileTest, IdentifyChoosesEachFilesOwnRow) {
    const int rows[][2] = {{AIFF, SONDRO_S16B_INT}, {WAVE, SONDRO_S16L_INT}, {CDXA, SONDRO_CDXA},
                           {VAG, SONDRO_VAG_BLK},   {MPEG, SONDRO_LAYER2}};
    for (auto& r : rows) {
        // CD-XA takes only 18900 or 37800 Hz, so it cannot share the rate of the others.
        SINFO* info = tone(1, 20000, r[0] == CDXA ? 37800 : 44100, r[1], false);
        std::string path = scratch("id" + std::to_string(r[0]));
        ASSERT_GT(writefile(path, r[0], info), 0) << r[0] << SONDRO_geterror();
        EXPECT_EQ(identifyfile(path), r[0]);
        SONDRO_freesinfo(info);
    }
    // MPEG frames as the sample data of a VAG file, and as a raw file.
    Bytes mpeg = getfile(scratch("id" + std::to_string(MPEG)));
    std::string path = scratch("mixed");
    // Zero blocks leave just the 48-byte VAG header in front of the MPEG frames, and the header
    // decides.
    putfile(path, cat({vagfile(0, 0), mpeg}));
    EXPECT_EQ(identifyfile(path), VAG);
    // 100 bytes that match no header come first here, and the MPEG frames behind them are still
    // found.
    putfile(path, cat({Bytes(100, 0x55), mpeg}));
    EXPECT_EQ(identifyfile(path), MPEG);
}

} // namespace

}  // namespace rawfile_test
