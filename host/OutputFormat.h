#pragma once
// The output file's format: the container comes from the output's name, the sample format
// from the input wherever the container can hold it.

#include <cstdint>
#include <string>

namespace pliventa::host
{

/// The libsndfile format for writing `outputPath` (.wav, .aif, .aiff or .flac, any case) with
/// the input's format `inputFormat`: the input's sample format when the container holds it,
/// else the nearest one it holds (float or 32-bit into FLAC become 24-bit). False with
/// `error` set for any other extension.
bool outputFormatFor (const std::string& outputPath, int inputFormat, int channels, int sampleRate, int& format,
                      std::string& error);

/// The format to open the file with once its length is known: a WAV file past what its
/// 32-bit sizes can count becomes RF64 (the 64-bit WAV). False with `error` set when the
/// container cannot hold that much audio at all (AIFF).
bool formatForLength (int format, int channels, std::int64_t frames, int& formatToOpen, std::string& error);

/// The extension of `path`'s file name with its dot, as it stands; empty when it has none.
std::string extensionOf (const std::string& path);

/// True when `path` ends in an extension the tool writes (.wav, .aif, .aiff or .flac, any case).
bool writesExtension (const std::string& path);

/// The output's name when none is given: beside the input as <input>-pliventa<ext>, with the
/// input's extension when the tool writes that one, else the extension of `inputFormat`'s
/// container.
std::string derivedOutputPath (const std::string& input, int inputFormat);

} // namespace pliventa::host
