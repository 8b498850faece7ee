// pliventa-render with the files users really have: every size, channel count, rate and
// sample format the plug-in takes comes back in its own format; everything else is refused
// with a clear message, and no failed, refused or interrupted run leaves a file half-written
// or loses the input.
#include "FakeEngine.h"
#include "ToolProcess.h"
#include "host/Audio.h"
#include "host/FileSafety.h"
#include "host/RenderHost.h"
#include "platform/juce_aax/JuceAAX_Entry.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace pliventa::host;
namespace fs = std::filesystem;

namespace
{
using plv_test::ToolRun;

/// The tool with the pass-through plug-in, quiet: only what goes wrong is printed.
ToolRun runQuietTool (const std::string& arguments) { return plv_test::runTool ("--quiet " + arguments); }

/// Full-scale-safe noise, quantised so that 16- and 24-bit files hold it exactly.
Audio noise (int channels, std::int64_t frames, double rate, int bits)
{
    // The seed depends on the channel count and length alone, so a given shape yields the same
    // noise in each run: 2 channels of 1000 frames seed with 16838.
    std::mt19937 random (static_cast<unsigned> (channels * 7919 + frames));
    std::uniform_real_distribution<float> value (-0.9f, 0.9f);
    // The steps are 2^15 and 2^23, one per unit of a 16- or 24-bit sample. A value of 0.5 lies on
    // step 16384 of the first. Noise for 32-bit float files is not rounded, and steps goes unused.
    const float steps = bits == 16 ? 32768.0f : 8388608.0f;
    Audio a;
    a.sampleRate = rate;
    for (int c = 0; c < channels; ++c)
    {
        std::vector<float> x (static_cast<std::size_t> (frames));
        for (auto& s : x)
            s = bits == 32 ? value (random) : std::round (value (random) * steps) / steps;
        a.channels.push_back (std::move (x));
    }
    return a;
}

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the caller's next step reads it.
void writeBytes (const std::string& path, const std::string& bytes)
{
    std::ofstream (path, std::ios::binary) << bytes;
}

class HostFiles : public plv_test::ScratchFolderTest
{
protected:
    HostFiles() : ScratchFolderTest ("plv-host-files") {}
};
} // namespace

