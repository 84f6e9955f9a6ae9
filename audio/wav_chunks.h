// The chunks of a WAV file that are not its sound: LIST/INFO, bext (broadcast timecode), cue,
// iXML, smpl and whatever else a recorder stores. A result carries its input's, after its
// own data chunk, so that cleaning a recording never loses what was written about it.
#pragma once

#include <cstdint>
#include <string>

// The largest total of carried chunks: more is not metadata, and is not carried.
inline constexpr int64_t kMaxCarriedBytes = int64_t{64} << 20;

// Every chunk of the RIFF/WAVE file `drivePath` except "fmt ", "fact", "data" and "ds64", in
// file order, as they are to follow a data chunk: identifier, 32-bit size, body, and a pad
// byte after a body of odd size. Sizes are checked against the file: the walk stops at the
// first chunk that claims more than the file holds, and nothing is carried beyond
// kMaxCarriedBytes. A file whose odd chunks lack the pad byte (as our own reader expects)
// is walked too. "" when there is nothing to carry or the file cannot be read.
std::string OtherChunks(const std::string& drivePath);
