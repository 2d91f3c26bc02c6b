/*
 * Turns the bytes of a SoundFont bank into lists of presets, instruments, zones and samples, then
 * flattens one preset into the zones a player needs. Parsing first records where each chunk lies
 * in the byte buffer, then decodes the fixed-size records from those places, checking each index
 * before later steps rely on it. Resolving walks preset zones, the instruments they name and those
 * instruments' zones, merging generators and modulators from defaults, global zones and local
 * zones. Sample points are not unpacked while parsing: they stay in the buffer and are read or
 * decompressed on request. A separate path lists a bank's presets from a stream without loading
 * its sample data. Failures return false with a message that in most cases names the chunk
 * concerned.
 */
#include "Sf2File.h"

#include "OggVorbisDecoder.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace
{
// Sizes in bytes of one record in each pdta chunk. They serve both as the stride when reading and
// as the divisor that recordCount tests chunk sizes against.
constexpr size_t phdrRecord = 38, bagRecord = 4, modRecord = 10, genRecord = 4, instRecord = 22, shdrRecord = 46;

// The format's names, in generator order; the unused and reserved numbers have none.
constexpr const char* generatorNames[Sf2File::generatorCount] = {"startAddrsOffset",
                                                                 "endAddrsOffset",
                                                                 "startloopAddrsOffset",
                                                                 "endloopAddrsOffset",
                                                                 "startAddrsCoarseOffset",
                                                                 "modLfoToPitch",
                                                                 "vibLfoToPitch",
                                                                 "modEnvToPitch",
                                                                 "initialFilterFc",
                                                                 "initialFilterQ",
                                                                 "modLfoToFilterFc",
                                                                 "modEnvToFilterFc",
                                                                 "endAddrsCoarseOffset",
                                                                 "modLfoToVolume",
                                                                 nullptr,
                                                                 "chorusEffectsSend",
                                                                 "reverbEffectsSend",
                                                                 "pan",
                                                                 nullptr,
                                                                 nullptr,
                                                                 nullptr,
                                                                 "delayModLFO",
                                                                 "freqModLFO",
                                                                 "delayVibLFO",
                                                                 "freqVibLFO",
                                                                 "delayModEnv",
                                                                 "attackModEnv",
                                                                 "holdModEnv",
                                                                 "decayModEnv",
                                                                 "sustainModEnv",
                                                                 "releaseModEnv",
                                                                 "keynumToModEnvHold",
                                                                 "keynumToModEnvDecay",
                                                                 "delayVolEnv",
                                                                 "attackVolEnv",
                                                                 "holdVolEnv",
                                                                 "decayVolEnv",
                                                                 "sustainVolEnv",
                                                                 "releaseVolEnv",
                                                                 "keynumToVolEnvHold",
                                                                 "keynumToVolEnvDecay",
                                                                 "instrument",
                                                                 nullptr,
                                                                 "keyRange",
                                                                 "velRange",
                                                                 "startloopAddrsCoarseOffset",
                                                                 "keynum",
                                                                 "velocity",
                                                                 "initialAttenuation",
                                                                 nullptr,
                                                                 "endloopAddrsCoarseOffset",
                                                                 "coarseTune",
                                                                 "fineTune",
                                                                 "sampleID",
                                                                 "sampleModes",
                                                                 nullptr,
                                                                 "scaleTuning",
                                                                 "exclusiveClass",
                                                                 "overridingRootKey",
                                                                 nullptr,
                                                                 nullptr};

// Generators a preset zone may not set (the format says to ignore them there) and the ones whose
// preset value replaces rather than adds: ranges and the index generators.
bool instrumentOnly(int generator)
{
    using G = Sf2File;
    // A true result has two effects: zoneValues drops the generator from preset zones, and resolve
    // leaves it out when it adds preset values to instrument values. A new generator must fit both
    // uses, or be exempted as the ranges are.
    switch (generator)
    {
        case G::startAddrsOffset:
        case G::endAddrsOffset:
        case G::startloopAddrsOffset:
        case G::endloopAddrsOffset:
        case G::startAddrsCoarseOffset:
        case G::endAddrsCoarseOffset:
        case G::startloopAddrsCoarseOffset:
        case G::endloopAddrsCoarseOffset:
        case G::keynum:
        case G::velocity:
        case G::sampleModes:
        case G::exclusiveClass:
        case G::overridingRootKey:
        // Index generators name a record, so adding a preset's amount to one would select an
        // unrelated sample or instrument.
        case G::sampleID:
        case G::instrument:
        // The two ranges are listed to keep them out of the addition, since resolve intersects
        // them instead. zoneValues exempts them by name so that a preset zone can still set them.
        case G::keyRange:
        case G::velRange:
            return true;
        default:
            return false;
    }
}

// The modulators the format defines as always present (velocity to attenuation and filter,
// pressure and modulation wheel to vibrato, volume, pan, expression, effect sends, pitch wheel).
constexpr Sf2File::Modulator defaultModulators[] = {
    {0x0502, 48, 960, 0, 0}, {0x0102, 8, -2400, 0, 0},      {0x000D, 6, 50, 0, 0},   {0x0081, 6, 50, 0, 0},
    {0x0587, 48, 960, 0, 0}, {0x028A, 17, 1000, 0, 0},      {0x058B, 48, 960, 0, 0}, {0x00DB, 16, 200, 0, 0},
    {0x00DD, 15, 200, 0, 0}, {0x020E, 59, 12700, 0x0010, 0}};

// Little-endian: the bytes 34 12 give 0x1234. There is no bounds check, so the caller must know
// that at + 1 lies inside the buffer.
uint16_t u16At(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// The upper half is widened to uint32_t before the shift, so a top byte of 0x80 or more does not
// land in the sign bit of an int. Four bytes must be readable at the offset.
uint32_t u32At(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(u16At(bytes, at)) | (static_cast<uint32_t>(u16At(bytes, at + 2)) << 16);
}

// Needs four readable bytes. Anything outside printable ASCII becomes '?', so the result can go
// straight into an error message, and such a tag matches none of the names it is compared with.
std::string tagAt(const std::vector<uint8_t>& bytes, size_t at)
{
    std::string tag;
    for (size_t i = 0; i < 4; ++i)
        tag += bytes[at + i] >= 0x20 && bytes[at + i] < 0x7F ? static_cast<char>(bytes[at + i]) : '?';
    return tag;
}

// Names and INFO texts are zero-terminated 8-bit text; bytes above 127 are taken as Latin-1 so
// that what comes out is always valid UTF-8, and control characters become spaces.
std::string textAt(const std::vector<uint8_t>& bytes, size_t at, size_t length)
{
    std::string text;
    // The length test comes first, so a field that fills its whole width without a terminating
    // zero ends there and the byte after it is not read.
    for (size_t i = 0; i < length && bytes[at + i] != 0; ++i)
    {
        const uint8_t c = bytes[at + i];
        if (c < 0x20 || c == 0x7F)
            text += ' ';
        else if (c < 0x80)
            text += static_cast<char>(c);
        else
        {
            // Latin-1 codes equal the first 256 Unicode code points, so two UTF-8 bytes are
            // enough: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    // Trims padding at the end, including control characters that have just become spaces. A name
    // made up only of those comes out empty; leading spaces stay.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// The same 16 bits mean different things by generator: 0xFFFF is -1 for a tuning but 65535 for a
// sample index. Packed ranges also pass through the signed branch, which loses nothing because
// rangeOf masks each byte out again.
int32_t amountOf(uint16_t generator, uint16_t amount)
{
    // Indices are unsigned; everything else the importer reads is a signed amount.
    if (generator == Sf2File::instrument || generator == Sf2File::sampleID)
        return amount;
    // Sign extension happens here: 0xFF9C becomes -100.
    return static_cast<int16_t>(amount);
}
}  // namespace

std::string Sf2File::generatorName(int generator)
{
    // The range test must come before the table lookup, and the null test covers numbers inside
    // the table that have no name. Both cases fall through to a text with the number, such as
    // "generator 14".
    if (generator >= 0 && generator < generatorCount && generatorNames[generator] != nullptr)
        return generatorNames[generator];
    return "generator " + std::to_string(generator);
}

int32_t Sf2File::generatorDefault(int generator)
{
    // These are the starting values at instrument level, where amounts are absolute. Preset
    // amounts are offsets, so resolve starts them from 0 and takes only the range default from
    // here.
    switch (generator)
    {
        case 8:
            return 13500;  // initialFilterFc
        // The bare numbers are positions in generatorNames: 21 and 23 are the two LFO delays, 25
        // to 28 the modulation envelope's delay, attack, hold and decay, 30 its release. Sustain,
        // at 29, is a level and not a time, so it keeps the default 0.
        case 21:
        case 23:
        case 25:
        case 26:
        case 27:
        case 28:
        case 30:  // mod LFO, vib LFO and mod envelope times
        case delayVolEnv:
        case attackVolEnv:
        case holdVolEnv:
        case decayVolEnv:
        case releaseVolEnv:
            // Times are in timecents, where 1200 is a doubling: -12000 is 2^-10 seconds, about one
            // millisecond, which is as good as immediate.
            return -12000;
        case keyRange:
        case velRange:
            // Packed as rangeOf unpacks it: 127 << 8 is 0x7F00, with the low end in the low byte
            // and the high end in the high byte.
            return 127 << 8;  // low 0, high 127
        case keynum:
        case velocity:
        case overridingRootKey:
            // Zero is a valid key number, so "not set" needs a value outside 0 to 127.
            return -1;
        case scaleTuning:
            return 100;
        default:
            return 0;
    }
}

bool Sf2File::isDefaultModulator(const Modulator& modulator)
{
    // Compares with Modulator's own ==, not with identical(), which deliberately looks at fewer
    // fields.
    return std::find(std::begin(defaultModulators), std::end(defaultModulators), modulator)
           != std::end(defaultModulators);
}

const std::vector<Sf2File::Modulator>& Sf2File::defaultModulatorList()
{
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid. combineModulators copies it before changing anything.
    static const std::vector<Modulator> list(std::begin(defaultModulators), std::end(defaultModulators));
    return list;
}

// Can be called again on the same object, because everything from an earlier bank is reset first.
// After a failure the object may hold the parts read before the error, so its lists should be used
// only when this returned true.
bool Sf2File::parse(std::vector<uint8_t> bytes, std::string& error)
{
    *this = Sf2File();
    // Must follow the reset, which would otherwise empty the buffer again. Chunk offsets recorded
    // later are positions in this buffer, so it has to stay unchanged while they are in use.
    data = std::move(bytes);
    // The order matters and && stops at the first failure. Chunks must be located before records
    // are read, the version from INFO must be known before checkSampleData, and checkGenerators
    // compares indices with the finished instrument and sample lists.
    return readChunks(error) && checkSampleData(error) && readPresets(error) && readInstruments(error)
           && readSamples(error) && checkGenerators(error);
}

// Builds a small in-memory bank from everything except the sdta list and runs the normal chunk and
// preset readers over it. The memory needed therefore does not grow with the sample data. The
// stream must be seekable, and its position afterwards is unspecified.
bool Sf2File::readPresetList(std::istream& file, std::vector<Preset>& presets, std::string& error)
{
    // Cleared at the start and filled only at the very end, so every failure leaves the caller
    // with an empty list.
    presets.clear();
    file.seekg(0, std::ios::end);
    // A stream that cannot report its position gives -1 here, which the length test below turns
    // into the "not a SoundFont" error.
    const std::streamoff length = file.tellg();
    file.seekg(0);
    uint8_t header[12] = {};
    if (length < 12 || !file.read(reinterpret_cast<char*>(header), 12) || std::memcmp(header, "RIFF", 4) != 0
        || std::memcmp(header + 8, "sfbk", 4) != 0)
    {
        error = "not a SoundFont 2 file (no RIFF 'sfbk' header)";
        return false;
    }
    // The little-endian helpers take vectors, hence the copy. It also becomes the first 12 bytes
    // of the reduced bank.
    const std::vector<uint8_t> start(header, header + 12);
    const uint32_t riffSize = u32At(start, 4);
    const auto fileSize = static_cast<uint64_t>(length);
    // The RIFF size excludes its own 8-byte header but includes the four bytes of 'sfbk', so 4 is
    // the smallest possible value. The length is at least 12 by now, so the subtraction cannot
    // wrap.
    if (riffSize < 4 || riffSize > fileSize - 8)
    {
        error = "RIFF: size " + std::to_string(riffSize) + " runs past the end of the file (" + std::to_string(fileSize)
                + " bytes)";
        return false;
    }

    // The bank again without its sample data: the same header, then every top-level chunk but
    // the sdta list, copied as they stand, for the same parser to read.
    Sf2File bank;
    bank.data = start;
    // One past the last byte of the RIFF chunk. Data after it in the file is ignored.
    const uint64_t end = 8 + static_cast<uint64_t>(riffSize);
    // The position never passes end: each body is checked to fit, and a pad byte is skipped only
    // when at least four bytes remain. That keeps the unsigned difference from wrapping. A
    // remainder under 8 bytes cannot hold a chunk header and ends the loop.
    for (uint64_t at = 12; end - at >= 8;)
    {
        // Room for the 8-byte chunk header and the 4-byte list type that follows it in a LIST.
        // Zeroed, so a short read leaves defined bytes for the error message.
        uint8_t chunkHeader[12] = {};
        file.seekg(static_cast<std::streamoff>(at));
        const bool isList =
            file.read(reinterpret_cast<char*>(chunkHeader), 8) && std::memcmp(chunkHeader, "LIST", 4) == 0;
        const std::vector<uint8_t> head(chunkHeader, chunkHeader + 8);
        const uint32_t size = u32At(head, 4);
        // The stream state is tested first because a failed read leaves no usable size. The size
        // is compared with the space left, not added to the position.
        if (!file || size > end - at - 8)
        {
            error = tagAt(head, 0) + ": size " + std::to_string(size) + " runs past the end of the RIFF chunk";
            return false;
        }
        // The list type is read only for a LIST with room for it. This moves the stream, which is
        // why copying a chunk seeks back to its header.
        const bool isSampleData = isList && size >= 4 && file.read(reinterpret_cast<char*>(chunkHeader + 8), 4)
                                  && std::memcmp(chunkHeader + 8, "sdta", 4) == 0;
        if (!isSampleData)
        {
            const size_t offset = bank.data.size();
            // The size has already been held against the file's length, so a false size field
            // cannot ask for more memory than the file itself would take.
            bank.data.resize(offset + 8 + size);
            file.seekg(static_cast<std::streamoff>(at));
            if (!file.read(reinterpret_cast<char*>(bank.data.data() + offset), 8 + static_cast<std::streamoff>(size)))
            {
                error = tagAt(head, 0) + ": cut short by the end of the file";
                return false;
            }
        }
        // Moves past header and body for skipped and copied chunks alike.
        at += 8 + static_cast<uint64_t>(size);
        // An odd chunk's pad byte, unless a tag follows at once (as afterChunk decides).
        if ((size & 1) != 0 && end - at >= 4)
        {
            char tag[4] = {};
            file.seekg(static_cast<std::streamoff>(at));
            const bool tagFollows =
                file.read(tag, 4) && std::all_of(tag, tag + 4, [](char c) { return c >= 0x20 && c < 0x7F; });
            if (!tagFollows)
            {
                // The pad is stepped over in the file and, for a copied chunk, reproduced as a
                // zero. Zero is not printable, so afterChunk sees the pad in the copy too and both
                // walks stay aligned.
                ++at;
                if (!isSampleData)
                    bank.data.push_back(0);
            }
        }
        // Looking for a tag near the end of the file can set the end or fail flag, and the next
        // seek and read would then fail for no reason.
        file.clear();
    }
    // The copy's RIFF size covers what was copied.
    const auto copied = static_cast<uint32_t>(bank.data.size() - 8);
    // Stores the size least significant byte first, over the old one at bytes 4 to 7. Without
    // this, readChunks would find the original size larger than the reduced buffer and reject it.
    for (int i = 0; i < 4; ++i)
        bank.data[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(copied >> (8 * i));

    // checkSampleData, readSamples and checkGenerators are left out, since the copy has no sample
    // data to check against. A bank can therefore be listed here and still fail in parse. All nine
    // pdta chunks must still be present.
    if (!bank.readChunks(error) || !bank.readPresets(error))
        return false;
    presets = bank.presetList;
    // Zone ranges point into bag lists that vanish with the temporary bank, so they are zeroed.
    // These entries serve for names and numbers, not for resolving.
    for (auto& preset : presets)
        preset.firstZone = preset.endZone = 0;
    return true;
}

// A chunk of odd size is followed by a pad byte, which the writers of compressed banks leave out:
// where a chunk's tag (four printable characters) follows the body at once, there is no pad.
size_t Sf2File::afterChunk(size_t at, uint32_t size) const
{
    // 8 is the chunk header. For a chunk at 100 with size 5 the body ends at 113: the result is
    // 113 if a tag starts there, otherwise 114.
    const size_t next = at + 8 + static_cast<size_t>(size);
    if ((size & 1) == 0)
        return next;
    // The bounds are tested before any byte is looked at. With fewer than four bytes left no tag
    // can follow, so a pad is assumed; the result may then lie one past the end of the enclosing
    // chunk, which callers must test for.
    const bool tagFollows = next <= data.size() && data.size() - next >= 4
                            && std::all_of(data.begin() + static_cast<std::ptrdiff_t>(next),
                                           data.begin() + static_cast<std::ptrdiff_t>(next + 4),
                                           [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
    return tagFollows ? next : next + 1;
}

// In a SoundFont 2 bank smpl holds 16-bit points only; a SoundFont 3 bank's holds compressed
// streams of any length of bytes too.
bool Sf2File::checkSampleData(std::string& error)
{
    // Depends on the version read from INFO, which may come after sdta in the file, so this can
    // run only once all chunks have been walked.
    if (smpl.present && smpl.size % 2 != 0 && bankInfo.versionMajor != 3)
    {
        error = "sdta/smpl: size " + std::to_string(smpl.size) + " is odd (samples are 16-bit)";
        return false;
    }
    return true;
}

// Walks the top level of the file and hands each LIST to readList. Only positions and INFO texts
// are taken here; the records inside pdta are left to the later steps.
bool Sf2File::readChunks(std::string& error)
{
    // The size test comes first so that both comparisons stay inside the buffer.
    if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0 || std::memcmp(data.data() + 8, "sfbk", 4) != 0)
    {
        error = "not a SoundFont 2 file (no RIFF 'sfbk' header)";
        return false;
    }
    const uint32_t riffSize = u32At(data, 4);
    // A RIFF size smaller than the file is accepted, so trailing bytes after the bank do no harm.
    // Only a size that claims more than the buffer holds is refused.
    if (riffSize < 4 || riffSize > data.size() - 8)
    {
        error = "RIFF: size " + std::to_string(riffSize) + " runs past the end of the file ("
                + std::to_string(data.size()) + " bytes)";
        return false;
    }
    const size_t end = 8 + static_cast<size_t>(riffSize);
    bool seenInfo = false, seenSdta = false, seenPdta = false;
    for (size_t at = 12; end - at >= 8;)
    {
        const std::string tag = tagAt(data, at);
        const uint32_t size = u32At(data, at + 4);
        // Written as a subtraction, which the loop condition keeps from wrapping. Adding a size
        // near 2^32 to the position could overflow where size_t has 32 bits.
        if (size > end - at - 8)
        {
            error = tag + ": size " + std::to_string(size) + " runs past the end of the RIFF chunk";
            return false;
        }
        if (tag == "LIST")
        {
            if (size < 4)
            {
                error = "LIST at byte " + std::to_string(at) + ": size " + std::to_string(size) + " holds no list type";
                return false;
            }
            const std::string type = tagAt(data, at + 8);
            // Only the three known list types are tracked. Others give nullptr, may occur
            // repeatedly and are ignored by readList.
            bool* seen = type == "INFO" ? &seenInfo : type == "sdta" ? &seenSdta : type == "pdta" ? &seenPdta : nullptr;
            if (seen != nullptr && *seen)
            {
                error = "LIST " + type + ": appears twice";
                return false;
            }
            if (seen != nullptr)
                *seen = true;
            // The list's content begins after the 8-byte header and the 4-byte type. Because size
            // is at least 4, the start cannot lie beyond the end, which the loops in readList and
            // readInfo depend on.
            if (!readList(at + 12, at + 8 + size, type, error))
                return false;
        }
        at = afterChunk(at, size);
        // An assumed pad after an odd last chunk can put the position at end + 1. Without this
        // break, the unsigned end - at in the loop condition would wrap to a huge number.
        if (at > end)
            break;
    }
    // Of the three lists only pdta is required here. A missing sdta becomes an error in
    // checkGenerators, and only if a played sample needs it.
    if (!seenPdta)
    {
        error = "LIST pdta: missing (the bank has no presets, instruments or samples)";
        return false;
    }
    return true;
}

// Records the place of each known sub-chunk without reading its content. The range from offset to
// end must lie inside the buffer with offset not above end.
bool Sf2File::readList(size_t offset, size_t end, const std::string& listName, std::string& error)
{
    if (listName == "INFO")
        return readInfo(offset, end, error);
    if (listName != "sdta" && listName != "pdta")
        return true;  // a list this reader has no use for
    for (size_t at = offset; end - at >= 8;)
    {
        const std::string tag = tagAt(data, at);
        const uint32_t size = u32At(data, at + 4);
        const std::string where = listName + "/" + tag;
        if (size > end - at - 8)
        {
            error = where + ": size " + std::to_string(size) + " runs past the end of LIST " + listName;
            return false;
        }
        // Stays null for a sub-chunk with an unknown tag, which is then stepped over without
        // error.
        Chunk* chunk = nullptr;
        if (listName == "sdta")
            chunk = tag == "smpl" ? &smpl : tag == "sm24" ? &sm24 : nullptr;
        else
        {
            Chunk* const named[] = {&phdr, &pbag, &pmod, &pgen, &inst, &ibag, &imod, &igen, &shdr};
            const char* const names[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
            for (size_t i = 0; i < std::size(names); ++i)
                if (tag == names[i])
                    chunk = named[i];
        }
        if (chunk != nullptr)
        {
            // A second copy would replace the recorded offset and size, so records from one chunk
            // would be paired with indices meant for the other.
            if (chunk->present)
            {
                error = where + ": appears twice";
                return false;
            }
            *chunk = {at + 8, size, true};
        }
        at = afterChunk(at, size);
        if (at > end)
            break;
    }
    // Tested after the walk, so the nine chunks may come in any order. A chunk of size 0 counts as
    // present here; recordCount decides whether it may be empty.
    if (listName == "pdta")
    {
        const Chunk* const named[] = {&phdr, &pbag, &pmod, &pgen, &inst, &ibag, &imod, &igen, &shdr};
        const char* const names[] = {"phdr", "pbag", "pmod", "pgen", "inst", "ibag", "imod", "igen", "shdr"};
        for (size_t i = 0; i < std::size(names); ++i)
            if (!named[i]->present)
            {
                error = std::string("pdta/") + names[i] + ": missing";
                return false;
            }
    }
    if (listName == "sdta")
    {
        // Two bytes per point, and an odd last byte in a compressed bank is not counted. This is
        // the limit that readPoints and checkGenerators hold point positions against. It is
        // computed after the loop because sm24 may come before smpl.
        smplPoints = smpl.present ? smpl.size / 2 : 0;
        if (sm24.present && sm24.size > 0)
        {
            // One byte per sample point, padded to an even size.
            if (sm24.size != smplPoints && sm24.size != smplPoints + (smplPoints & 1))
            {
                error = "sdta/sm24: size " + std::to_string(sm24.size) + " does not match smpl ("
                        + std::to_string(smplPoints) + " sample points)";
                return false;
            }
            // Set only for a non-empty sm24 of matching size. readPoints takes a value above 0 as
            // the sign to build 24-bit points, and the match guarantees a low byte for each point.
            sm24Size = sm24.size;
        }
    }
    return true;
}

// Keeps the version and four texts and steps over other INFO entries. If a text entry occurs more
// than once, the last one wins.
bool Sf2File::readInfo(size_t offset, size_t end, std::string& error)
{
    for (size_t at = offset; end - at >= 8;)
    {
        const std::string tag = tagAt(data, at);
        const uint32_t size = u32At(data, at + 4);
        if (size > end - at - 8)
        {
            error = "INFO/" + tag + ": size " + std::to_string(size) + " runs past the end of LIST INFO";
            return false;
        }
        const size_t body = at + 8;
        if (tag == "ifil")
        {
            // The size must be checked before the two 16-bit numbers are read, since a shorter
            // body would have them taken from the next chunk.
            if (size != 4)
            {
                error = "INFO/ifil: size " + std::to_string(size) + " is not 4";
                return false;
            }
            // The major version later decides whether compressed samples and an odd smpl size are
            // accepted.
            bankInfo.versionMajor = u16At(data, body);
            bankInfo.versionMinor = u16At(data, body + 2);
            if (bankInfo.versionMajor != 2 && bankInfo.versionMajor != 3)
            {
                error = "INFO/ifil: version " + std::to_string(bankInfo.versionMajor) + "."
                        + std::to_string(bankInfo.versionMinor) + " is not a SoundFont 2 or 3 bank";
                return false;
            }
        }
        else if (tag == "INAM")
            bankInfo.name = textAt(data, body, size);
        else if (tag == "IENG")
            bankInfo.engineer = textAt(data, body, size);
        else if (tag == "ICOP")
            bankInfo.copyright = textAt(data, body, size);
        else if (tag == "ICMT")
            bankInfo.comment = textAt(data, body, size);
        at = afterChunk(at, size);
        if (at > end)
            break;
    }
    return true;
}

namespace
{
// Turns a chunk's size into a number of records, the terminal one included. For example, a phdr of
// 76 bytes has 2 records of 38: one preset and the terminal. The count is set only when the size
// divides evenly.
bool recordCount(uint32_t size, size_t recordSize, const std::string& where, bool needsTerminal, size_t& count,
                 std::string& error)
{
    if (size % recordSize != 0)
    {
        error = where + ": size " + std::to_string(size) + " is not a multiple of " + std::to_string(recordSize);
        return false;
    }
    count = size / recordSize;
    // Callers that require a terminal record subtract 1 from the count or take the last element of
    // the list, and neither works with zero records. Generator and modulator chunks pass false and
    // may be empty.
    if (needsTerminal && count == 0)
    {
        error = where + ": no records (the terminal record is required)";
        return false;
    }
    return true;
}
}  // namespace

namespace
{
// A header chunk's bag indices (phdr or inst, its terminal record included) must never decrease
// and must stay inside the bag chunk, whose last record only closes the last zone.
bool checkHeaderBags(const std::vector<uint16_t>& bagIndices, size_t bagCount, const std::string& where,
                     const std::string& bagChunk, std::string& error)
{
    // Equal neighbours are allowed and mean a preset or instrument without zones. The first record
    // has nothing to be compared with, and its index need not be 0.
    for (size_t i = 0; i < bagIndices.size(); ++i)
    {
        if (i > 0 && bagIndices[i] < bagIndices[i - 1])
        {
            error = where + ": bag index " + std::to_string(bagIndices[i]) + " of record " + std::to_string(i)
                    + " is below the previous record's " + std::to_string(bagIndices[i - 1]);
            return false;
        }
        // An index equal to the count is refused too, because the bag it names must exist: a
        // zone's end is read from the bag that follows it.
        if (bagIndices[i] >= bagCount)
        {
            error = where + ": bag index " + std::to_string(bagIndices[i]) + " of record " + std::to_string(i)
                    + " is beyond " + bagChunk + " (" + std::to_string(bagCount) + " records)";
            return false;
        }
    }
    return true;
}
}  // namespace

bool Sf2File::readPresets(std::string& error)
{
    // These counts come from the chunk sizes alone. All four are checked before the first record
    // is read, so the reads below stay inside their chunks.
    size_t headers = 0, bags = 0, modulators = 0, generators = 0;
    if (!recordCount(phdr.size, phdrRecord, "pdta/phdr", true, headers, error)
        || !recordCount(pbag.size, bagRecord, "pdta/pbag", true, bags, error)
        || !recordCount(pmod.size, modRecord, "pdta/pmod", false, modulators, error)
        || !recordCount(pgen.size, genRecord, "pdta/pgen", false, generators, error))
        return false;

    // Holds the terminal record's index as well, since a preset's zones end where the next
    // record's begin: indices 0, 2, 5 give the two presets bags 0 to 1 and 2 to 4.
    std::vector<uint16_t> bagIndices(headers);
    for (size_t i = 0; i < headers; ++i)
        bagIndices[i] = u16At(data, phdr.offset + i * phdrRecord + 24);
    if (!checkHeaderBags(bagIndices, bags, "pdta/phdr", "pbag", error))
        return false;
    // Cannot wrap, because recordCount has refused an empty phdr.
    presetList.resize(headers - 1);  // the last record (EOP) only ends the list
    for (size_t i = 0; i + 1 < headers; ++i)
    {
        const size_t at = phdr.offset + i * phdrRecord;
        presetList[i] = {textAt(data, at, 20), u16At(data, at + 20), u16At(data, at + 22), bagIndices[i],
                         bagIndices[i + 1]};
    }

    // Runs last because it decodes what the checked bag indices point to. The names passed along
    // are used only in error messages, so that one function can serve both levels.
    return readZoneLists({pbag, pgen, pmod, "pdta/pbag", "pgen", "pmod"}, bags, generators, modulators, presetBags,
                         presetGenerators, presetModulators, error);
}

// The same steps as readPresets on the instrument chunks. Here the bag index is at byte 20,
// directly after the name, and a record has no other fields.
bool Sf2File::readInstruments(std::string& error)
{
    size_t headers = 0, bags = 0, modulators = 0, generators = 0;
    if (!recordCount(inst.size, instRecord, "pdta/inst", true, headers, error)
        || !recordCount(ibag.size, bagRecord, "pdta/ibag", true, bags, error)
        || !recordCount(imod.size, modRecord, "pdta/imod", false, modulators, error)
        || !recordCount(igen.size, genRecord, "pdta/igen", false, generators, error))
        return false;

    std::vector<uint16_t> bagIndices(headers);
    for (size_t i = 0; i < headers; ++i)
        bagIndices[i] = u16At(data, inst.offset + i * instRecord + 20);
    // zonesOf later relies on this check: each instrument's end bag exists and is not below its
    // first bag.
    if (!checkHeaderBags(bagIndices, bags, "pdta/inst", "ibag", error))
        return false;
    instrumentList.resize(headers - 1);  // the last record (EOI) only ends the list
    for (size_t i = 0; i + 1 < headers; ++i)
        instrumentList[i] = {textAt(data, inst.offset + i * instRecord, 20), bagIndices[i], bagIndices[i + 1]};

    return readZoneLists({ibag, igen, imod, "pdta/ibag", "igen", "imod"}, bags, generators, modulators, instrumentBags,
                         instrumentGenerators, instrumentModulators, error);
}

// The bags of one level and the generators and modulators they point into. Each bag's indices
// must not fall below the previous bag's, and the closing bag's must stay inside the lists, so
// every zone's slice of the lists is valid.
bool Sf2File::readZoneLists(const ZoneChunks& chunks, size_t bags, size_t generators, size_t modulators,
                            std::vector<Bag>& bagList, std::vector<GeneratorRecord>& generatorList,
                            std::vector<Modulator>& modulatorList, std::string& error) const
{
    // The closing bag is stored as well. It is no zone of its own, but zonesOf reads its indices
    // as the end of the last zone.
    bagList.resize(bags);
    for (size_t i = 0; i < bags; ++i)
    {
        const size_t at = chunks.bag.offset + i * bagRecord;
        bagList[i] = {u16At(data, at), u16At(data, at + 2)};
        // Generator and modulator indices are checked separately; each must rise or stay equal.
        // Equal indices give a zone with no entries of that sort.
        if (i > 0
            && (bagList[i].generator < bagList[i - 1].generator || bagList[i].modulator < bagList[i - 1].modulator))
        {
            error = std::string(chunks.bagName) + ": record " + std::to_string(i)
                    + " has indices below the previous record's";
            return false;
        }
    }
    // The indices never decrease, so testing the last bag covers them all. An index equal to the
    // count is valid here, because it marks one past the end. The list is not empty, as
    // recordCount required at least one bag.
    if (bagList.back().generator > generators || bagList.back().modulator > modulators)
    {
        error = std::string(chunks.bagName) + ": indices run beyond " + chunks.generatorName + " ("
                + std::to_string(generators) + " records) or " + chunks.modulatorName + " ("
                + std::to_string(modulators) + " records)";
        return false;
    }
    // Amounts stay as raw 16 bits at this point. Whether they are signed depends on the generator,
    // and amountOf settles that when a zone is read.
    generatorList.resize(generators);
    for (size_t i = 0; i < generators; ++i)
        generatorList[i] = {u16At(data, chunks.generator.offset + i * genRecord),
                            u16At(data, chunks.generator.offset + i * genRecord + 2)};
    modulatorList.resize(modulators);
    for (size_t i = 0; i < modulators; ++i)
    {
        const size_t at = chunks.modulator.offset + i * modRecord;
        // Five 16-bit fields in file order, of which only the third, the amount, is signed.
        modulatorList[i] = {u16At(data, at), u16At(data, at + 2), static_cast<int16_t>(u16At(data, at + 4)),
                            u16At(data, at + 6), u16At(data, at + 8)};
    }
    return true;
}

// Copies the header fields as they stand. Whether start and end fit the sample data is tested in
// checkGenerators, once it is known which samples are played.
bool Sf2File::readSamples(std::string& error)
{
    size_t headers = 0;
    if (!recordCount(shdr.size, shdrRecord, "pdta/shdr", true, headers, error))
        return false;
    sampleList.resize(headers - 1);  // the last record (EOS) only ends the list
    for (size_t i = 0; i + 1 < headers; ++i)
    {
        const size_t at = shdr.offset + i * shdrRecord;
        Sample& sample = sampleList[i];
        sample.name = textAt(data, at, 20);
        // Counted from the start of smpl, in sample points for a plain sample and in bytes for a
        // compressed one. checkGenerators and decodeSample both depend on that difference.
        sample.start = u32At(data, at + 20);
        sample.end = u32At(data, at + 24);
        sample.loopStart = u32At(data, at + 28);
        sample.loopEnd = u32At(data, at + 32);
        sample.sampleRate = u32At(data, at + 36);
        sample.originalPitch = data[at + 40];
        // Signed, unlike the pitch byte before it: 0xFB is a correction of -5.
        sample.pitchCorrection = static_cast<int8_t>(data[at + 41]);
        sample.link = u16At(data, at + 42);
        sample.type = u16At(data, at + 44);
    }
    return true;
}

// Last step of parse. It ties the levels together: preset generators to instruments, instrument
// generators to samples, and played samples to the data in smpl.
bool Sf2File::checkGenerators(std::string& error) const
{
    // Looks at every record in the list, whichever zone it falls in, so an index out of range
    // fails the bank even if no zone would ever reach it.
    for (const GeneratorRecord& record : presetGenerators)
        if (record.generator == instrument && record.amount >= instrumentList.size())
        {
            error = "pdta/pgen: instrument index " + std::to_string(record.amount) + " is beyond inst ("
                    + std::to_string(instrumentList.size()) + " instruments)";
            return false;
        }
    // One flag per sample, set in the loop below after the index has been checked against the same
    // list.
    std::vector<bool> used(sampleList.size(), false);
    for (const GeneratorRecord& record : instrumentGenerators)
        if (record.generator == sampleID)
        {
            if (record.amount >= sampleList.size())
            {
                error = "pdta/igen: sample index " + std::to_string(record.amount) + " is beyond shdr ("
                        + std::to_string(sampleList.size()) + " samples)";
                return false;
            }
            used[record.amount] = true;
        }
    // Only samples some zone plays must hold real data; a bank may carry unused leftovers.
    for (size_t i = 0; i < sampleList.size(); ++i)
    {
        const Sample& sample = sampleList[i];
        // Samples marked as being in ROM have no points in the bank, so their positions cannot be
        // checked against smpl.
        if (!used[i] || sample.inRom())
            continue;
        // The leading "pdta/shdr: " is 11 characters long. The message about a missing smpl cuts
        // it off with substr(11), so the two must be changed together.
        const std::string where = "pdta/shdr: sample '" + sample.name + "' (" + std::to_string(i) + ")";
        // The first condition that holds supplies the message, and the final else moves on to the
        // next sample, so the return below is reached only with an error set. Compressed data is
        // held against smpl's size in bytes and must not be empty; plain data is held against the
        // number of points and may be.
        if (sample.compressed() && bankInfo.versionMajor != 3)
            error = where + " is compressed, which SoundFont 2 banks never are";
        else if (!smpl.present)
            error = "sdta/smpl: missing, but " + where.substr(11) + " needs it";
        else if (sample.compressed() && (sample.start >= sample.end || sample.end > smpl.size))
            error = where + ": compressed data at bytes " + std::to_string(sample.start) + " to "
                    + std::to_string(sample.end) + " lies outside smpl (" + std::to_string(smpl.size) + " bytes)";
        else if (!sample.compressed() && (sample.start > sample.end || sample.end > smplPoints))
            error = where + ": points " + std::to_string(sample.start) + " to " + std::to_string(sample.end)
                    + " lie outside smpl (" + std::to_string(smplPoints) + " points)";
        else if (sample.sampleRate == 0)
            error = where + ": sample rate 0";
        else
            continue;
        return false;
    }
    return true;
}

// Makes one zone per bag by pairing it with the bag after it. Generator indices 0, 3, 7 give two
// zones, with records 0 to 2 and 3 to 6. Equal first and end bags give an empty result.
std::vector<Sf2File::Zone> Sf2File::zonesOf(const std::vector<Bag>& bags, uint32_t firstBag, uint32_t endBag,
                                            size_t generators, size_t modulators) const
{
    // Parsing made sure endBag < bags.size() and that the indices stay inside their chunks.
    std::vector<Zone> zones;
    // Both bag and bag + 1 are read in the body, so the second condition keeps the last bag from
    // being taken as a zone.
    for (uint32_t bag = firstBag; bag < endBag && bag + 1 < bags.size(); ++bag)
        zones.push_back({std::min<uint32_t>(bags[bag].generator, static_cast<uint32_t>(generators)),
                         std::min<uint32_t>(bags[bag + 1].generator, static_cast<uint32_t>(generators)),
                         std::min<uint32_t>(bags[bag].modulator, static_cast<uint32_t>(modulators)),
                         std::min<uint32_t>(bags[bag + 1].modulator, static_cast<uint32_t>(modulators))});
    return zones;
}

namespace
{
// The instrument (preset zone) or sample (instrument zone) a zone plays, or -1 for a zone that
// has none: a global zone when it comes first, otherwise a zone to ignore.
int32_t targetOf(const std::vector<Sf2File::GeneratorRecord>& generators, const Sf2File::Zone& zone, uint16_t target)
{
    // The first matching record decides, in line with zoneValues, which stops at that same record.
    // Amounts are 16-bit and unsigned, so a real index cannot be mistaken for -1.
    for (uint32_t g = zone.firstGenerator; g < zone.endGenerator; ++g)
        if (generators[g].generator == target)
            return generators[g].amount;
    return -1;
}
}  // namespace

// Overlays one zone on what the arrays already hold, so the caller fills them with defaults or
// global values first and entries the zone does not mention survive. Within a zone the last record
// for a generator wins. At preset level the results are offsets, at instrument level absolute
// values.
void Sf2File::zoneValues(const Zone& zone, bool presetLevel, std::array<int32_t, generatorCount>& value,
                         std::bitset<generatorCount>& given, std::vector<int>& unknown) const
{
    const auto& generators = presetLevel ? presetGenerators : instrumentGenerators;
    const uint16_t target = presetLevel ? instrument : sampleID;
    for (uint32_t g = zone.firstGenerator; g < zone.endGenerator; ++g)
    {
        const GeneratorRecord& record = generators[g];
        if (record.generator == target)
            break;  // it ends the zone: anything after it is ignored
        // The range test protects the table lookup here and the array write below. Unknown numbers
        // are collected for the caller, once each, and do not fail the preset.
        if (record.generator >= generatorCount || generatorNames[record.generator] == nullptr)
        {
            if (std::find(unknown.begin(), unknown.end(), record.generator) == unknown.end())
                unknown.push_back(record.generator);
            continue;
        }
        if (presetLevel && instrumentOnly(record.generator) && record.generator != keyRange
            && record.generator != velRange)
            continue;  // not allowed at preset level
        value[record.generator] = amountOf(record.generator, record.amount);
        // Tells a value that was set from one that merely equals the default, which the value
        // array alone cannot show.
        given.set(record.generator);
    }
}

namespace
{
// Modulators are the same one when they take the same sources to the same destination; their
// amounts (and transforms) may differ.
bool identical(const Sf2File::Modulator& a, const Sf2File::Modulator& b)
{
    // The transform is left out as well as the amount, so a modulator that differs only in these
    // replaces or adjusts the other and does not stand beside it.
    return a.source == b.source && a.destination == b.destination && a.amountSource == b.amountSource;
}

// A zone's modulators before the global zone's, which count only where the zone has no identical
// one; within one zone the first of two identical modulators counts.
std::vector<Sf2File::Modulator> levelModulators(const std::vector<Sf2File::Modulator>& global,
                                                const std::vector<Sf2File::Modulator>& local)
{
    // Local entries go in first, and an entry joins only if no identical one is there yet. That
    // single test gives both rules: the zone beats the global zone, and the first beats later
    // duplicates.
    std::vector<Sf2File::Modulator> list;
    for (const auto* source : {&local, &global})
        for (const auto& modulator : *source)
            if (std::none_of(list.begin(), list.end(), [&](const auto& m) { return identical(m, modulator); }))
                list.push_back(modulator);
    return list;
}

// 0x4824 gives low 36 (0x24) and high 72 (0x48). The masks also recover both bytes from a value
// that amountOf made negative. Results can reach 255; resolve limits them to 127.
void rangeOf(int32_t packed, int& low, int& high)
{
    low = packed & 0xFF;
    high = (packed >> 8) & 0xFF;
}
}  // namespace

std::vector<Sf2File::Modulator> Sf2File::modulatorsOf(const Zone& zone, bool presetLevel) const
{
    const auto& modulators = presetLevel ? presetModulators : instrumentModulators;
    // A copy, so callers can merge freely. The iterators are valid because readZoneLists has made
    // sure that indices do not decrease and end inside the list.
    return {modulators.begin() + zone.firstModulator, modulators.begin() + zone.endModulator};
}

// The defaults, each replaced by an identical instrument modulator; instrument modulators with no
// default counterpart join them; preset modulators then add their amounts to identical ones (or
// join, when they change anything).
void Sf2File::combineModulators(ResolvedZone& zone, const std::vector<Modulator>& instrumentLevel,
                                const std::vector<Modulator>& presetLevel)
{
    // Starts from a fresh copy of the defaults, so calling order matters: instrument modulators
    // replace entries before preset modulators add to whatever then stands there.
    zone.modulators = defaultModulatorList();
    for (const Modulator& modulator : instrumentLevel)
    {
        // The whole entry is replaced, transform included. An instrument modulator with amount 0
        // therefore switches a default off.
        const auto same = std::find_if(zone.modulators.begin(), zone.modulators.end(),
                                       [&](const Modulator& m) { return identical(m, modulator); });
        if (same != zone.modulators.end())
            *same = modulator;
        else
            zone.modulators.push_back(modulator);
    }
    for (const Modulator& modulator : presetLevel)
    {
        const auto same = std::find_if(zone.modulators.begin(), zone.modulators.end(),
                                       [&](const Modulator& m) { return identical(m, modulator); });
        // The sum is formed as int and limited before narrowing: 30000 + 5000 becomes 32767 and
        // does not wrap to a negative number. A preset amount of -960 on a default of 960 gives 0,
        // and the entry stays in the list with no effect.
        if (same != zone.modulators.end())
            same->amount = static_cast<int16_t>(std::clamp(same->amount + modulator.amount, -32768, 32767));
        else if (modulator.amount != 0)
            zone.modulators.push_back(modulator);
    }
    // Flags zones that have an active modulator beyond the defaults. Entries with amount 0 do
    // nothing, and those aimed at initialAttenuation are deliberately not counted.
    zone.extraModulators =
        std::any_of(zone.modulators.begin(), zone.modulators.end(),
                    [](const Modulator& m)
                    { return m.amount != 0 && m.destination != initialAttenuation && !isDefaultModulator(m); });
}

// Produces one entry for each pair of preset zone and instrument zone whose key and velocity
// ranges overlap. Needs a bank that parse accepted. True with an empty list is possible, for a
// preset whose zones play nothing.
bool Sf2File::resolve(size_t presetIndex, std::vector<ResolvedZone>& zones, std::string& error) const
{
    zones.clear();
    if (presetIndex >= presetList.size())
    {
        error = "no such preset";
        return false;
    }
    const Preset& preset = presetList[presetIndex];
    const auto presetZones =
        zonesOf(presetBags, preset.firstZone, preset.endZone, presetGenerators.size(), presetModulators.size());

    // Zeros are the neutral start, because preset amounts are added to the instrument's.
    std::array<int32_t, generatorCount> presetGlobal{};
    std::bitset<generatorCount> presetGlobalGiven;
    std::vector<int> unknownGlobal;
    std::vector<Modulator> presetGlobalModulators;
    size_t firstPresetZone = 0;
    // The ranges are the exception: packed 0 would mean key 0 to 0 and exclude nearly everything,
    // so they start at the full range.
    presetGlobal[keyRange] = presetGlobal[velRange] = generatorDefault(keyRange);
    // Only the first zone can be global. It counts as such when it names no instrument, and the
    // zone loop then starts after it.
    if (!presetZones.empty() && targetOf(presetGenerators, presetZones[0], instrument) < 0)
    {
        zoneValues(presetZones[0], true, presetGlobal, presetGlobalGiven, unknownGlobal);
        presetGlobalModulators = modulatorsOf(presetZones[0], true);
        firstPresetZone = 1;
    }

    for (size_t pz = firstPresetZone; pz < presetZones.size(); ++pz)
    {
        const int32_t instrumentIndex = targetOf(presetGenerators, presetZones[pz], instrument);
        // A later zone without an instrument is ignored. The upper bound repeats what
        // checkGenerators established before the index is used.
        if (instrumentIndex < 0 || static_cast<size_t>(instrumentIndex) >= instrumentList.size())
            continue;
        // Each zone works on its own copy of the global state, so what one zone sets does not leak
        // into the next.
        auto presetValue = presetGlobal;
        auto presetGiven = presetGlobalGiven;
        auto presetUnknown = unknownGlobal;
        zoneValues(presetZones[pz], true, presetValue, presetGiven, presetUnknown);
        const auto presetModulatorList = levelModulators(presetGlobalModulators, modulatorsOf(presetZones[pz], true));
        int presetKeyLow, presetKeyHigh, presetVelocityLow, presetVelocityHigh;
        rangeOf(presetValue[keyRange], presetKeyLow, presetKeyHigh);
        rangeOf(presetValue[velRange], presetVelocityLow, presetVelocityHigh);

        const Instrument& instrumentRecord = instrumentList[static_cast<size_t>(instrumentIndex)];
        const auto instrumentZones = zonesOf(instrumentBags, instrumentRecord.firstZone, instrumentRecord.endZone,
                                             instrumentGenerators.size(), instrumentModulators.size());
        // Instrument values are absolute, so each generator starts from its default and not from 0
        // as at preset level.
        std::array<int32_t, generatorCount> instrumentGlobal;
        for (int g = 0; g < generatorCount; ++g)
            instrumentGlobal[static_cast<size_t>(g)] = generatorDefault(g);
        std::bitset<generatorCount> instrumentGlobalGiven;
        // Carries the preset's unknown generators along, so every resolved zone reports those from
        // both levels.
        std::vector<int> instrumentUnknown = presetUnknown;
        std::vector<Modulator> instrumentGlobalModulators;
        size_t firstInstrumentZone = 0;
        // The same rule as for presets, with a sample in place of an instrument: a first zone
        // without one supplies values for the others.
        if (!instrumentZones.empty() && targetOf(instrumentGenerators, instrumentZones[0], sampleID) < 0)
        {
            zoneValues(instrumentZones[0], false, instrumentGlobal, instrumentGlobalGiven, instrumentUnknown);
            instrumentGlobalModulators = modulatorsOf(instrumentZones[0], false);
            firstInstrumentZone = 1;
        }

        for (size_t iz = firstInstrumentZone; iz < instrumentZones.size(); ++iz)
        {
            const int32_t sampleIndex = targetOf(instrumentGenerators, instrumentZones[iz], sampleID);
            if (sampleIndex < 0 || static_cast<size_t>(sampleIndex) >= sampleList.size())
                continue;
            ResolvedZone zone;
            zone.sample = static_cast<uint32_t>(sampleIndex);
            // Zone numbers are positions in the preset's and instrument's full zone lists, so a
            // global zone at 0 makes the first playing zone number 1.
            zone.presetZone = static_cast<uint32_t>(pz);
            zone.instrumentZone = static_cast<uint32_t>(iz);
            zone.value = instrumentGlobal;
            std::bitset<generatorCount> instrumentGiven = instrumentGlobalGiven;
            zone.unknownGenerators = instrumentUnknown;
            // Writes straight into the resolved zone, over the global values placed there just
            // before.
            zoneValues(instrumentZones[iz], false, zone.value, instrumentGiven, zone.unknownGenerators);

            int keyLow, keyHigh, velocityLow, velocityHigh;
            rangeOf(zone.value[keyRange], keyLow, keyHigh);
            rangeOf(zone.value[velRange], velocityLow, velocityHigh);
            // The overlap of both levels: a preset range of 36 to 72 and an instrument range of 60
            // to 127 give 60 to 72. The outer limits hold file values to 0 to 127.
            zone.keyLow = std::max({keyLow, presetKeyLow, 0});
            zone.keyHigh = std::min({keyHigh, presetKeyHigh, 127});
            zone.velocityLow = std::max({velocityLow, presetVelocityLow, 0});
            zone.velocityHigh = std::min({velocityHigh, presetVelocityHigh, 127});
            // An empty overlap shows as low above high. Reversed ranges in the file end up here
            // too.
            if (zone.keyLow > zone.keyHigh || zone.velocityLow > zone.velocityHigh)
                continue;  // the two levels never sound together

            // An instrument left at the filter default 13500 under a preset offset of -1200 ends
            // at 12300. The sum is not limited to a generator's range here, so users of the value
            // must expect results outside it.
            for (int g = 0; g < generatorCount; ++g)
                if (!instrumentOnly(g))
                    zone.value[static_cast<size_t>(g)] += presetValue[static_cast<size_t>(g)];
            // After the loop below, a generator counts as given when either level set it. The
            // preset's flags are taken only for generators whose preset value was added, so a
            // preset range does not mark the instrument's as given.
            zone.given = instrumentGiven;
            for (int g = 0; g < generatorCount; ++g)
                if (!instrumentOnly(g) && presetGiven.test(static_cast<size_t>(g)))
                    zone.given.set(static_cast<size_t>(g));
            // Each level is first reduced to one list, local before global, and only then are the
            // two levels combined with the defaults.
            combineModulators(zone,
                              levelModulators(instrumentGlobalModulators, modulatorsOf(instrumentZones[iz], false)),
                              presetModulatorList);
            // Tested before adding, so exactly maxZonesPerPreset zones are still accepted. The
            // next one fails the call and empties the list, so that a caller never gets part of a
            // preset.
            if (zones.size() == maxZonesPerPreset)
            {
                error =
                    "preset '" + preset.name + "' would need more than " + std::to_string(maxZonesPerPreset) + " zones";
                zones.clear();
                return false;
            }
            zones.push_back(std::move(zone));
        }
    }
    return true;
}

// Copies plain 16-bit points, ignoring any sm24 low bytes. Positions count from the start of smpl,
// not from a sample. For compressed samples smpl holds encoded bytes, so those go through
// decodeSample instead.
void Sf2File::readPoints(uint32_t first, uint32_t count, int16_t* destination) const
{
    for (uint32_t i = 0; i < count; ++i)
    {
        // Summed in 64 bits: near the top of the 32-bit range, first + i would otherwise wrap to 0
        // and return the bank's opening points. Positions past the end give silence.
        const uint64_t point = static_cast<uint64_t>(first) + i;
        destination[i] = point < smplPoints ? static_cast<int16_t>(u16At(data, smpl.offset + point * 2)) : int16_t{0};
    }
}

void Sf2File::readPoints(uint32_t first, uint32_t count, float* destination) const
{
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint64_t point = static_cast<uint64_t>(first) + i;
        // Comes before either read, so both smpl and sm24 are indexed only below smplPoints.
        if (point >= smplPoints)
            destination[i] = 0.0f;
        else if (sm24Size > 0)
        {
            // The smpl value is the top 16 of 24 bits; sm24 holds the low byte.
            const int32_t high = static_cast<int16_t>(u16At(data, smpl.offset + point * 2));
            // Multiplying keeps the sign where shifting a negative number may not, and the low
            // byte is added unsigned: high -1 with low 128 is -256 + 128 = -128. High 16384 with
            // low 0 is 4194304, which divided by 2^23 gives 0.5, the same as 16384 / 32768 in the
            // 16-bit branch.
            const int32_t value = high * 256 + data[sm24.offset + point];
            destination[i] = static_cast<float>(value) / 8388608.0f;
        }
        else
            destination[i] = static_cast<int16_t>(u16At(data, smpl.offset + point * 2)) / 32768.0f;
    }
}

// An upper limit on decoded length, so that a small stream cannot demand unlimited memory. 100000
// bytes allow 6400000 frames; 1000 bytes would allow only 64000, so the floor of 1048576 applies.
// The size is widened before multiplying to avoid 32-bit overflow.
uint64_t Sf2File::maxCompressedFrames(uint32_t bytes)
{
    return std::max<uint64_t>(uint64_t{bytes} * 64, 1 << 20);
}

// Decodes a whole compressed sample on each call and keeps no copy, as the method is const and
// writes only to the caller's vector. Plain samples are refused; readPoints serves those.
bool Sf2File::decodeSample(uint32_t index, std::vector<int16_t>& frames, std::string& error) const
{
    frames.clear();
    // The index is tested first, so the list is not read out of range. Both cases share one
    // message.
    if (index >= sampleList.size() || !sampleList[index].compressed())
    {
        error = "sample " + std::to_string(index) + " is not compressed";
        return false;
    }
    // Parsing made sure a played compressed sample's bytes lie inside smpl.
    const Sample& sample = sampleList[index];
    // An unplayed sample can still be asked for, and its positions were not checked while parsing.
    // Limiting first to smpl's size and end to at least first gives a valid, possibly empty range
    // and meets std::clamp's rule that its lower bound is not above the upper.
    const uint32_t first = std::min(sample.start, smpl.size), end = std::clamp(sample.end, first, smpl.size);
    std::string why;
    // Here start and end count bytes, so they are added to the chunk's offset without doubling,
    // unlike the point positions in readPoints.
    if (OggVorbisDecoder::decodeMono(data.data() + smpl.offset + first, end - first, maxCompressedFrames(end - first),
                                     frames, why))
        return true;
    // The decoder's own reason is appended to the sample's name and number, so the message shows
    // which of many samples failed.
    error = "sdta/smpl: sample '" + sample.name + "' (" + std::to_string(index)
            + "): its compressed data cannot be used: " + why;
    return false;
}
