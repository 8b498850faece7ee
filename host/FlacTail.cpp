#include "host/FlacTail.h"

#include <FLAC/stream_decoder.h>

#include <cstdio>
#include <memory>

namespace pliventa::host
{
namespace
{
struct DecoderDeleter
{
    void operator() (FLAC__StreamDecoder* decoder) const { FLAC__stream_decoder_delete (decoder); }
};
using DecoderHandle = std::unique_ptr<FLAC__StreamDecoder, DecoderDeleter>;

/// Frames handed out from the seek target on, and whether the decoder met damage on the way.
struct TailCount
{
    std::uint64_t frames = 0;
    bool damaged = false;
};

FLAC__StreamDecoderWriteStatus countFrames (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                                            void* context)
{
    static_cast<TailCount*> (context)->frames += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void noteDamage (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* context)
{
    static_cast<TailCount*> (context)->damaged = true;
}

/// Whether a FLAC frame's sync code (14 bits of 1, then 0, then the blocking-strategy bit)
/// starts at `offset`: what follows there is meant as audio, not a tag.
bool frameStartsAt (const std::string& path, std::uint64_t offset)
{
    std::FILE* f = std::fopen (path.c_str(), "rb");
    if (f == nullptr)
        return false;
    unsigned char sync[2] = {};
    const bool read = std::fseek (f, static_cast<long> (offset), SEEK_SET) == 0 && std::fread (sync, 1, 2, f) == 2;
    std::fclose (f);
    constexpr unsigned char kSyncHigh = 0xFF, kSyncLowMask = 0xFE, kSyncLow = 0xF8;
    return read && sync[0] == kSyncHigh && (sync[1] & kSyncLowMask) == kSyncLow;
}
} // namespace

FlacTail decodePastStatedLength (const std::string& path, std::uint64_t statedFrames)
{
    FlacTail tail;
    DecoderHandle decoder (FLAC__stream_decoder_new());
    TailCount count;
    if (decoder == nullptr || statedFrames == 0
        || FLAC__stream_decoder_init_file (decoder.get(), path.c_str(), countFrames, nullptr, noteDamage, &count)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return tail;
    // A seek hands out the frame that holds its target from the target on: the last stated
    // frame, then whatever follows it.
    const std::uint64_t lastStated = statedFrames - 1;
    FLAC__uint64 afterStated = 0;
    if (! FLAC__stream_decoder_seek_absolute (decoder.get(), lastStated) || count.damaged || count.frames == 0
        || ! FLAC__stream_decoder_get_decode_position (decoder.get(), &afterStated))
        return tail;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    tail.framesHeld = lastStated + count.frames;
    if (tail.framesHeld > statedFrames)
        tail.status = FlacTail::Status::HoldsMore;
    else if (count.damaged && frameStartsAt (path, afterStated))
        tail.status = FlacTail::Status::Damaged;
    else
        tail.status = FlacTail::Status::EndsAtStatedLength;
    return tail;
}

} // namespace pliventa::host
