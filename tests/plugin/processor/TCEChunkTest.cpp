/*
 * Drives the chunk and parameter calls of one shared wrapper and checks the results by Stretch, by
 * result codes and by notification counts. Most chunks are built as raw bytes, a header followed
 * by two big-endian lengths, and handed over through asChunk. The wrapper lives for the whole
 * suite, so Stretch goes back to 1 before a test starts, and notification counts are compared with
 * a count taken just before the step rather than with fixed numbers.
 */
#include "HostDoubles.h"
#include "platform/aax/TCELengthsChunkFormat.h"
#include "platform/juce_aax/JuceAAX_Processor.h"
#include "plugin/processor/PluginProcessor.h"
#include "plugin/processor/support/WrapperSuite.h"

#include <gtest/gtest.h>

#include <limits>

using namespace plv_test;

class TCEChunkTest : public WrapperSuite
{
protected:
    // Only Stretch is put back. A value that a test gives another parameter, such as the 0.6 set
    // on index 1 below, stays for the tests after it.
    void SetUp() override { stretch().setRealValueNotifyingHost (1.0f); }
    static tevrak::AudioParameterFloat& stretch() { return *plugin().findParameter ("Stretch"); }
};

TEST_F (TCEChunkTest, LengthsTable)
{
    // The expected stretch is target over source, held to the parameter's range: 72000 / 48000
    // gives 1.5, while 480000 / 48000 is 10 and ends at 4. Refused rows expect 1, the value set
    // before the call.
    struct Case { std::int64_t source, target; AAX_Result result; float stretch; };
    // The last two rows sit on either side of 2^53, up to which a double holds each whole number.
    // The refused one has equal lengths, a ratio of 1, so there only the result code tells refusal
    // from acceptance.
    const Case cases[] = {
        { 48000, 72000, AAX_SUCCESS, 1.5f },
        { 48000, 480000, AAX_SUCCESS, 4.0f },
        { 48000, 96000, AAX_SUCCESS, 2.0f },
        { 0, 48000, AAX_ERROR_MALFORMED_CHUNK, 1.0f },
        { 48000, -1, AAX_ERROR_MALFORMED_CHUNK, 1.0f },
        // 48000 written in the wrong byte order reads as a negative number.
        { static_cast<std::int64_t> (0x80BB000000000000ull), 48000, AAX_ERROR_MALFORMED_CHUNK, 1.0f },
        // Lengths no clip has, past what the stretch's arithmetic holds as whole frames.
        { std::numeric_limits<std::int64_t>::max(), 48000, AAX_ERROR_MALFORMED_CHUNK, 1.0f },
        { 48000, std::numeric_limits<std::int64_t>::max(), AAX_ERROR_MALFORMED_CHUNK, 1.0f },
        { (std::int64_t { 1 } << 53) + 2, (std::int64_t { 1 } << 53) + 2, AAX_ERROR_MALFORMED_CHUNK, 1.0f },
        { std::int64_t { 1 } << 52, std::int64_t { 1 } << 53, AAX_SUCCESS, 2.0f },
    };
    for (const auto& c : cases)
    {
        // Rows must not inherit a stretch: the third one leaves 2, and the zero source after it
        // expects 1.
        stretch().setRealValueNotifyingHost (1.0f);
        const auto chunk = makeChunk (tceHeader(), bigEndianLengths (c.source, c.target));
        // The chunk ID argument plays no part: the header decides.
        EXPECT_EQ (wrapper->SetChunk (AAX_FourCC ('x', 'x', 'x', 'x'), asChunk (chunk)), c.result) << c.source << " -> " << c.target;
        EXPECT_FLOAT_EQ (stretch().getRealValue(), c.stretch) << c.source << " -> " << c.target;
    }
}

TEST_F (TCEChunkTest, TheHostHearsOfTheNewStretch)
{
    // Setting Stretch in SetUp may already have counted, so only the difference across SetChunk
    // means anything.
    const int before = wrapper->hostNotificationCount (0);
    const auto chunk = makeChunk (tceHeader(), bigEndianLengths (48000, 72000));
    ASSERT_EQ (wrapper->SetChunk (0, asChunk (chunk)), AAX_SUCCESS);
    EXPECT_EQ (wrapper->hostNotificationCount (0), before + 1);
    // The host hears the normalised value. Stretch runs from 0.25 to 4, a width of 3.75, so 1.5
    // becomes 1.25 / 3.75, a third.
    EXPECT_NEAR (wrapper->lastHostNotification (0), (1.5f - 0.25f) / 3.75f, 1e-6f);
}

TEST_F (TCEChunkTest, OtherHeadersGoTheFrameworksWay)
{
    // Each variant departs from the accepted header in one field only, so a refusal can be put
    // down to that field.
    auto named = tceHeader();
    named.fName[0] = 1;
    named.fName[1] = 'x';
    auto version2 = tceHeader();
    version2.fVersion = 2;
    auto size72 = tceHeader();
    size72.fSize = 72;
    for (const auto& header : { named, version2 })
    {
        const auto chunk = makeChunk (header, bigEndianLengths (48000, 96000));
        // Not a TC/E chunk: as an unknown control-state chunk it is refused, and Stretch stays.
        EXPECT_NE (wrapper->SetChunk (header.fChunkID, asChunk (chunk)), AAX_SUCCESS);
        // Had the lengths been taken, 96000 / 48000 would have left 2 here.
        EXPECT_FLOAT_EQ (stretch().getRealValue(), 1.0f);
    }
    {
        auto data = bigEndianLengths (48000, 96000);
        // The data grows to match the size in the header. The first sixteen bytes are still good
        // lengths and the rest are zeros, so the size alone sets this chunk apart.
        data.resize (72);
        const auto chunk = makeChunk (size72, data);
        EXPECT_NE (wrapper->SetChunk (size72.fChunkID, asChunk (chunk)), AAX_SUCCESS);
        EXPECT_FLOAT_EQ (stretch().getRealValue(), 1.0f);
    }
}

