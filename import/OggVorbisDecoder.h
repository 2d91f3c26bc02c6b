#pragma once

// Decodes one Ogg Vorbis stream held in memory (a compressed sample of a SoundFont 3 bank) into
// 16-bit frames, through libvorbisfile. Plain C++ with no JUCE, so a fuzz target can compile it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace OggVorbisDecoder
{
// True when this build can decode at all (a build without the library answers false and every
// decode fails saying so).
bool available();

// Any thread. Decodes a whole single-link mono stream into `frames`. False with a message (in
// words a person can act on, without the sample's name, which the caller adds) when the bytes
// are not such a stream, break off, hold a gap, or would decode to more than `maxFrames` frames;
// `frames` is then left empty. Nothing is allocated beyond what the frames decoded so far need.
bool decodeMono(const uint8_t* bytes, size_t size, uint64_t maxFrames, std::vector<int16_t>& frames,
                std::string& error);
}  // namespace OggVorbisDecoder