// The tool's own steps in one process (read, check, render through the whole host path with
// the pass-through engine, safe write), over the table; one case also as a separate process.
TEST_F (HostFiles, EverySizeChannelCountRateAndFormatComesBackWhole)
{
    // Declared first so that it is destroyed last, after the description and what the rounds below
    // create.
    const ScopedFrameworkSession session;
    // Seed 2, a jitter of up to 300 frames and an unchanged pitch. This has to come before the
    // first render, which makes its engine through the current factory.
    plv_test::useFakeEngine ({ 2, 300, 1.0f });
    EffectDescription description;
    ASSERT_EQ (readDescription (&GetEffectDescriptions, description), AAX_SUCCESS);

    // The format joins a libsndfile container with a sample coding, and bits must match that
    // coding, or the noise would be rounded once more on its way into the file.
    struct Case { int channels; std::int64_t frames; double rate; int format; int bits; };
    // The rows cover 1 to 8 channels, one each, clips of a single frame, and both ends of the rate
    // range, 8000 and 384000 Hz.
    const Case cases[] = {
        { 1, 1, 8000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16 },
        { 2, 1, 384000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32 },
        { 3, 4097, 44100.0, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24 },
        { 4, 2000, 8000.0, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32 },
        { 5, 3001, 384000.0, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16 },
        { 6, 999, 44100.0, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 24 },
        { 7, 1500, 44100.0, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24 },
        { 8, 2500, 48000.0, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24 },
    };
    for (const auto& c : cases)
    {
        const std::string label = std::to_string (c.channels) + " ch, " + std::to_string (c.frames) + " frames at "
                                  + std::to_string (static_cast<int> (c.rate));
        std::string error;
        ASSERT_TRUE (writeAudioFile (path ("in"), noise (c.channels, c.frames, c.rate, c.bits), c.format, error)) << error;
        // The previous round's output must not stand in for this one's. In the first round there
        // is nothing to remove, which is no error.
        fs::remove (path ("out"));

        Audio original;
        // The comparison below is against the input as read back, and reading also supplies the
        // fileFormat that the output is written with.
        ASSERT_TRUE (readAudioFile (path ("in"), original, error)) << error;
        ASSERT_TRUE (checkClipForRender (original.numChannels(), original.numFrames(), path ("in"), error)) << error;
        ASSERT_TRUE (checkOutputPath (path ("out"), path ("in"), error)) << error;
        RenderRequest request;
        // Of the lengths in the table, 999 is exactly three times 333 while 4097 leaves 101 over,
        // so both an even and an uneven division come up.
        request.windowSize = 333;
        const RenderOutcome outcome = render (description, original, request);
        ASSERT_TRUE (outcome.ok) << label << ": " << outcome.error;
        ASSERT_TRUE (writeAudioFileSafely (path ("out"), outcome.output, original.fileFormat, error)) << error;

        Audio rendered;
        ASSERT_TRUE (readAudioFile (path ("out"), rendered, error)) << error;
        EXPECT_EQ (rendered.fileFormat, c.format) << label;
        EXPECT_EQ (rendered.sampleRate, c.rate) << label;
        // Samples are compared exactly, with no tolerance. That works because the engine passes
        // audio through and the noise lies on values the format can hold.
        EXPECT_EQ (rendered.channels, original.channels) << label;
        // The folder holds the two files and nothing else, so no temporary file stayed behind.
        EXPECT_EQ (names(), (std::vector<std::string> { "in", "out" })) << label;
    }

    // The same through the tool itself, at the extremes.
    std::string error;
    // Eight channels, one frame and the highest rate together, in a separate process with its own
    // start-up and argument handling.
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), noise (8, 1, 384000.0, 24), SF_FORMAT_WAV | SF_FORMAT_PCM_24, error)) << error;
    const ToolRun run = runQuietTool (path ("in.wav") + " " + path ("out.wav"));
    ASSERT_EQ (run.status, 0) << run.all();
    Audio original, rendered;
    ASSERT_TRUE (readAudioFile (path ("in.wav"), original, error)) << error;
    ASSERT_TRUE (readAudioFile (path ("out.wav"), rendered, error)) << error;
    EXPECT_EQ (rendered.fileFormat, original.fileFormat);
    EXPECT_EQ (rendered.channels, original.channels);
}

