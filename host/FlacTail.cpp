#include "host/FlacTail.h"

#include <FLAC/stream_decoder.h>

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
    std::uint64_t framesBeforeDamage = 0;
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
    auto& count = *static_cast<TailCount*> (context);
    if (! count.damaged)
        count.framesBeforeDamage = count.frames;
    count.damaged = true;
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
    if (! FLAC__stream_decoder_seek_absolute (decoder.get(), lastStated) || count.damaged || count.frames == 0)
        return tail;
    FLAC__stream_decoder_process_until_end_of_stream (decoder.get());
    tail.framesHeld = lastStated + (count.damaged ? count.framesBeforeDamage : count.frames);
    tail.status = tail.framesHeld > statedFrames ? FlacTail::Status::HoldsMore : FlacTail::Status::EndsAtStatedLength;
    return tail;
}

} // namespace pliventa::host