TEST_F (TCEChunkTest, FrameworkChunkIsIgnoredAndParametersAreResent)
{
    AAX_PlugInChunkHeader header {};
    header.fSize = 1;
    header.fChunkID = JuceAAX_Processor::kFrameworkChunkID;
    const auto chunk = makeChunk (header, { 0 });
    // Counts are taken for all five parameters before the call, as each must rise by exactly one.
    std::vector<int> before;
    for (int i = 0; i < 5; ++i)
        before.push_back (wrapper->hostNotificationCount (i));
    EXPECT_EQ (wrapper->SetChunk (JuceAAX_Processor::kFrameworkChunkID, asChunk (chunk)), AAX_SUCCESS);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (wrapper->hostNotificationCount (i), before[static_cast<std::size_t> (i)] + 1);

    std::uint32_t size = 0;
    ASSERT_EQ (wrapper->GetChunkSize (JuceAAX_Processor::kFrameworkChunkID, &size), AAX_SUCCESS);
    EXPECT_EQ (size, 1u);
}

TEST_F (TCEChunkTest, ControlStateChunkRoundTripsTheParameters)
{
    stretch().setRealValueNotifyingHost (2.5f);
    std::uint32_t size = 0;
    ASSERT_EQ (wrapper->GetChunkSize (AAX_CEffectParameters::kControlStateChunkID, &size), AAX_SUCCESS);
    // The reported size covers the data without the header, so room for the header is added.
    std::vector<unsigned char> bytes (sizeof (AAX_PlugInChunkHeader) + size);
    auto* chunk = reinterpret_cast<AAX_PlugInChunkHeader*> (bytes.data());
    ASSERT_EQ (wrapper->GetChunk (AAX_CEffectParameters::kControlStateChunkID, chunk), AAX_SUCCESS);
    // Moves Stretch away from the saved 2.5; otherwise the last check would hold even if SetChunk
    // restored nothing.
    stretch().setRealValueNotifyingHost (1.0f);
    ASSERT_EQ (wrapper->SetChunk (AAX_CEffectParameters::kControlStateChunkID, chunk), AAX_SUCCESS);
    EXPECT_FLOAT_EQ (stretch().getRealValue(), 2.5f);
}

TEST_F (TCEChunkTest, HostParameterAccessByIndexID)
{
    ASSERT_EQ (wrapper->GetNumberOfParameters(), 5);
    const char* names[] = { "Stretch", "Pitch", "Voicing", "Mode", "FormantPreservation" };
    for (int i = 0; i < 5; ++i)
    {
        char id[8] = {}, name[64] = {};
        ASSERT_EQ (wrapper->GetParameterIDFromIndex (i, id, sizeof (id)), AAX_SUCCESS);
        // A parameter's ID is its index as decimal text, which is why "0" and "1" are used as IDs
        // below.
        EXPECT_EQ (std::string (id), std::to_string (i));
        ASSERT_EQ (wrapper->GetParameterName (id, name, sizeof (name)), AAX_SUCCESS);
        EXPECT_STREQ (name, names[i]);
    }
    const int before = wrapper->hostNotificationCount (1);
    EXPECT_EQ (wrapper->SetParameterNormalizedValue ("1", 0.6), AAX_SUCCESS);
    EXPECT_EQ (wrapper->hostNotificationCount (1), before); // a host change is not echoed back
    double value = 0.0;
    EXPECT_EQ (wrapper->GetParameterNormalizedValueFromString ("0", "2", &value), AAX_SUCCESS);
    // A stretch of 2 normalises to (2 - 0.25) / 3.75, which is 7 / 15 or about 0.467.
    EXPECT_NEAR (value, 7.0 / 15.0, 1e-6);
    // Valid IDs run from "0" to "4". "1x" must not be read as 1 by its leading digit, and a null
    // ID gets the same error as an unknown one.
    EXPECT_EQ (wrapper->SetParameterNormalizedValue ("5", 0.5), AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER);
    EXPECT_EQ (wrapper->SetParameterNormalizedValue ("1x", 0.5), AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER);
    EXPECT_EQ (wrapper->SetParameterNormalizedValue (nullptr, 0.5), AAX_ERROR_PLUGIN_UNKNOWN_PARAMETER);
}

TEST_F (TCEChunkTest, TheSharedWriterMakesTheBytesTheReaderTakes)
{
    // The platform's writer (what a host sends) against the chunk built here byte by byte.
    const AAX_TCEChunkIdentity identity { AAX_FourCC ('T', 'v', 'r', 'k'), AAX_FourCC ('p', 'l', 'i', 'v'),
                                          AAX_FourCC ('t', 'p', 'A', 'S') };
    const auto written = AAX_MakeTCEChunk (identity, 48000, 72000);
    EXPECT_EQ (written, makeChunk (tceHeader(), bigEndianLengths (48000, 72000)));
    // Equal bytes show that both writers agree; this step shows that the wrapper also takes them,
    // with 72000 / 48000 giving 1.5.
    ASSERT_EQ (wrapper->SetChunk (0, asChunk (written)), AAX_SUCCESS);
    EXPECT_FLOAT_EQ (stretch().getRealValue(), 1.5f);
}
