#include "host/FlacTail.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace pliventa::host
{
namespace
{
struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
};
using DecoderHandle = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

/// Frames handed out since decoding started (or from the seek target on), and the damage met.
struct FrameCount
{
    std::uint64_t frames = 0;
    std::uint64_t framesBeforeDamage = 0;
    bool damaged = false;
};

FLAC__StreamDecoderWriteStatus countFrames (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                                            void* context)
{
    static_cast<FrameCount*> (context)->frames += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void noteDamage (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
{
    auto& count = *static_cast<FrameCount*> (context);
    if (! count.damaged)
        count.framesBeforeDamage = count.frames;
    count.damaged = true;
}

/// Where the last frame handed out ends in the file, and whether damage came before its end.
struct LastFrame
{
    FLAC__uint64 end = 0;
    bool damagedBefore = false;
};

/// Decodes frame by frame to the end of the stream, following where the last frame ends.
void decodeToEnd (FLAC__StreamDecoder* decoder, const FrameCount& count, LastFrame& last)
{
    for (;;)
    {
        const std::uint64_t before = count.frames;
        if (! FLAC__stream_decoder_process_single (decoder) || count.frames == before)
            return;
        if (! FLAC__stream_decoder_get_decode_position (decoder, &last.end))
            return;
        last.damagedBefore = count.damaged;
    }
}

/// What the stream holds, once decoded up to its last frame.
FlacTail::Status endOfStream (const std::string& path, const LastFrame& last)
{
    return ! last.damagedBefore && onlyATagFollows (path, last.end) ? FlacTail::Status::Ends : FlacTail::Status::Damaged;
}

std::uint32_t littleEndian32 (const unsigned char* bytes)
{
    return static_cast<std::uint32_t> (bytes[0]) | static_cast<std::uint32_t> (bytes[1]) << 8
           | static_cast<std::uint32_t> (bytes[2]) << 16 | static_cast<std::uint32_t> (bytes[3]) << 24;
}

constexpr std::uint64_t kId3v1Size = 128;      ///< "TAG" and its fixed fields
constexpr std::uint64_t kApeFooterSize = 32;   ///< "APETAGEX", version, size, item count, flags, reserved
constexpr std::uint32_t kApeHasHeader = 1u << 31; ///< a header as long as the footer comes first

/// The `size` bytes of `f` from `offset` on; empty when they cannot be read.
std::vector<unsigned char> readBytes (std::FILE* f, std::uint64_t offset, std::size_t size)
{
    std::vector<unsigned char> bytes (size);
    if (std::fseek (f, static_cast<long> (offset), SEEK_SET) != 0 || std::fread (bytes.data(), 1, size, f) != size)
        bytes.clear();
    return bytes;
}
} // namespace

bool onlyATagFollows (const std::string& path, std::uint64_t offset)
{
    std::unique_ptr<std::FILE, int (*) (std::FILE*)> f (std::fopen (path.c_str(), "rb"), std::fclose);
    if (f == nullptr || std::fseek (f.get(), 0, SEEK_END) != 0)
        return false;
    const long size = std::ftell (f.get());
    if (size < 0 || static_cast<std::uint64_t> (size) < offset)
        return false;
    std::uint64_t end = static_cast<std::uint64_t> (size);
    if (end - offset >= kId3v1Size)
    {
        const auto id3 = readBytes (f.get(), end - kId3v1Size, 3);
        if (id3.size() == 3 && std::memcmp (id3.data(), "TAG", 3) == 0)
            end -= kId3v1Size;
    }
    if (end - offset >= kApeFooterSize)
    {
        const auto footer = readBytes (f.get(), end - kApeFooterSize, kApeFooterSize);
        if (footer.size() == kApeFooterSize && std::memcmp (footer.data(), "APETAGEX", 8) == 0)
        {
            const std::uint32_t flags = littleEndian32 (&footer[20]);
            const std::uint64_t tagSize = littleEndian32 (&footer[12]) + ((flags & kApeHasHeader) != 0 ? kApeFooterSize : 0);
            if (tagSize <= end - offset)
                end -= tagSize;
        }
    }
    return end == offset;
}

FlacTail decodePastStatedLength (const std::string& path, std::uint64_t statedFrames)
{
    FlacTail tail;
    DecoderHandle decoder (FLAC__stream_decoder_new());
    FrameCount count;
    if (decoder == nullptr || statedFrames == 0
        || FLAC__stream_decoder_init_file (decoder.get(), path.c_str(), countFrames, nullptr, noteDamage, &count)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return tail;
    // A seek hands out the frame that holds its target from the target on: the last stated
    // frame, then whatever follows it.
    const std::uint64_t lastStated = statedFrames - 1;
    LastFrame last;
    if (! FLAC__stream_decoder_seek_absolute (decoder.get(), lastStated) || count.damaged || count.frames == 0
        || ! FLAC__stream_decoder_get_decode_position (decoder.get(), &last.end))
        return tail;
    decodeToEnd (decoder.get(), count, last);
    tail.framesHeld = lastStated + count.frames;
    tail.framesIntact = lastStated + (count.damaged ? count.framesBeforeDamage : count.frames);
    tail.status = tail.framesHeld > statedFrames ? FlacTail::Status::HoldsMore : endOfStream (path, last);
    return tail;
}

FlacTail decodeWholeStream (const std::string& path)
{
    FlacTail stream;
    DecoderHandle decoder (FLAC__stream_decoder_new());
    FrameCount count;
    if (decoder == nullptr
        || FLAC__stream_decoder_init_file (decoder.get(), path.c_str(), countFrames, nullptr, noteDamage, &count)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK
        || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder.get()))
        return stream;
    // Where the metadata ends: the end of the stream if no frame follows.
    LastFrame last;
    if (! FLAC__stream_decoder_get_decode_position (decoder.get(), &last.end))
        return stream;
    decodeToEnd (decoder.get(), count, last);
    stream.framesHeld = count.frames;
    stream.framesIntact = count.damaged ? count.framesBeforeDamage : count.frames;
    stream.status = endOfStream (path, last);
    return stream;
}

} // namespace pliventa::host
