#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Interleaved frames of one sound in memory, in one of the two storage types: a zone's whole
// sound, or its preload. Written once by the loader that makes it and only read after, by any
// number of zones of any number of instruments (QSampleStore hands the same block to every zone
// that plays the same frames of the same file), so it is held as a shared pointer to const.
struct QSampleBlock
{
    std::vector<int16_t> samples16;
    std::vector<float> samplesFloat;

    size_t bytes() const { return samples16.size() * sizeof(int16_t) + samplesFloat.size() * sizeof(float); }

    // Loader thread. Room for samples zeroed samples of the storage type, and where they start.
    void* allocate(bool sixteenBit, size_t samples)
    {
        if (sixteenBit)
        {
            samples16.assign(samples, 0);
            return samples16.data();
        }
        samplesFloat.assign(samples, 0.0f);
        return samplesFloat.data();
    }

    static std::shared_ptr<const QSampleBlock> ofFloats(std::vector<float> samples)
    {
        auto block = std::make_shared<QSampleBlock>();
        block->samplesFloat = std::move(samples);
        return block;
    }
    static std::shared_ptr<const QSampleBlock> ofInt16(std::vector<int16_t> samples)
    {
        auto block = std::make_shared<QSampleBlock>();
        block->samples16 = std::move(samples);
        return block;
    }
};
