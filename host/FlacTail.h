#pragma once
// What a FLAC stream holds past the length its STREAMINFO block states, or in all when it
// states none. libsndfile reads a FLAC only up to the stated length and never looks beyond it,
// so audio after it would be dropped without a word; and a stream of unknown length is only
// known to end whole once it has been decoded to its end.

#include <cstdint>
#include <string>

namespace pliventa::host
{

struct FlacTail
{
    enum class Status
    {
        Ends,       ///< the stream ends with its last frame (at the stated length, if one is stated)
        HoldsMore,  ///< audio that decodes follows the stated length
        Damaged,    ///< a frame does not decode, or what follows the last frame is neither audio nor a tag
        NotReached, ///< the stated length could not be reached (the file is shorter, or damaged before it)
    };
    Status status = Status::NotReached;
    /// Frames that decode, from the start to the end of the stream (skipping damaged ones).
    std::uint64_t framesHeld = 0;
    /// Frames that decode from the start up to the first damage (all of them when none).
    std::uint64_t framesIntact = 0;
};

/// Seeks to the last frame `path` states it holds (`statedFrames`, not 0) and decodes from there
/// to the end of the stream: only the stream's last few frames are decoded.
FlacTail decodePastStatedLength (const std::string& path, std::uint64_t statedFrames);

/// Decodes the whole stream of `path`, for a stream whose header states no length.
FlacTail decodeWholeStream (const std::string& path);

/// Whether the bytes of `path` from `offset` to its end are nothing, or only a tag that programs
/// append after the audio: an ID3v1 tag, an APEv2 tag, or an APEv2 tag followed by an ID3v1 one.
bool onlyATagFollows (const std::string& path, std::uint64_t offset);

} // namespace pliventa::host
