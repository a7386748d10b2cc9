// The WAVE and AIFF/AIFC modules: files we write read by libsndfile, files
// libsndfile and sox write read by us, and the layouts and messages of the
// format table.
#include <cstring>

#include "soundlib/aiff/aiff.h"
#include "soundlib/tests/fileformat.h"

#ifdef HOCKEY_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace pcmfile_test {

namespace {

using namespace soundtest;

// Writes tracks through the WAVE and AIFF rows and checks the results three ways: against
// libsndfile's reading, by reading them back, and byte by byte at fixed offsets. The two constants
// are the format numbers handed to writefile, readfile and SONDRO_open, and expected back from
// identifyfile. For input that no writer would produce, small builders join byte strings into
// chunks and whole files, so one field at a time can be made odd, short or unsupported. The
// comparisons with libsndfile are built only when HOCKEY_HAVE_SNDFILE is defined, and the sox
// files are added only if the program is found.
constexpr int AIFF = 0, WAVE = 1;

class PcmFileTest : public SoundTest {};

#ifdef HOCKEY_HAVE_SNDFILE
// libsndfile's reading of a file: interleaved 16-bit samples.
std::vector<int16_t> sfread(const std::string& path, SF_INFO* sf, SF_INSTRUMENT* inst = nullptr, int* hasinst = nullptr) {
    *sf = {};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, sf);
    std::vector<int16_t> out;
    // An empty result stands for a file libsndfile could not open, so a caller that compares two
    // readings has to rule out emptiness first.
    if (!f) return out;
    // sf_read_short counts single samples, not frames, so the buffer is frames times channels
    // long.
    out.resize((size_t)(sf->frames * sf->channels));
    sf_read_short(f, out.data(), (sf_count_t)out.size());
    // hasinst is written whenever inst is given, so the two pointers must be passed together or
    // both left out.
    if (inst) *hasinst = sf_command(f, SFC_GET_INSTRUMENT, inst, sizeof *inst) == SF_TRUE;
    sf_close(f);
    return out;
}

// One layout to write: samplerep is our name for it, sfformat the container and encoding
// libsndfile must report for the same file.
struct PcmCase {
    int format, channels, samplerep, sfformat;
};

