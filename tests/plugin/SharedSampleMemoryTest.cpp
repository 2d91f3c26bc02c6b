// Processors in one process share the sample memory of an instrument they both play, and the
// information view of each says what its instrument takes.
#include "PluginTestSupport.h"
#include "instrument/QGroup.h"
#include "instrument/QZone.h"
#include "sound/QSampleStore.h"

#include <gtest/gtest.h>

namespace
{
using namespace plugintest;

TEST(SharedSampleMemory, TwoProcessorsPlayingOneFileHoldItsFramesOnce)
{
    TempFolder library;
    InstrumentRecipe recipe;
    writeTestInstrument(library.file(), "A.qse", recipe);
    QSampleStore& store = QSampleStore::instance();
    const size_t before = store.blockCount();
    {
        LoadedProcessor first(library.path());
        const int blocks = first->engine.memoryUse().sampleBlocks;
        ASSERT_GT(blocks, 0);
        EXPECT_EQ(store.blockCount(), before + static_cast<size_t>(blocks));

        LoadedProcessor second(library.path());
        EXPECT_EQ(store.blockCount(), before + static_cast<size_t>(blocks));
        EXPECT_EQ(first->engine.groupAt(0)->zoneAt(0)->memory, second->engine.groupAt(0)->zoneAt(0)->memory);
        EXPECT_TRUE(first->infoText().contains("\nMemory: "));
    }
    EXPECT_EQ(store.blockCount(), before) << "the last processor to go frees them";
}
}  // namespace
