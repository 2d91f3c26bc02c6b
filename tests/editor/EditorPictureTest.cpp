// The window in its states, as pictures: empty, an instrument shown, the loading overlay at 0 %,
// at 40 % and waiting for its first fraction, the overlay under a host scale factor of 2, the
// view shown when there are no instruments, the instrument menu (with a folder open, and with a
// bank's presets) and the group menu, and the frame a file hovering over the window shows.
#include "EditorTestSupport.h"
#include "PictureCheck.h"
#include "SourceLibrary.h"

namespace
{
using namespace editortest;

// Renders until two renderings a tenth of a second apart agree: the progress bar glides toward a
// new fraction for up to half a second.
juce::Image settledRendering(juce::Component& component)
{
    auto last = pictures::render(component);
    const auto end = juce::Time::getMillisecondCounter() + loopLimitMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        pumpFor(100);
        auto next = pictures::render(component);
        if (pictures::differingPixels(last, next, 0) == 0)
            return next;
        last = next;
    }
    return last;
}

struct StoredFolderForgotten
{
    StoredFolderForgotten() { forgetStoredFolder(); }
};

// Neighbouring pixels (side by side) that differ by more than 64 of 255 in some channel.
int steepSteps(const juce::Image& image)
{
    int steps = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 1; x < image.getWidth(); ++x)
            if (pictures::channelDifference(image.getPixelAt(x, y), image.getPixelAt(x - 1, y)) > 64)
                ++steps;
    return steps;
}

// Shows the menu the way the window does, but inside a plain light grey canvas instead of on the
// desktop, after the given keys (as the user would press them, to highlight an item or open a
// submenu), and renders the open menus with a margin around them.
juce::Image renderMenu(const juce::PopupMenu& menu, std::initializer_list<int> keys = {})
{
    struct Canvas : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(CTLNGUI::backgroundColour)); }
    } canvas;
    canvas.setBounds(0, 0, 800, 600);
    constexpr int margin = 8;

    juce::PopupMenu shown(menu);
    shown.showMenuAsync(
        juce::PopupMenu::Options().withParentComponent(&canvas).withTargetScreenArea({margin, margin, 0, 0}));
    if (canvas.getNumChildComponents() != 1)
        return {};
    auto* window = canvas.getChildComponent(0);
    for (const int key : keys)
        // A key goes to the menu open last, as it has the keyboard.
        canvas.getChildComponent(canvas.getNumChildComponents() - 1)->keyPressed(juce::KeyPress(key));

    juce::Rectangle<int> area = window->getBounds();
    for (auto* open : canvas.getChildren())
        area = area.getUnion(open->getBounds());
    const auto picture = canvas.createComponentSnapshot(area.expanded(margin).getIntersection(canvas.getLocalBounds()))
                             .convertedToFormat(juce::Image::ARGB);

    juce::PopupMenu::dismissAllActiveMenus();
    // The menus go through the message loop.
    EXPECT_TRUE(pumpUntil([&] { return canvas.getNumChildComponents() == 0; })) << "a menu stayed open";
    return picture;
}

// A window opened while a load runs, so the overlay covers it at once.
struct LoadingWindow
{
    LoadingWindow()
    {
        processor.instrumentFiles.add(
            juce::File::getCurrentWorkingDirectory().getChildFile("Listed.qse").getFullPathName());
        useTestFont(processor);
        processor.loadInProgress = true;
        editor = std::make_unique<CTLNGUI>(processor);
        editor->setVisible(true);
    }
    ~LoadingWindow()
    {
        editor.reset();
        processor.loadInProgress = false;
    }

    StoredFolderForgotten forgotten;
    CTLN processor;
    std::unique_ptr<CTLNGUI> editor;
};

TEST(EditorPictureTest, EmptyWindow)
{
    forgetStoredFolder();
    CTLN processor;
    processor.instrumentFiles.add(
        juce::File::getCurrentWorkingDirectory().getChildFile("Listed.qse").getFullPathName());
    CTLNGUI editor(processor);
    EXPECT_TRUE(pictures::matchesReference(pictures::render(editor), "editor-empty"));
}