TEST_F(PcmFileTest, LibsndfileReadsWhatWeWriteAndWeReadItBack) {
    // 8-bit samples are unsigned in WAVE and signed in AIFF, and 16-bit ones are little-endian in
    // WAVE and big-endian in AIFF, so each row gets its own pair of sample representations.
    const PcmCase cases[] = {
        {WAVE, 1, SONDRO_U8_INT, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {WAVE, 2, SONDRO_U8_INT, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {WAVE, 1, SONDRO_S16L_INT, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {WAVE, 2, SONDRO_S16L_INT, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {AIFF, 1, SONDRO_S8_INT, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
        {AIFF, 2, SONDRO_S8_INT, SF_FORMAT_AIFF | SF_FORMAT_PCM_S8},
        {AIFF, 1, SONDRO_S16B_INT, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {AIFF, 2, SONDRO_S16B_INT, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    };
    for (const PcmCase& c : cases) {
        // Packs the case into one number for the failure message: WAVE in stereo shows as 120 plus
        // the samplerep.
        SCOPED_TRACE(c.format * 100 + c.channels * 10 + c.samplerep);
        const bool eight = c.samplerep == SONDRO_U8_INT || c.samplerep == SONDRO_S8_INT;
        SINFO* info = tone(c.channels, 1001, 22050, c.samplerep, eight); // odd: the 8-bit mono data needs a pad byte
        std::string path = scratch("pcm.out");
        ASSERT_GT(writefile(path, c.format, info), 0) << SONDRO_geterror();
        // 1001 mono 8-bit frames make 1001 bytes of data, so the total is even only if the writer
        // adds the pad byte.
        EXPECT_EQ(getfile(path).size() % 2, 0u);
        SF_INFO sf;
        std::vector<int16_t> theirs = sfread(path, &sf);
        EXPECT_EQ(sf.format, c.sfformat);
        EXPECT_EQ(sf.channels, c.channels);
        EXPECT_EQ(sf.samplerate, 22050);
        // sf_read_short widens 8-bit samples to 16 bits, so both sides are compared at the same
        // scale and must match exactly.
        EXPECT_EQ(theirs, interleave(info->tracks[0]));
        EXPECT_EQ(identifyfile(path), c.format);
        SINFO* back = readfile(path, c.format);
        ASSERT_NE(back, nullptr) << SONDRO_geterror();
        EXPECT_EQ(back->tracks[0]->samplerep, c.samplerep);
        EXPECT_EQ(interleave(back->tracks[0]), interleave(info->tracks[0]));
        SONDRO_freesinfo(back);
        SONDRO_freesinfo(info);
    }
}

TEST_F(PcmFileTest, LibsndfileSeesTheAiffLoopWhereWePutIt) {
    SINFO* info = tone(1, 400, 44100, SONDRO_S16B_INT, false);
    info->tracks[0]->loopstart = 100;
    info->tracks[0]->loopend = 199;
    std::string path = scratch("loop.aiff");
    ASSERT_GT(writefile(path, AIFF, info), 0);
    SF_INFO sf;
    SF_INSTRUMENT inst{};
    int has = 0;
    EXPECT_EQ(sfread(path, &sf, &inst, &has), interleave(info->tracks[0]));
    ASSERT_TRUE(has);
    ASSERT_GE(inst.loop_count, 1);
    EXPECT_EQ(inst.loops[0].mode, SF_LOOP_FORWARD);
    EXPECT_EQ(inst.loops[0].start, 100u);
    // Our loopend names the last frame of the loop, libsndfile's end the frame after it: 199 comes
    // out as 200, and the start stays at 100.
    EXPECT_EQ(inst.loops[0].end, 200u);
    SONDRO_freesinfo(info);
}

// Files written by libsndfile and sox, read by us with the samples
// libsndfile reads from them.
TEST_F(PcmFileTest, WeReadWhatLibsndfileAndSoxWrite) {
    // Each path is paired with the row that must claim it. The counter n runs on through both
    // writers, so no scratch file overwrites another.
    std::vector<std::pair<std::string, int>> files;
    const int sfformats[][2] = {{SF_FORMAT_WAV | SF_FORMAT_PCM_U8, WAVE}, {SF_FORMAT_WAV | SF_FORMAT_PCM_16, WAVE},
                                {SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, AIFF}, {SF_FORMAT_AIFF | SF_FORMAT_PCM_16, AIFF}};
    int n = 0;
    for (auto& f : sfformats)
        for (int ch = 1; ch <= 2; ch++) {
            std::string path = scratch("sf" + std::to_string(n++));
            SF_INFO sf{};
            sf.samplerate = 32000;
            sf.channels = ch;
            sf.format = f[0];
            SNDFILE* out = sf_open(path.c_str(), SFM_WRITE, &sf);
            ASSERT_NE(out, nullptr);
            std::vector<int16_t> v(777 * ch);
            // The values are interleaved, so in stereo neighbouring points of the sine go to
            // different channels, and swapped channels would show up. The peak of 20000 stays
            // inside 16 bits.
            for (size_t i = 0; i < v.size(); i++) v[i] = (int16_t)(std::sin(i * 0.01) * 20000);
            sf_write_short(out, v.data(), (sf_count_t)v.size());
            // The file has to be closed before it is read below, since closing is what completes
            // the header and flushes the data.
            sf_close(out);
            files.push_back({path, f[1]});
        }
    // Without sox the eight files from libsndfile, four formats in mono and stereo, are still
    // checked.
    if (have("sox")) {
        const char* soxes[][2] = {{"-b 16 -c 2", "aiff"}, {"-b 8 -c 1", "aiff"}, {"-b 16 -c 1 -e signed", "aifc"},
                                  {"-b 16 -c 2", "wav"}, {"-b 8 -c 2", "wav"}};
        for (auto& s : soxes) {
            std::string path = scratch("sox" + std::to_string(n++) + "." + s[1]);
            ASSERT_TRUE(run(std::string("sox -n -r 11025 ") + s[0] + " '" + path + "' synth 0.1 sine 300 vol 0.5"));
            // Both the aiff and the aifc extension belong to the AIFF row; only wav goes to the
            // other.
            files.push_back({path, std::string(s[1]) == "wav" ? WAVE : AIFF});
        }
    }
    for (auto& [path, format] : files) {
        SCOPED_TRACE(path);
        SF_INFO sf;
        std::vector<int16_t> theirs = sfread(path, &sf);
        // If libsndfile failed to read the file there would be nothing to compare with, so the
        // test stops here.
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(identifyfile(path), format);
        SINFO* ours = readfile(path, format);
        ASSERT_NE(ours, nullptr) << SONDRO_geterror();
        EXPECT_EQ(ours->tracks[0]->samplerate, sf.samplerate);
        EXPECT_EQ(ours->tracks[0]->numchannels, sf.channels);
        EXPECT_EQ(interleave(ours->tracks[0]), theirs);
        SONDRO_freesinfo(ours);
    }
}
#endif

// The low n bytes of v, least significant first, as RIFF stores numbers: le(8000, 4) gives 40 1F
// 00 00 in hex. n may be at most 4, because a shift by 32 bits is undefined.
Bytes le(uint32_t v, int n) {
    Bytes b;
    for (int i = 0; i < n; i++) b.push_back((uint8_t)(v >> (8 * i)));
    return b;
}
// The same with the most significant byte first, as AIFF stores numbers: be(18, 4) gives 0, 0, 0,
// 18. The limit of 4 bytes holds here too.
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
// Stops before the terminating zero, so a chunk id takes exactly four bytes.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Builds a PCM WAVE file at 8000 Hz with datalength zero bytes as samples. wave(2, 16, 4000)
// states 32000 bytes per second and 4 bytes per frame. The headers take 44 bytes when extra is
// empty; extra lands between the format and data chunks. The RIFF length is left at 0, and the
// tests expect the importer to read such files regardless.
Bytes wave(int channels, int bits, uint32_t datalength, const Bytes& extra = {}) {
    Bytes fmt = cat({le(1, 2), le(channels, 2), le(8000, 4), le(8000 * channels * bits / 8, 4),
                     le(channels * bits / 8, 2), le(bits, 2)});
    return cat({text("RIFF"), le(0, 4), text("WAVEfmt "), le(16, 4), fmt, extra, text("data"), le(datalength, 4),
                Bytes(datalength, 0)});
}

TEST_F(PcmFileTest, WaveInfoFollowsTheFormatBodyAndTheFirstDataBytes) {
    // This file is just the 44 bytes of headers. The last case below cuts off its final 8, the
    // data chunk's id and length, so that no data chunk remains.
    const Bytes nodata = wave(1, 8, 0);
    // A null error means the file is accepted. 4000 bytes give 1000 frames at 4 bytes each and
    // 4000 frames at 1 byte. In the LIST case the chunk's body itself reads as "data" with length
    // 2, which gives 2 frames and not the 10 of the real chunk after it.
    struct {
        Bytes file;
        int frames;
        int samplerep;
        const char* error;
    } cases[] = {
        {wave(2, 16, 4000), 1000, SONDRO_S16L_INT, nullptr},
        {wave(1, 8, 4000), 4000, SONDRO_U8_INT, nullptr},
        // "data" inside an earlier chunk is taken as the data chunk header.
        {wave(1, 8, 10, cat({text("LIST"), le(8, 4), text("data"), le(2, 4)})), 2, SONDRO_U8_INT, nullptr},
        // A first chunk other than "fmt " is read as the format body.
        {cat({text("RIFF"), le(0, 4), text("WAVE"), text("LIST"), le(16, 4), Bytes(16, 7), text("data"), le(0, 4)}),
         0, 0, "Unrecognized wave format tag."},
        {wave(1, 12, 8), 0, 0, "Unsupported bits per sample in Wave importer."},
        {wave(0, 16, 8), 0, 0, "Unsupported channel count in Wave importer."},
        {Bytes(nodata.begin(), nodata.end() - 8), 0, 0, "Couldn't find data chunk."},
    };
    for (auto& c : cases) {
        FSTREAM* s = openbytes(c.file);
        SINSTANCE* in = nullptr;
        // Opening succeeds even for the malformed files; their faults are reported only when
        // SONDRO_info reads the headers.
        ASSERT_EQ(SONDRO_open(s, &in, WAVE), 1);
        SINFO* info = nullptr;
        int r = SONDRO_info(in, &info, 0);
        if (c.error) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(info, nullptr);
            EXPECT_STREQ(SONDRO_geterror(), c.error);
        } else {
            ASSERT_EQ(r, 1);
            EXPECT_EQ(info->tracks[0]->numframes, c.frames);
            EXPECT_EQ(info->tracks[0]->samplerep, c.samplerep);
        }
        SONDRO_freesinfo(info);
        // Element 1 is refused with its own message for good and malformed files alike, so the
        // element number is judged ahead of the file's contents.
        EXPECT_EQ(SONDRO_info(in, &info, 1), 0);
        EXPECT_STREQ(SONDRO_geterror(), "An attempt to get info from an element other than 0 was made.");
        // The instance works on the stream, so it is closed first; the stream stays the caller's
        // to close.
        SONDRO_close(in);
        FSTREAM_close(s);
    }
}

TEST_F(PcmFileTest, AWaveCutShortGivesTheFramesItHolds) {
    // The header goes on claiming 4000 bytes, or 1000 frames. After the cut 2999 bytes remain, and
    // at 4 bytes per frame only 749 whole frames fit; the last 3 bytes are dropped.
    Bytes file = wave(2, 16, 4000);
    file.resize(file.size() - 1001); // 2999 bytes of samples left
    std::string path = scratch("cut.wav");
    putfile(path, file);
    SINFO* info = readfile(path, WAVE);
    ASSERT_NE(info, nullptr) << SONDRO_geterror();
    EXPECT_EQ(info->tracks[0]->numframes, 749);
    SONDRO_freesinfo(info);
}

TEST_F(PcmFileTest, WaveWriteRefusesOtherElementsAndIsPaddedWhenOdd) {
    SINFO* info = tone(1, 3, 8000, SONDRO_U8_INT, true);
    std::string path = scratch("odd.wav");
    ASSERT_GT(writefile(path, WAVE, info), 0);
    Bytes b = getfile(path);
    // 44 bytes of headers, 3 samples and 1 pad byte.
    ASSERT_EQ(b.size(), 48u);
    EXPECT_EQ(FSTREAM_getlittleendian(b.data() + 4, 4), 40u);  // the pad byte counts in the RIFF length
    EXPECT_EQ(FSTREAM_getlittleendian(b.data() + 40, 4), 3u);  // not in the data length
    FSTREAM* s = FSTREAM_openwrite(scratch("e1.wav").c_str());
    SINSTANCE* in = nullptr;
    ASSERT_EQ(SONDRO_create(s, &in, WAVE), 1);
    EXPECT_EQ(SONDRO_write(in, info, 1), 0);
    EXPECT_STREQ(SONDRO_geterror(), "WAVE files can only contain element 0.");
    // A block-coded representation that the WAVE row cannot store, set on the same track so that
    // only this field causes the refusal.
    info->tracks[0]->samplerep = SONDRO_VAG_BLK;
    EXPECT_EQ(SONDRO_write(in, info, 0), 0);
    EXPECT_STREQ(SONDRO_geterror(), "This exporter does not support the sample representation specified.");
    // The two refused writes leave the instance usable, and closing it still succeeds. A null
    // instance is reported as an unsupported format.
    EXPECT_EQ(SONDRO_wclose(in), 1);
    EXPECT_EQ(SONDRO_wclose(nullptr), 0);
    EXPECT_STREQ(SONDRO_geterror(), "The file format passed to SONDRO_wclose is not supported.");
    FSTREAM_close(s);
    SONDRO_freesinfo(info);
}

// The chunk of the written AIFF file with the id, or an empty one.
Bytes chunk(const Bytes& file, const char* id) {
    // The walk starts at 12, past "FORM", its length and the form type. Each step skips the 8-byte
    // chunk header, the body and a pad byte if the length is odd: a 7-byte body at 12 puts the
    // next chunk at 28. The returned body has neither header nor pad byte.
    for (size_t at = 12; at + 8 <= file.size();) {
        uint32_t n = FSTREAM_getbigendian(file.data() + at + 4, 4);
        if (std::memcmp(file.data() + at, id, 4) == 0) return Bytes(file.begin() + at + 8, file.begin() + at + 8 + n);
        at += 8 + n + (n & 1);
    }
    return {};
}

TEST_F(PcmFileTest, AiffLoopsInstrumentAndMarkers) {
    SINFO* info = tone(1, 400, 22050, SONDRO_S16B_INT, false);
    info->tracks[0]->loopstart = 100;
    info->tracks[0]->loopend = 199;
    // The three bytes come out as an APPL chunk with "User" in front, 7 bytes in all, so the
    // chunks after it also depend on the padding.
    SONDROI_adduserdata(info->tracks[0], 3, "abc");
    std::string path = scratch("loop2.aiff");
    ASSERT_GT(writefile(path, AIFF, info), 0);
    Bytes b = getfile(path);
    // The FORM length leaves out the id and the length field itself, 8 bytes.
    EXPECT_EQ(FSTREAM_getbigendian(b.data() + 4, 4), b.size() - 8);
    Bytes inst = chunk(b, "INST"), mark = chunk(b, "MARK"), appl = chunk(b, "APPL");
    ASSERT_EQ(inst.size(), 20u);
    EXPECT_EQ(inst[0], 60);  // base note
    EXPECT_EQ(inst[3], 127); // high note
    EXPECT_EQ(inst[5], 127); // high velocity
    // The sustain loop as three 16-bit numbers: play mode 1, forward, from marker 1 to marker 2.
    EXPECT_EQ(Bytes(inst.begin() + 8, inst.begin() + 14), (Bytes{0, 1, 0, 1, 0, 2}));
    // A 2-byte count and two markers of 16 bytes: id 2, position 4, then a name of 8 characters
    // with its length byte and a pad byte. The markers therefore start at 2 and 18, and their
    // positions at 4 and 20.
    ASSERT_EQ(mark.size(), 34u);
    EXPECT_EQ(FSTREAM_getbigendian(mark.data() + 4, 4), 100u);
    EXPECT_EQ(FSTREAM_getbigendian(mark.data() + 20, 4), 200u);
    EXPECT_EQ(std::string(mark.begin() + 9, mark.begin() + 17), "beg loop");
    EXPECT_EQ(appl, text("Userabc"));
    SINFO* back = readfile(path, AIFF);
    ASSERT_NE(back, nullptr) << SONDRO_geterror();
    EXPECT_EQ(back->tracks[0]->loopstart, 100);
    // The end marker was stored one frame past the loop, at 200, and the reader takes that one off
    // again.
    EXPECT_EQ(back->tracks[0]->loopend, 199);
    EXPECT_EQ(back->tracks[0]->usersize[0], 3);
    EXPECT_EQ(back->tracks[0]->datapos, (int32_t)(b.size() - 808)); // the SSND body; samples follow its 8 bytes
    SONDRO_freesinfo(back);

    // With both ends at zero the track has no loop. The writer then drops the MARK chunk but keeps
    // INST, whose two loop records of 6 bytes each are all zero.
    info->tracks[0]->loopend = 0;
    info->tracks[0]->loopstart = 0;
    ASSERT_GT(writefile(path, AIFF, info), 0);
    b = getfile(path);
    EXPECT_TRUE(chunk(b, "MARK").empty());
    inst = chunk(b, "INST");
    EXPECT_EQ(Bytes(inst.begin() + 8, inst.end()), Bytes(12, 0));
    SONDRO_freesinfo(info);
}

TEST_F(PcmFileTest, AiffRatesAndDviForm) {
    uint8_t x[10];
    SONDROI_putextended(x, 44100);
    // An 80-bit extended float has its exponent biased by 0x3FFF and its mantissa shifted up until
    // the top bit is set. 44100 is 0xAC44 with its top bit at 15, so the exponent is 0x400E. 22050
    // is half of that: same mantissa, exponent one lower.
    EXPECT_EQ(Bytes(x, x + 10), (Bytes{0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    SONDROI_putextended(x, 22050);
    EXPECT_EQ(Bytes(x, x + 10), (Bytes{0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(SONDROI_getextended(x), 22050u);
    for (uint32_t r : {1u, 8000u, 37800u, 48000u, 0x7FFFFFFFu}) {
        SONDROI_putextended(x, r);
        EXPECT_EQ(SONDROI_getextended(x), r);
    }
    // Rates that fit no positive 32-bit integer must read as 0: one half, 2 to the power 64, and
    // minus 44100 by its sign bit. The missing mantissa bytes are filled with zeros below.
    const Bytes bad[] = {{0x3F, 0xFE, 0x80, 0, 0, 0}, {0x40, 0x3F, 0x80, 0, 0, 0}, {0xC0, 0x0E, 0xAC, 0x44}};
    for (const Bytes& b : bad) {
        Bytes v = b;
        v.resize(10);
        EXPECT_EQ(SONDROI_getextended(v.data()), 0u);
    }

    SINFO* info = tone(2, 1000, 22050, SONDRO_DVI_INT, false);
    std::string path = scratch("dvi.aifc");
    ASSERT_GT(writefile(path, AIFF, info), 0);
    Bytes b = getfile(path);
    EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 12), "AIFC");
    Bytes comm = chunk(b, "COMM");
    // 18 bytes of the plain AIFF form, a 4-byte compression type and a 16-byte name field.
    ASSERT_EQ(comm.size(), 38u);
    // The literal is split after \x0e because the D that follows is a hex digit and would be taken
    // into the escape. The name has 14 characters, and the explicit length of 20 keeps the closing
    // zero in the comparison.
    EXPECT_EQ(std::string(comm.begin() + 18, comm.end()), std::string("ADP4\x0e" "DVI 4:1 ADPCM \0", 20));
    EXPECT_EQ(identifyfile(path), AIFF);
    SINFO* back = readfile(path, AIFF);
    ASSERT_NE(back, nullptr) << SONDRO_geterror();
    EXPECT_EQ(back->tracks[0]->samplerep, SONDRO_DVI_INT);
    EXPECT_EQ(back->tracks[0]->numframes, 1000);
    double err = 0, sig = 0;
    for (int c = 0; c < 2; c++)
        for (int i = 0; i < 1000; i++) {
            double d = back->tracks[0]->samples[c][i] - info->tracks[0]->samples[c][i];
            err += d * d;
            sig += (double)info->tracks[0]->samples[c][i] * info->tracks[0]->samples[c][i];
        }
    // The coding is lossy, so the samples are not compared for equality: over both channels the
    // error may hold at most a hundredth of the signal's energy, which is 20 dB.
    EXPECT_GT(10 * std::log10(sig / err), 20.0);
    SONDRO_freesinfo(back);
    SONDRO_freesinfo(info);
}

// The FORM length covers the four type bytes as well as the chunks. No pad bytes are added, so a
// chunk with an odd body would have to bring its own.
Bytes aiff(std::initializer_list<Bytes> chunks, const char* type = "AIFF") {
    Bytes body = cat({text(type)});
    for (const Bytes& c : chunks) body = cat({body, c});
    return cat({text("FORM"), be((uint32_t)body.size(), 4), body});
}
// The default rate is 8000 Hz: exponent 0x400B stands for 2 to the power 12, and mantissa 0xFA00
// for 1.953125, so 4096 times 1.953125.
Bytes comm(int channels, uint32_t frames, int bits, Bytes rate = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}) {
    return cat({text("COMM"), be(18, 4), be(channels, 2), be(frames, 4), be(bits, 2), rate});
}
// The extra 8 bytes in the length are the offset and block size fields, both zero, that stand
// before the samples.
Bytes ssnd(int bytes) { return cat({text("SSND"), be(bytes + 8, 4), be(0, 4), be(0, 4), Bytes(bytes, 1)}); }

TEST_F(PcmFileTest, AiffInfoRefusals) {
    // A null error means the file is accepted. The second case claims a million frames, but 40
    // bytes at 4 per frame hold 10. A chunk of length zero is refused when it is ANNO, yet
    // accepted when it is APPL.
    struct {
        Bytes file;
        const char* error;
        int frames;
    } cases[] = {
        {aiff({comm(1, 10, 16), ssnd(20)}), nullptr, 10},
        {aiff({comm(2, 1000000, 16), ssnd(40)}), nullptr, 10}, // no more frames than the data holds
        {aiff({comm(1, 10, 16), cat({text("ANNO"), be(0, 4)}), ssnd(20)}), "AIFF file had a chunk of size zero.", 0},
        {aiff({comm(1, 10, 12), ssnd(20)}), "Unsupported bits per sample in AIFF importer.", 0},
        {aiff({comm(1, 10, 16, {0x40, 0x3F, 0xFF}), ssnd(20)}), "Unsupported sample rate in AIFF importer.", 0},
        {aiff({comm(1, 10, 16, Bytes(10, 0)), ssnd(20)}), "Unsupported sample rate in AIFF importer.", 0},
        {aiff({comm(9, 10, 16), ssnd(20)}), "Unsupported channel count in AIFF importer.", 0},
        // A user-data chunk longer than the file is refused before anything is allocated for it.
        {aiff({comm(1, 10, 16), cat({text("APPL"), be(0x43000000, 4), text("User")})}), "Couldn't read from file.", 0},
        // A user chunk claiming nearly 4 GB, and an empty one.
        {aiff({comm(1, 10, 16), cat({text("APPL"), be(0xFFFFFFF0u, 4), text("User")}), ssnd(20)}),
         "Couldn't read from file.", 0},
        {aiff({comm(1, 10, 16), cat({text("APPL"), be(0, 4)}), ssnd(20)}), nullptr, 10},
    };
    for (auto& c : cases) {
        std::string path = scratch("case.aiff");
        putfile(path, c.file);
        SINFO* info = readfile(path, AIFF);
        if (c.error) {
            EXPECT_EQ(info, nullptr);
            EXPECT_STREQ(SONDRO_geterror(), c.error);
        } else {
            ASSERT_NE(info, nullptr) << SONDRO_geterror();
            EXPECT_EQ(info->tracks[0]->numframes, c.frames);
            EXPECT_EQ(info->tracks[0]->samplerate, 8000);
        }
        SONDRO_freesinfo(info);
    }
}

TEST_F(PcmFileTest, AiffIdentifyNeedsFiftyBytesAndAKnownCompression) {
    // 12 bytes of header and 38 zeros make exactly 50, and the FORM length is 50 less 8. There is
    // no COMM chunk, so a plain AIFF is recognized by its header and size alone.
    Bytes form = cat({text("FORM"), be(42, 4), text("AIFF"), Bytes(38, 0)});
    ASSERT_EQ(form.size(), 50u);
    FSTREAM* s = openbytes(form);
    EXPECT_EQ(SONDRO_identify(s), AIFF);
    FSTREAM_close(s);
    s = openbytes(Bytes(form.begin(), form.end() - 1));
    EXPECT_EQ(SONDRO_identify(s), -1);
    FSTREAM_close(s);
    for (const char* type : {"NONE", "ADP4", "sowt"}) {
        // The shortest COMM body with a compression type: 18 bytes and the 4-byte type, without a
        // name. The ssnd chunk brings the file well past 50 bytes, so only the type decides.
        Bytes c = cat({text("COMM"), be(22, 4), be(1, 2), be(0, 4), be(16, 2), Bytes(10, 0), text(type)});
        s = openbytes(aiff({c, ssnd(40)}, "AIFC"));
        EXPECT_EQ(SONDRO_identify(s), std::strcmp(type, "sowt") ? AIFF : -1) << type;
        FSTREAM_close(s);
    }
}

} // namespace

}  // namespace pcmfile_test