TEST_F (HostFiles, UnusableInputsAreRefusedClearly)
{
    std::string error;
    // Nine channels is one above the limit, and 7999 Hz in the next file is one below it.
    ASSERT_TRUE (writeAudioFile (path ("nine.wav"), noise (9, 100, 48000.0, 32), 0, error)) << error;
    ASSERT_TRUE (writeAudioFile (path ("rate-7999.wav"), noise (1, 100, 7999.0, 32), 0, error)) << error;
    // One channel without samples: a file that is well formed but has no frames to render.
    ASSERT_TRUE (writeAudioFile (path ("no-frames.wav"), Audio { { {} }, 48000.0, 0 }, 0, error)) << error;
    writeBytes (path ("empty.wav"), "");
    ASSERT_TRUE (writeAudioFile (path ("whole.wav"), noise (2, 1000, 48000.0, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
    const std::string whole = plv_test::readWholeFile (path ("whole.wav"));
    // The RIFF header takes 12 bytes and the format chunk's own header 8, so 30 bytes end inside
    // the format fields.
    writeBytes (path ("cut-in-header.wav"), whole.substr (0, 30));
    // A frame of two 16-bit channels is 4 bytes, so 1001 bytes are 250 frames and one byte: the
    // cut falls inside a frame as well as inside the audio.
    writeBytes (path ("cut-in-data.wav"), whole.substr (0, whole.size() - 1001));
    // The same cut in every other container the tool reads.
    struct Cut { const char* name; int format; };
    const Cut cuts[] = { { "cut-in-data.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 }, { "cut-in-data.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT },
                         { "cut-in-data-rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_24 },
                         { "cut-in-data-extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16 },
                         { "cut-in-data.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 } };
    for (const auto& [name, format] : cuts)
    {
        ASSERT_TRUE (writeAudioFile (path ("whole"), noise (2, 50000, 48000.0, 16), format, error)) << error;
        const std::string bytes = plv_test::readWholeFile (path ("whole"));
        // Two fifths of a file this long still hold its header and part of the audio, so it opens
        // as its format and fails on length, not as unreadable.
        writeBytes (path (name), bytes.substr (0, bytes.size() * 2 / 5));
        fs::remove (path ("whole"));
    }
    std::string scrambled = whole;
    // Bytes 0 to 7, the RIFF mark and its size, stay as they were. The form type and the format
    // fields after them change, since an exclusive-or with a nonzero value alters each byte it
    // touches.
    for (std::size_t i = 8; i < 40; ++i)
        scrambled[i] = static_cast<char> (scrambled[i] ^ 0x5a);
    writeBytes (path ("scrambled.wav"), scrambled);

    struct Case { const char* file; const char* message; };
    // The messages separate three kinds of trouble: files that cannot be opened as audio, files
    // that end too early, and sound files the plug-in cannot render. The last name is never
    // created.
    const Case cases[] = {
        { "nine.wav", "has 9 channels; the plug-in renders 1 to 8" },
        { "rate-7999.wav", "could not make its time-stretch engine for 1 channel(s) at 7999 Hz (it works at 8000 to 384000 Hz)" },
        { "no-frames.wav", "holds no audio" },
        { "empty.wav", "cannot read" },
        { "cut-in-header.wav", "cannot read" },
        { "cut-in-data.wav", "is cut short" },
        { "cut-in-data.aiff", "is cut short" },
        { "cut-in-data.aifc", "is cut short" },
        { "cut-in-data-rf64.wav", "is cut short" },
        { "cut-in-data-extensible.wav", "is cut short" },
        { "cut-in-data.flac", "is cut short" },
        { "scrambled.wav", "cannot read" },
        { "missing.wav", "cannot read" },
    };
    for (const auto& c : cases)
    {
        // All rows share one output name, as none of them may create it.
        const ToolRun run = runQuietTool (path (c.file) + " " + path ("out.wav"));
        EXPECT_EQ (run.status, 1) << c.file;
        EXPECT_NE (run.all().find ("pliventa-render: error: "), std::string::npos) << run.all();
        EXPECT_NE (run.all().find (c.message), std::string::npos) << c.file << "\n" << run.all();
        EXPECT_FALSE (fs::exists (path ("out.wav"))) << c.file;
    }
}

TEST_F (HostFiles, AHeaderPromisingMoreAudioThanTheFileHoldsIsRefusedUnlessItWasWrittenToAPipe)
{
    // One rule: a 'data' size (or an RF64 file's 'ds64' one) beyond the file is a cut file and
    // refused, however far beyond; the sizes a writer to a pipe puts down are read to the end.
    std::string error;
    // Kept in memory for the comparison at the end. At 16 bits the file holds this noise exactly.
    const Audio clip = noise (2, 1000, 48000.0, 16);
    ASSERT_TRUE (writeAudioFile (path ("plain"), clip, SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
    ASSERT_TRUE (writeAudioFile (path ("rf64"), clip, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, error)) << error;
    const std::string plain = plv_test::readWholeFile (path ("plain")), rf64 = plv_test::readWholeFile (path ("rf64"));
    // Works on its own copy of the bytes and writes the value lowest byte first, as RIFF files
    // store numbers: 0x7FFFF000 goes in as 00 F0 FF 7F. The offset counts from the first letter of
    // the chunk's name, whose first match lies in the header, ahead of the audio.
    const auto withField = [] (std::string bytes, const char* chunk, std::size_t offset, std::uint64_t value, int width) {
        const std::size_t at = bytes.find (chunk) + offset;
        for (int i = 0; i < width; ++i)
            bytes[at + static_cast<std::size_t> (i)] = static_cast<char> (value >> (8 * i));
        return bytes;
    };
    // Eight times the whole file, so the promised audio cannot fit whatever the header takes up.
    const std::uint64_t eightTimes = plain.size() * 8;
    struct Case { const char* name; std::string bytes; bool renders; };
    // The size of a 'data' chunk follows its four-letter name, hence offset 4. In 'ds64' the name,
    // the chunk size and the 8-byte RIFF size come first, which puts the data size at 16 and the
    // frame count at 24. The last row raises both, so that the two fields agree with each other
    // and only the file's real length contradicts them.
    const Case cases[] = {
        { "pipe-largest.wav", withField (plain, "data", 4, 0xFFFFFFFFu, 4), true },
        { "pipe-7ffff000.wav", withField (plain, "data", 4, 0x7FFFF000u, 4), true },
        { "pipe-zero.wav", withField (withField (plain, "data", 4, 0, 4), "RIFF", 4, 0, 4), true },
        { "eight-times.wav", withField (plain, "data", 4, eightTimes, 4), false },
        { "rf64-eight-times.wav", withField (rf64, "ds64", 16, eightTimes, 8), false },
        { "rf64-2-to-62.wav", withField (rf64, "ds64", 16, std::uint64_t (1) << 62, 8), false },
        { "rf64-2-to-62-frames-too.wav", withField (withField (rf64, "ds64", 16, std::uint64_t (1) << 62, 8), "ds64", 24,
                                                    std::uint64_t (1) << 60, 8), false },
    };
    for (const auto& c : cases)
    {
        writeBytes (path (c.name), c.bytes);
        const ToolRun run = runQuietTool (path (c.name) + " " + path ("out.wav"));
        if (c.renders)
        {
            ASSERT_EQ (run.status, 0) << c.name << "\n" << run.all();
            // The tool runs with --quiet, yet the note about the size must still be printed, and
            // it names the 1000 frames found rather than the number promised.
            EXPECT_NE (run.errors.find ("it was read to its end, 1000 frames"), std::string::npos) << c.name << "\n" << run.all();
            Audio rendered;
            ASSERT_TRUE (readAudioFile (path ("out.wav"), rendered, error)) << error;
            EXPECT_EQ (rendered.channels, clip.channels) << c.name;
        }
        else
        {
            EXPECT_EQ (run.status, 1) << c.name;
            EXPECT_NE (run.errors.find ("is cut short"), std::string::npos) << c.name << "\n" << run.all();
            EXPECT_FALSE (fs::exists (path ("out.wav"))) << c.name;
        }
        // Without this, an output from a rendered row would break the check for no output in a
        // refused one.
        fs::remove (path ("out.wav"));
    }
}

TEST_F (HostFiles, UnwritableOutputsFailBeforeAnythingIsWritten)
{
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), noise (1, 500, 48000.0, 32), 0, error)) << error;
    fs::create_directories (dir / "folder");
    // The bytes are kept because several of the outputs below are the input under another name,
    // and writing to one would destroy it.
    const std::string before = plv_test::readWholeFile (path ("in.wav"));
    fs::create_symlink (path ("in.wav"), path ("link.wav"));
    // A hard link is a second name for the same file with nothing to resolve, so comparing path
    // text or following links cannot reveal it.
    fs::create_hard_link (path ("in.wav"), path ("hard.wav"));

    struct Case { std::string output; const char* message; };
    // The last row reaches the input through a folder and back, so its text differs from the
    // input's path though the file is the same.
    const Case cases[] = {
        { path ("missing-folder/out.wav"), "cannot write" },
        { path ("folder"), "it is a folder" },
        { path ("folder/"), "is not a file name" },
        { path ("in.wav"), "is the input file" },
        { path ("link.wav"), "is the input file" },
        { path ("hard.wav"), "is the input file" },
        { path ("folder/../in.wav"), "is the input file" },
    };
    for (const auto& c : cases)
    {
        const ToolRun run = runQuietTool (path ("in.wav") + " " + c.output);
        EXPECT_EQ (run.status, 1) << c.output;
        EXPECT_NE (run.all().find (c.message), std::string::npos) << c.output << "\n" << run.all();
    }
    EXPECT_EQ (plv_test::readWholeFile (path ("in.wav")), before);
    // The listing shows neither an output nor a temporary file, and the check after it covers the
    // folder named as an output.
    EXPECT_EQ (names(), (std::vector<std::string> { "folder", "hard.wav", "in.wav", "link.wav" }));
    EXPECT_TRUE (fs::is_empty (dir / "folder"));
}

TEST_F (HostFiles, AReplacedOutputKeepsItsModeAndOwnersAndLinksAreWrittenThrough)
{
    // As cp onto an existing file: the replacement keeps the file's permissions whatever the
    // umask (a private file stays private), its owner and group where the user may give them,
    // and a link stays a link with its target replaced. A pipe or a device is no file to replace.
    std::string error;
    ASSERT_TRUE (writeAudioFile (path ("in.wav"), noise (1, 500, 48000.0, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16, error)) << error;
    const std::string audio = plv_test::readWholeFile (path ("in.wav"));
    struct Kept { const char* name; mode_t mode; };
    // Under the umask used below, a newly made file of mode 0664 or 0604 would come out as 0600,
    // so those two rows fail if the old mode is not carried over. The 0600 row fails if the mode
    // is widened.
    const Kept kept[] = { { "private.wav", 0600 }, { "shared.wav", 0664 }, { "odd.wav", 0604 } };
    // Root may give a file away; anyone else keeps their own.
    const uid_t owner = geteuid() == 0 ? 65534 : geteuid();
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    for (const auto& k : kept)
    {
        writeBytes (path (k.name), "an earlier take");
        // The mode is set after the file exists, because the mode at creation is subject to this
        // process's own umask.
        ASSERT_EQ (chmod (path (k.name).c_str(), k.mode), 0);
        ASSERT_EQ (chown (path (k.name).c_str(), owner, group), 0);
        // The umask is set in front of the tool's command, so it holds for that run and not for
        // the test itself.
        const ToolRun run = plv_test::runTool ("--quiet " + path ("in.wav") + " " + path (k.name), { true, {}, "umask 077 &&" });
        ASSERT_EQ (run.status, 0) << k.name << "\n" << run.all();
        struct stat st {};
        ASSERT_EQ (stat (path (k.name).c_str(), &st), 0);
        // The mask drops the file type and keeps the permissions with the set-user, set-group and
        // sticky bits.
        EXPECT_EQ (st.st_mode & 07777, k.mode) << k.name;
        EXPECT_EQ (st.st_uid, owner) << k.name;
        EXPECT_EQ (st.st_gid, group) << k.name;
        // The output matches the input byte for byte, header included, because the audio passes
        // through unchanged and is written in the same format.
        EXPECT_EQ (plv_test::readWholeFile (path (k.name)), audio) << k.name;
    }

    fs::create_directories (dir / "takes");
    writeBytes (path ("takes/target.wav"), "an earlier take");
    // A relative target is resolved from the folder that holds the link, so both links point into
    // takes wherever the tool is started.
    fs::create_symlink ("takes/target.wav", path ("link.wav"));
    // The target does not exist yet: writing through this link has to create takes/new.wav, not
    // replace the link.
    fs::create_symlink ("takes/new.wav", path ("dangling.wav"));
    for (const char* link : { "link.wav", "dangling.wav" })
    {
        const ToolRun run = runQuietTool (path ("in.wav") + " " + path (link));
        ASSERT_EQ (run.status, 0) << link << "\n" << run.all();
        // is_symlink looks at the link itself, while the read after it follows the link to the
        // target.
        EXPECT_TRUE (fs::is_symlink (path (link))) << link;
        EXPECT_EQ (plv_test::readWholeFile (path (link)), audio) << link;
    }
    EXPECT_EQ (plv_test::fileNamesIn (path ("takes")), (std::vector<std::string> { "new.wav", "target.wav" }));

    // Nothing reads from this pipe, and opening such a pipe for writing would wait for a reader,
    // so the refusal has to come from looking at the file's type.
    ASSERT_EQ (mkfifo (path ("pipe.wav").c_str(), 0644), 0);
    for (const std::string& output : { path ("pipe.wav"), std::string ("/dev/null") })
    {
        const ToolRun run = runQuietTool (path ("in.wav") + " " + output);
        EXPECT_EQ (run.status, 1) << output;
        // The whole error output is compared, so a second message or a different wording fails
        // too.
        EXPECT_EQ (run.errors, "pliventa-render: error: cannot write '" + output
                                   + "': it is a pipe or a device, not a file; choose a file name for the output\n");
    }
    struct stat st {};
    // lstat looks without opening the pipe, so the check cannot block, and it shows that no
    // regular file took the pipe's place.
    ASSERT_EQ (lstat (path ("pipe.wav").c_str(), &st), 0);
    EXPECT_TRUE (S_ISFIFO (st.st_mode));
    EXPECT_EQ (names(), (std::vector<std::string> { "dangling.wav", "in.wav", "link.wav", "odd.wav", "pipe.wav", "private.wav",
                                                    "shared.wav", "takes" }));
}

TEST_F (HostFiles, AFailedWriteLeavesTheFolderAsItWas)
{
    // A format the file cannot hold fails inside the write: the temporary file goes, and an
    // existing file under the output's name stays as it was.
    writeBytes (path ("out.flac"), "previous result");
    std::string error;
    EXPECT_FALSE (writeAudioFileSafely (path ("out.flac"), noise (1, 10, 1000000.0, 16), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error));
    EXPECT_NE (error.find (path ("out.flac")), std::string::npos) << error;
    // Temporary files have "partial" in their names, as the interrupted write below checks, so the
    // message must speak of the output and not of the temporary file.
    EXPECT_EQ (error.find ("partial"), std::string::npos) << error;
    EXPECT_EQ (plv_test::readWholeFile (path ("out.flac")), "previous result");
    EXPECT_EQ (names(), (std::vector<std::string> { "out.flac" }));

    // The same name with a rate the format takes: the earlier failure left nothing in the way, and
    // this time the old content is replaced.
    ASSERT_TRUE (writeAudioFileSafely (path ("out.flac"), noise (1, 10, 48000.0, 16), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, error)) << error;
    Audio back;
    ASSERT_TRUE (readAudioFile (path ("out.flac"), back, error)) << error;
    EXPECT_EQ (back.numFrames(), 10);
    EXPECT_EQ (names(), (std::vector<std::string> { "out.flac" }));
    // A new file gets the usual permissions, not the temporary file's private ones.
    EXPECT_NE (fs::status (path ("out.flac")).permissions() & fs::perms::others_read, fs::perms::none);
}

TEST_F (HostFiles, AnInterruptedWriteLeavesNoFileBehind)
{
    // A write interrupted while its temporary file exists: the process ends by the signal and
    // neither the temporary file nor anything under the final name remains. The child holds
    // the file open until told it was seen, so the outcome does not depend on how fast the
    // write would have been.
    for (int signalNumber : { SIGINT, SIGTERM })
    {
        // The pipe carries one byte from child to parent, sent once the temporary file exists.
        int ready[2];
        ASSERT_EQ (pipe (ready), 0);
        const pid_t child = fork();
        ASSERT_GE (child, 0);
        if (child == 0)
        {
            close (ready[0]);
            // Set up before the file is created, so that there is no moment at which a signal
            // would end the process and leave the file.
            removeTemporaryOutputOnSignals();
            TemporaryOutputFile output;
            std::string error;
            if (! output.create (path ("out.wav"), error))
                _exit (2);
            const char written = 1;
            if (write (ready[1], &written, 1) != 1)
                _exit (3);
            // The child stays alive with its file open until a signal ends it.
            for (;;)
                pause();
        }
        // With the parent's copy of the write end closed, a child that dies early makes the read
        // return 0 and the assertion fail, where it would otherwise wait for ever.
        close (ready[1]);
        char seen = 0;
        ASSERT_EQ (read (ready[0], &seen, 1), 1) << "the child could not make its temporary file";
        close (ready[0]);
        const auto whileWriting = names();
        // One entry, and its name has "partial" in it: the audio is not yet under the final name
        // when the signal comes.
        ASSERT_EQ (whileWriting.size(), 1u);
        EXPECT_NE (whileWriting.front().find ("partial"), std::string::npos) << whileWriting.front();
        kill (child, signalNumber);
        int status = 0;
        // The folder is looked at only after the child has ended, so its clean-up has finished by
        // then.
        waitpid (child, &status, 0);
        // The process must be seen to die of the signal itself, not to exit with a code, since a
        // parent such as a shell tells the two apart.
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == signalNumber) << status;
        // The text after the check is evaluated only when it fails, so front is not called on an
        // empty list.
        EXPECT_TRUE (names().empty()) << names().front();
    }
}

namespace
{
// A signal handler is given no data of the program's own, so the descriptor has to be global. It
// is set in the child alone.
int handlerReport = -1;  // the pipe the child's own handlers write to

// Only write is called, which is allowed inside a signal handler. The negation and the cast
// discard its result without a warning.
extern "C" void reportTimerTick (int)
{
    const char tick = 'P';
    (void) ! write (handlerReport, &tick, 1);
}

// Has the three-argument form that SA_SIGINFO calls for, while the timer's handler has the plain
// one, so both forms are covered. The exit code 42 lets the parent tell this ending from death by
// the signal.
extern "C" void reportTerminationAndExit (int, siginfo_t*, void*)
{
    const char seen = 'T';
    (void) ! write (handlerReport, &seen, 1);
    _exit (42);
}
} // namespace

TEST_F (HostFiles, HandlersInstalledBeforeTheToolsStayInForce)
{
    // A component that handles signals before the tool takes them (a sampling profiler's timer,
    // a program's own clean-up on termination): its timer signal is left to it and the process
    // goes on; a terminating signal removes the temporary file, then runs its handler.
    int report[2], ready[2];
    // Two pipes keep the messages apart: one for the handlers' letters, the other for the word
    // that the temporary file exists.
    ASSERT_EQ (pipe (report), 0);
    ASSERT_EQ (pipe (ready), 0);
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        close (report[0]);
        close (ready[0]);
        // Set before the handlers are installed, so neither can run while the descriptor is still
        // -1.
        handlerReport = report[1];
        struct sigaction tick {}, terminate {};
        tick.sa_handler = reportTimerTick;
        sigemptyset (&tick.sa_mask);
        terminate.sa_sigaction = reportTerminationAndExit;
        terminate.sa_flags = SA_SIGINFO;
        sigemptyset (&terminate.sa_mask);
        // These go in before the tool's own handling, since the test is about handlers that are
        // already there when the tool arrives.
        if (sigaction (SIGPROF, &tick, nullptr) != 0 || sigaction (SIGTERM, &terminate, nullptr) != 0)
            _exit (2);
        removeTemporaryOutputOnSignals();
        TemporaryOutputFile output;
        std::string error;
        if (! output.create (path ("out.wav"), error))
            _exit (3);
        const char made = 1;
        if (write (ready[1], &made, 1) != 1)
            _exit (4);
        // pause returns once the timer signal's handler has run, so the loop is what keeps the
        // child waiting for the second signal.
        for (;;)
            pause();
    }
    // As the parent keeps no write ends, a child that dies shows up as a read of 0 bytes and not
    // as a test that hangs.
    close (report[1]);
    close (ready[1]);
    char seen = 0;
    ASSERT_EQ (read (ready[0], &seen, 1), 1) << "the child could not make its temporary file";
    close (ready[0]);

    // Left to its default action this signal would end the process, so the letter that comes back
    // shows that the earlier handler is still in force.
    kill (child, SIGPROF);
    ASSERT_EQ (read (report[0], &seen, 1), 1) << "the timer's own handler did not run";
    EXPECT_EQ (seen, 'P');
    // The read above returned only after the handler had run, so the folder is looked at after the
    // signal took effect.
    ASSERT_EQ (names().size(), 1u) << "the temporary file went with a signal that ends nothing";

    kill (child, SIGTERM);
    ASSERT_EQ (read (report[0], &seen, 1), 1) << "the termination handler did not run";
    EXPECT_EQ (seen, 'T');
    close (report[0]);
    int status = 0;
    waitpid (child, &status, 0);
    // Exit code 42 can come only from the child's own termination handler, so the process was not
    // ended by the signal first.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 42) << status;
    // That handler leaves through _exit, which runs no destructors, so the temporary file must
    // have been removed by the signal handling and not by the output object.
    EXPECT_TRUE (names().empty()) << names().front();
}
