#pragma once
// What a FLAC stream holds past the length its STREAMINFO block states. libsndfile reads a
// FLAC only up to that length and never looks beyond it, so audio after it would be dropped
// without a word.

#include <cstdint>
#include <string>

namespace pliventa::host
{

struct FlacTail
{
    enum class Status
    {
        EndsAtStatedLength, ///< the stream ends where its header says
        HoldsMore,          ///< audio that decodes follows the stated length
        Damaged,            ///< a frame follows the stated length, but none after it decodes
        NotReached,         ///< the stated length could not be reached (the file is shorter, or damaged before it)
    };
    Status status = Status::NotReached;
    /// Frames that decode, from the start to the end of the stream (skipping damaged ones).
    std::uint64_t framesHeld = 0;
};

/// Seeks to the last frame `path` states it holds (`statedFrames`, not 0) and decodes from there
/// to the end of the stream: only the stream's last few frames are decoded. Bytes after the last
/// frame that are no audio (a tag some programs append) end the stream as its end does.
FlacTail decodePastStatedLength (const std::string& path, std::uint64_t statedFrames);

} // namespace pliventa::host