TEST(EditorPictureTest, AnInstrumentShownAndAFileHoveringOverIt)
{
    TempFolder folder;
    InstrumentRecipe recipe;
    recipe.colour = demoColour;
    recipe.layout = playerLayout(593, 242);
    writeTestInstrument(folder.file(), "A.qse", recipe);
    LoadedProcessor processor(folder.path());
    CTLNGUI editor(*processor);
    EXPECT_TRUE(pictures::matchesReference(pictures::render(editor), "editor-instrument"));

    // A file hovering shows the window's frame.
    const juce::StringArray hovering{(folder / "Bank.sf2").getFullPathName()};
    ASSERT_TRUE(editor.isInterestedInFileDrag(hovering));
    editor.fileDragEnter(hovering, 10, 10);
    EXPECT_TRUE(pictures::matchesReference(pictures::render(editor), "editor-drop-highlight"));
    // Gone with the file: the window as it was.
    editor.fileDragExit(hovering);
    EXPECT_TRUE(pictures::matchesReference(pictures::render(editor), "editor-instrument"));
}

TEST(EditorPictureTest, LoadingAtAFractionInTheInstrumentsColour)
{
    struct Case
    {
        const char* picture;
        float fraction;
    };
    const Case cases[] = {
        {"loading-0-percent", 0.0f},
        {"loading-40-percent", 0.4f},
    };
    for (const auto& c : cases)
    {
        LoadingWindow window;
        window.editor->setLoadingColour(juce::Colour((juce::uint32)demoColour));
        window.editor->setLoadingProgress(c.fraction);
        EXPECT_TRUE(pictures::matchesReference(settledRendering(*window.editor), c.picture));
    }
}

TEST(EditorPictureTest, LoadingBeforeTheFirstFractionInTheDefaultColours)
{
    LoadingWindow window;
    // The bar's waiting animation moves its stripes one pixel every 15 ms, 50 pixels a round:
    // the picture is taken at the start of a round, and again if the rendering overran the
    // 15 ms in which the stripes stand still.
    pumpFor(100);
    juce::Image picture;
    for (int attempt = 0; attempt < 50 && !picture.isValid(); ++attempt)
    {
        while ((juce::Time::getMillisecondCounter() / 15) % 50 != 0)
            juce::Thread::yield();
        const auto step = juce::Time::getMillisecondCounter() / 15;
        auto rendering = pictures::render(*window.editor);
        if (juce::Time::getMillisecondCounter() / 15 == step)
            picture = rendering;
        else
            juce::Thread::sleep(20);
    }
    ASSERT_TRUE(picture.isValid()) << "no rendering fitted in 15 ms";
    EXPECT_TRUE(pictures::matchesReference(picture, "loading-waiting"));
}

TEST(EditorPictureTest, UnderAHostScaleOfTwoTheWindowIsTwiceAsLargeAndSharp)
{
    LoadingWindow window;
    auto& editor = *window.editor;
    editor.setLoadingColour(juce::Colour((juce::uint32)demoColour));
    editor.setLoadingProgress(0.4f);
    const auto plain = settledRendering(editor);

    // What a host's plug-in wrapper does with a scale factor: the window keeps its own size
    // and the host gives it twice the pixels.
    juce::Component host;
    host.addAndMakeVisible(editor);
    editor.setScaleFactor(2.0f);
    host.setBounds(host.getLocalArea(&editor, editor.getLocalBounds()));
    EXPECT_EQ(host.getBounds(), juce::Rectangle<int>(0, 0, 1200, 500));
    EXPECT_EQ(editor.getBounds(), juce::Rectangle<int>(0, 0, 600, 250));

    const auto sharp = settledRendering(host);
    EXPECT_TRUE(pictures::matchesReference(sharp, "loading-40-percent-x2"));

    // Drawn at the finer pixels, not blown up: the plain rendering stretched to the same size
    // blurs every edge of the text and the wheel.
    juce::Image stretched(juce::Image::ARGB, 1200, 500, true);
    {
        juce::Graphics g(stretched);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(plain, 0, 0, 1200, 500, 0, 0, 600, 250);
    }
    // Edges tell them apart: an edge drawn at the finer pixels is a step of one pixel, an edge
    // blown up is spread over two, so steps of more than a quarter of the range between
    // neighbouring pixels all but vanish (about 70 left, against about 760).
    EXPECT_GT(steepSteps(sharp), 5 * steepSteps(stretched));

    // And it is the same picture: halved again, it is the plain one but for edge pixels.
    juce::Image halved(juce::Image::ARGB, 600, 250, true);
    {
        juce::Graphics g(halved);
        g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
        g.drawImage(sharp, 0, 0, 600, 250, 0, 0, 1200, 500);
    }
    EXPECT_LT(pictures::differingPixels(halved, plain, 48), 600 * 250 / 100);
    host.removeChildComponent(&editor);
}

TEST(EditorPictureTest, NoInstrumentsView)
{
    forgetStoredFolder();
    CTLN processor;
    useTestFont(processor);
    ASSERT_TRUE(processor.instrumentFiles.isEmpty());
    CTLNGUI editor(processor);
    EXPECT_TRUE(pictures::matchesReference(pictures::render(editor), "editor-no-instruments"));
}

TEST(EditorPictureTest, InstrumentMenuWithAFolderOpen)
{
    TempFolder folder;
    const std::pair<const char*, const char*> instruments[] = {{"Keys/Felt.qse", "Felt Piano"},
                                                               {"Keys/Grand.qse", "Grand Piano"},
                                                               {"Keys/Upright.qse", "Upright"},
                                                               {"Pads.old/Glass.qse", "Glass Pad"},
                                                               {"Pads.old/Warm.qse", "Warm Pad"}};
    for (const auto& [file, name] : instruments)
    {
        InstrumentRecipe recipe;
        recipe.name = name;
        const auto target = folder.file().getChildFile(file);
        writeTestInstrument(target.getParentDirectory(), target.getFileName(), recipe);
    }
    LoadedProcessor processor(folder.path());
    useTestFont(*processor);
    processor->loadInstrument(1, {}, {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    CTLNGUI editor(*processor);
    // Menus are drawn in the look a window on the desktop puts in force.
    editor.addToDesktop(0);
    editor.showInstrumentMenu();
    ASSERT_EQ(processor.dialogs->menus.size(), 1u);

    // Down highlights the first folder, right opens it: the instrument that plays is ticked.
    const auto picture = renderMenu(processor.dialogs->menus[0], {juce::KeyPress::downKey, juce::KeyPress::rightKey});
    ASSERT_TRUE(picture.isValid());
    EXPECT_TRUE(pictures::matchesReference(picture, "instrument-menu"));
}

TEST(EditorPictureTest, GroupMenu)
{
    TempFolder folder;
    InstrumentRecipe recipe;
    recipe.groupNames = {"Sustain", "Staccato", "Pizzicato", "Tremolo"};
    writeTestInstrument(folder.file(), "A.qse", recipe);
    LoadedProcessor processor(folder.path());
    useTestFont(*processor);
    CTLNGUI editor(*processor);
    editor.addToDesktop(0);
    editor.selectGroup(2);
    editor.showGroupMenu();
    ASSERT_EQ(processor.dialogs->menus.size(), 1u);

    const auto picture = renderMenu(processor.dialogs->menus[0]);
    ASSERT_TRUE(picture.isValid());
    EXPECT_TRUE(pictures::matchesReference(picture, "group-menu"));
}
}  // namespace

namespace
{
TEST(EditorPictureTest, InstrumentMenuWithABanksPresets)
{
    Library library;
    LoadedProcessor processor(library.folder.path());
    useTestFont(*processor);
    processor->loadInstrument(-1, library.preset(0, 16), {}, false);
    ASSERT_TRUE(waitForLoader(*processor));
    CTLNGUI editor(*processor);
    editor.addToDesktop(0);
    editor.showInstrumentMenu();
    ASSERT_EQ(processor.dialogs->menus.size(), 1u);

    // One folder, so the menu is flat; the bank is a submenu among its files, ticked as it holds
    // the preset that plays. Down twice highlights it, right opens it.
    const auto picture = renderMenu(processor.dialogs->menus[0],
                                    {juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::rightKey});
    ASSERT_TRUE(picture.isValid());
    EXPECT_TRUE(pictures::matchesReference(picture, "instrument-menu-bank"));
}
}  // namespace
