// Choosing what plays from the window: the instrument menu's structure and choices, the group
// menu and group selection, previous and next at both ends, the two file choosers and the folder
// the "Open Instrument" one remembers, and the no-instruments view's folder chooser. The dialogs
// are scripted: they record what the window asks and answer as each test says.
#include "BrowserMenus.h"
#include "CNoInstrumentsView.h"
#include "EditorTestSupport.h"
#include "InstrumentFolder.h"
#include "SourceLibrary.h"

namespace
{
using namespace editortest;

const juce::String sep = juce::File::getSeparatorString();

// A menu as text: items as `id "text"`, a star when ticked, "(off)" when disabled; submenus as
// their title with their items in brackets.
juce::String describe(const juce::PopupMenu& menu)
{
    juce::StringArray entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            entries.add(item.text + (item.isEnabled ? "" : " (off)") + "[" + describe(*item.subMenu) + "]");
        else
            entries.add(juce::String(item.itemID) + " \"" + item.text + "\"" + (item.isTicked ? "*" : "")
                        + (item.isEnabled ? "" : " (off)"));
    }
    return entries.joinIntoString(", ");
}

// A path below a root folder that need not exist: the menus only look at the text.
juce::String pathOf(std::initializer_list<const char*> parts)
{
    juce::String path;
    for (const char* part : parts)
        path += sep + part;
    return path;
}

// A label or button of the panel carrying a binding id.
template <typename Control>
void giveId(Control& control, int id)
{
    control.getProperties().set("2", id);
}

// A press, or a double click, on a label of the panel with the id (none for 0), as the window
// hears it.
void onLabel(CTLNGUI& editor, int id, bool doubleClick = false)
{
    juce::Label label;
    if (id != 0)
        giveId(label, id);
    const juce::MouseEvent event(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f}, {}, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &label, &label, juce::Time(), {2.0f, 2.0f}, juce::Time(),
                                 doubleClick ? 2 : 1, false);
    if (doubleClick)
        editor.mouseDoubleClick(event);
    else
        editor.mouseDown(event);
}

void clickButton(CTLNGUI& editor, int id)
{
    juce::TextButton button;
    giveId(button, id);
    editor.buttonClicked(&button);
}

// Instruments in two folders below one library folder: Keys holds Alpha and Bravo, Pads.old
// holds Charlie. The list sorts them as Keys/A, Keys/B, Pads.old/C.
struct TwoFolderLibrary
{
    TwoFolderLibrary()
    {
        const std::pair<const char*, const char*> files[] = {
            {"Keys/A.qse", "Alpha"}, {"Keys/B.qse", "Bravo"}, {"Pads.old/C.qse", "Charlie"}};
        for (const auto& [file, name] : files)
        {
            InstrumentRecipe recipe;
            recipe.name = name;
            const auto target = folder.file().getChildFile(file);
            paths.add(writeTestInstrument(target.getParentDirectory(), target.getFileName(), recipe));
        }
    }

    TempFolder folder;
    juce::StringArray paths;
};

// The groups of an instrument with three, named, none of them current, with the groups at the
// given indices active (through the engine, as a group trigger would make them).
void setGroups(CTLN& processor, int current, std::initializer_list<int> active)
{
    auto& engine = processor.engine;
    engine.deactivateAllGroups();
    for (const int index : active)
        engine.activateGroup(engine.groupAt(index));
    engine.setCurrentGroup(current);
}

std::vector<int> activeGroups(const QInstrument& engine)
{
    std::vector<int> indices;
    for (int i = 0; i < engine.activeGroupCount(); ++i)
        for (int g = 0; g < engine.groupCount(); ++g)
            if (engine.groupAt(g) == engine.activeGroupAt(i))
                indices.push_back(g);
    return indices;
}

// The next processor's "Open Instrument" starts without a remembered folder.
void forgetOpenedFolder()
{
    juce::PropertiesFile settings(PluginSettings::file(), PluginSettings::options());
    settings.removeValue(PluginSettings::loadInstrumentKey);
    settings.save();
}

TEST(BrowserMenusTest, TheInstrumentMenuIsFlatForOneFolderAndHasASubmenuPerFolderOtherwise)
{
    struct Case
    {
        const char* what;
        juce::StringArray files;
        std::vector<std::pair<juce::String, juce::String>> names;  // (path, name)
        juce::String current;
        juce::String expected;
    };
    const auto keysA = pathOf({"lib", "Keys", "A.qse"}), keysB = pathOf({"lib", "Keys", "B.qse"}),
               keysC = pathOf({"lib", "Keys", "C.qse"}), padsX = pathOf({"lib", "Pads.old", "X.qse"}),
               lowerKeysY = pathOf({"lib", "keys", "Y.qse"}), keysUpperA = pathOf({"lib", "Keys", "a.qse"});
    const Case cases[] = {
        {"one folder: flat, in list order, the current one ticked",
         {keysA, keysB, keysC},
         {{keysA, "Felt"}, {keysB, "Grand"}, {keysC, "Upright"}},
         keysB,
         "1 \"Felt\", 2 \"Grand\"*, 3 \"Upright\""},
        {"two folders: a submenu each, titled without extension, in the order of their first file; ids "
         "stay list positions",
         {keysA, padsX, keysC},
         {{keysA, "Felt"}, {padsX, "Glass"}, {keysC, "Upright"}},
         padsX,
         "Keys[1 \"Felt\", 3 \"Upright\"], Pads[2 \"Glass\"*]"},
        {"the first file's folder comes first even when later files sort before it",
         {padsX, keysA},
         {{padsX, "Glass"}, {keysA, "Felt"}},
         {},
         "Pads[1 \"Glass\"], Keys[2 \"Felt\"]"},
        {"an empty list: an empty menu", {}, {}, {}, ""},
        {"a file without a name shows an empty text and can still be chosen",
         {keysA, keysB},
         {{keysA, "Felt"}},
         keysB,
         "1 \"Felt\", 2 \"\"*"},
        {"the current path is compared exactly, case included",
         {keysA, keysB},
         {{keysA, "Felt"}, {keysB, "Grand"}},
         keysB.toLowerCase(),
         "1 \"Felt\", 2 \"Grand\""},
        {"folders that differ only in case are two folders",
         {keysA, lowerKeysY},
         {{keysA, "Felt"}, {lowerKeysY, "Yew"}},
         {},
         "Keys[1 \"Felt\"], keys[2 \"Yew\"]"},
        {"files that differ only in case keep ids of their own",
         {keysA, padsX, keysUpperA},
         {{keysA, "Upper"}, {padsX, "Glass"}, {keysUpperA, "Lower"}},
         keysUpperA,
         "Keys[1 \"Upper\", 3 \"Lower\"*], Pads[2 \"Glass\"]"},
    };
    for (const auto& c : cases)
    {
        juce::HashMap<juce::String, juce::String> names;
        for (const auto& [path, name] : c.names)
            names.set(path, name);
        const auto menu = BrowserMenus::instrumentMenu(c.files, names, c.current);
        EXPECT_EQ(describe(menu), c.expected) << c.what;
    }
}

TEST(BrowserMenusTest, FoldersAndTheirTitles)
{
    struct Case
    {
        juce::String path, folder, title;
    };
    const Case cases[] = {
        {pathOf({"lib", "Pads.old", "X.qse"}), pathOf({"lib", "Pads.old"}), "Pads"},
        {pathOf({"lib", "Strings", "Y.qse"}), pathOf({"lib", "Strings"}), "Strings"},
        // Only the last extension goes.
        {pathOf({"lib", "a.b.c", "Z.qse"}), pathOf({"lib", "a.b.c"}), "a.b"},
        // A file right at the root: the root's title is empty.
        {pathOf({"Root.qse"}), sep, ""},
        // No separator at all: the path is its own folder.
        {"Bare.qse", "Bare.qse", "Bare"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(BrowserMenus::folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(BrowserMenus::folderTitle(BrowserMenus::folderOf(c.path)), c.title) << c.path;
    }
}

TEST(BrowserTest, TheInstrumentMenuLoadsTheChosenInstrumentByItsPlaceInTheList)
{
    TwoFolderLibrary library;
    LoadedProcessor processor(library.folder.path());
    ASSERT_EQ(processor->instrumentFiles, library.paths);
    RecordingEditor editor(*processor);
    auto& dialogs = *processor.dialogs;

    // The button with id 1; the first instrument plays.
    dialogs.menuChoice = 3;
    clickButton(editor, 1);
    ASSERT_EQ(dialogs.menus.size(), 1u);
    EXPECT_EQ(describe(dialogs.menus[0]), "Keys[1 \"Alpha\"*, 2 \"Bravo\"], Pads[3 \"Charlie\"]");
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.paths[2]);
    EXPECT_EQ(processor->currentInstrument().index, 2);

    // A press on a label with id 1 shows it too, with the tick moved; dismissing it loads nothing.
    dialogs.menuChoice = 0;
    onLabel(editor, 1);
    ASSERT_EQ(dialogs.menus.size(), 2u);
    EXPECT_EQ(describe(dialogs.menus[1]), "Keys[1 \"Alpha\", 2 \"Bravo\"], Pads[3 \"Charlie\"*]");
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.paths[2]);

    // A label with another id, or none, shows no menu.
    onLabel(editor, 9);
    onLabel(editor, 0);
    EXPECT_EQ(dialogs.menus.size(), 2u);
}

TEST(BrowserTest, WithNoInstrumentsTheInstrumentMenuIsEmptyAndDoesNothing)
{
    forgetStoredFolder();
    CTLN processor;
    auto dialogs = scriptDialogs(processor);
    RecordingEditor editor(processor);
    dialogs->menuChoice = 1;  // an answer no item gave
    clickButton(editor, 1);
    ASSERT_EQ(dialogs->menus.size(), 1u);
    EXPECT_EQ(dialogs->menus[0].getNumItems(), 0);
    EXPECT_TRUE(processor.requestedInstrumentPath.isEmpty());
    EXPECT_EQ(processor.loaderPool.getNumJobs(), 0);
}

TEST(BrowserTest, ChoosingAGroupLeavesOnlyItActiveAndCurrentAndRefreshesThePanel)
{
    TempFolder folder;
    InstrumentRecipe recipe;
    recipe.groupNames = {"Sustain", "Staccato", "Pizzicato"};
    writeTestInstrument(folder.file(), "A.qse", recipe);
    LoadedProcessor processor(folder.path());
    RecordingEditor editor(*processor);
    editor.setVisible(true);
    auto& engine = processor->engine;
    auto& dialogs = *processor.dialogs;
    setGroups(*processor, 2, {0, 2});
    drainMessages();
    editor.takeProcessorFeed();
    drainMessages();
    const int refreshesBefore = editor.refreshes;

    // The button with id 2: the groups by name, the current one ticked; the user takes the second.
    dialogs.menuChoice = 2;
    clickButton(editor, 2);
    ASSERT_EQ(dialogs.menus.size(), 1u);
    EXPECT_EQ(describe(dialogs.menus[0]), "1 \"Sustain\", 2 \"Staccato\", 3 \"Pizzicato\"*");
    EXPECT_EQ(activeGroups(engine), std::vector<int>{1});
    EXPECT_EQ(engine.currentGroupIndex(), 1);
    for (int g = 0; g < 3; ++g)
        EXPECT_EQ(engine.groupAt(g)->settings.active, g == 1 ? 1 : 0) << g;

    // The engine's notice reaches the panel through the processor: one refresh.
    ASSERT_TRUE(pumpUntil([&] { return editor.refreshes > refreshesBefore; }));
    drainMessages();
    editor.takeProcessorFeed();
    drainMessages();
    EXPECT_EQ(editor.refreshes, refreshesBefore + 1);

    // A press on a label with id 2 shows it too; dismissing it changes nothing.
    dialogs.menuChoice = 0;
    onLabel(editor, 2);
    ASSERT_EQ(dialogs.menus.size(), 2u);
    EXPECT_EQ(describe(dialogs.menus[1]), "1 \"Sustain\", 2 \"Staccato\"*, 3 \"Pizzicato\"");
    EXPECT_EQ(activeGroups(engine), std::vector<int>{1});

    // Indices that name no group do nothing.
    for (const int index : {-1, 3, 100})
    {
        editor.selectGroup(index);
        EXPECT_EQ(activeGroups(engine), std::vector<int>{1}) << index;
        EXPECT_EQ(engine.currentGroupIndex(), 1) << index;
    }
}

TEST(BrowserTest, PreviousAndNextGroupStopAtBothEnds)
{
    TempFolder folder;
    InstrumentRecipe recipe;
    recipe.groupCount = 3;
    writeTestInstrument(folder.file(), "A.qse", recipe);
    LoadedProcessor processor(folder.path());
    RecordingEditor editor(*processor);
    auto& engine = processor->engine;

    struct Case
    {
        const char* what;
        int current;  // -1: none
        int button;   // 6 previous, 7 next
        std::vector<int> active;
        int currentAfter;
    };
    const Case cases[] = {
        {"next without a current group selects the first", -1, 7, {0}, 0},
        {"previous without a current group does nothing", -1, 6, {1, 2}, -1},
        {"next from the first", 0, 7, {1}, 1},
        {"previous on the first does nothing", 0, 6, {1, 2}, 0},
        {"previous from the last", 2, 6, {1}, 1},
        {"next on the last does nothing", 2, 7, {1, 2}, 2},
    };
    for (const auto& c : cases)
    {
        // Two groups active to start with, so that a selection shows as a change of the list.
        setGroups(*processor, c.current, {1, 2});
        clickButton(editor, c.button);
        EXPECT_EQ(activeGroups(engine), c.active) << c.what;
        EXPECT_EQ(engine.currentGroupIndex(), c.currentAfter) << c.what;
    }
}

TEST(BrowserTest, PreviousAndNextInstrumentStopAtBothEndsAndStartFromOneOutsideTheList)
{
    TwoFolderLibrary library;
    LoadedProcessor processor(library.folder.path());
    RecordingEditor editor(*processor);
    InstrumentRecipe outside;
    outside.name = "Outsider";
    TempFolder elsewhere;
    const auto outsider = writeTestInstrument(elsewhere.file(), "O.qse", outside);

    struct Case
    {
        const char* what;
        std::function<void()> act;
        juce::String current;
        int index;
    };
    const Case cases[] = {
        {"previous on the first does nothing", [&] { clickButton(editor, 4); }, library.paths[0], 0},
        {"next", [&] { clickButton(editor, 5); }, library.paths[1], 1},
        {"next again, into the other folder", [&] { clickButton(editor, 5); }, library.paths[2], 2},
        {"next on the last does nothing", [&] { clickButton(editor, 5); }, library.paths[2], 2},
        {"previous", [&] { clickButton(editor, 4); }, library.paths[1], 1},
        {"a file from outside the list has no place in it", [&] { processor->loadInstrument(-1, outsider, {}, false); },
         outsider, -1},
        {"next from outside the list is the first", [&] { clickButton(editor, 5); }, library.paths[0], 0},
    };
    for (const auto& c : cases)
    {
        c.act();
        ASSERT_TRUE(waitForLoader(*processor)) << c.what;
        EXPECT_EQ(processor->currentInstrument().path, c.current) << c.what;
        EXPECT_EQ(processor->currentInstrument().index, c.index) << c.what;
    }
}

TEST(BrowserTest, OpenInstrumentRemembersItsFolderAcrossWindowsAndARestart)
{
    TwoFolderLibrary library;
    TempFolder elsewhere;
    InstrumentRecipe outside;
    outside.name = "Outsider";
    outside.layout = playerLayout(320, 160);
    const auto outsider = writeTestInstrument(elsewhere.file(), "O.qse", outside);
    const auto moduleFolder = InstrumentFolder::folderOfThisModule();
    ASSERT_TRUE(moduleFolder.isDirectory());
    forgetOpenedFolder();

    {
        LoadedProcessor processor(library.folder.path());
        auto& dialogs = *processor.dialogs;
        {
            HostWindow window(*processor);
            auto* editor = window.as<CTLNGUI>();

            // The first one starts in the module's folder. Cancelled: nothing loads, nothing is kept.
            dialogs.filePolicy = DialogLog::Policy::cancel;
            onLabel(*editor, 1, true);
            ASSERT_EQ(dialogs.chooserTitles, juce::StringArray("Open Instrument"));
            EXPECT_EQ(dialogs.chooserStarts.back(), moduleFolder);
            EXPECT_EQ(dialogs.chooserPatterns.strings.getLast(), "*.qse;*.sfz;*.sf2;*.sf3");
            ASSERT_TRUE(waitForLoader(*processor));
            EXPECT_EQ(processor->currentInstrument().path, library.paths[0]);
            EXPECT_FALSE(processor->settings->containsKey(PluginSettings::loadInstrumentKey));

            // A file from outside the instrument folder: it loads with no place in the list, its
            // panel shows, and its folder is kept.
            dialogs.filePolicy = DialogLog::Policy::choose;
            dialogs.fileToChoose = juce::File(outsider);
            editor->showOpenInstrumentChooser();
            EXPECT_EQ(dialogs.chooserStarts.back(), moduleFolder);
            ASSERT_TRUE(waitForLoader(*processor));
            EXPECT_EQ(processor->currentInstrument().path, outsider);
            EXPECT_EQ(processor->currentInstrument().index, -1);
            EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 320, 160));
            EXPECT_EQ(processor->settings->getValue(PluginSettings::loadInstrumentKey), elsewhere.path());

            // The instrument menu has nothing ticked then.
            clickButton(*editor, 1);
            EXPECT_EQ(describe(dialogs.menus.back()), "Keys[1 \"Alpha\", 2 \"Bravo\"], Pads[3 \"Charlie\"]");

            // A double click on a label with another id opens nothing.
            onLabel(*editor, 2, true);
            EXPECT_EQ(dialogs.chooserTitles.size(), 2);
        }

        // The next window of the same processor starts where the last file came from.
        HostWindow window(*processor);
        dialogs.filePolicy = DialogLog::Policy::cancel;
        window.as<CTLNGUI>()->showOpenInstrumentChooser();
        EXPECT_EQ(dialogs.chooserStarts.back(), elsewhere.file());
    }

    // A restart: a new processor reads the settings file the last one saved as it went.
    LoadedProcessor restarted(library.folder.path());
    HostWindow window(*restarted);
    window.as<CTLNGUI>()->showOpenInstrumentChooser();
    ASSERT_EQ(restarted.dialogs->chooserStarts.size(), 1u);
    EXPECT_EQ(restarted.dialogs->chooserStarts.back(), elsewhere.file());
}

TEST(BrowserTest, LoadInstrumentAlwaysStartsInTheModulesFolderAndKeepsNothing)
{
    TwoFolderLibrary library;
    TempFolder elsewhere;
    const auto outsider = writeTestInstrument(elsewhere.file(), "O.qse", {});
    forgetOpenedFolder();
    LoadedProcessor processor(library.folder.path());
    auto& dialogs = *processor.dialogs;
    RecordingEditor editor(*processor);
    const auto moduleFolder = InstrumentFolder::folderOfThisModule();

    // Cancelled: nothing happens.
    clickButton(editor, 3);
    ASSERT_EQ(dialogs.chooserTitles, juce::StringArray("Load Instrument"));
    EXPECT_EQ(dialogs.chooserStarts.back(), moduleFolder);
    EXPECT_EQ(dialogs.chooserPatterns.strings.getLast(), "*.qse;*.sfz;*.sf2;*.sf3");
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.paths[0]);

    // A file from elsewhere loads; its folder is not kept, and the next chooser starts where the
    // first did.
    dialogs.filePolicy = DialogLog::Policy::choose;
    dialogs.fileToChoose = juce::File(outsider);
    clickButton(editor, 3);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, outsider);
    EXPECT_FALSE(processor->settings->containsKey(PluginSettings::loadInstrumentKey));
    dialogs.fileToChoose = juce::File(library.paths[1]);
    clickButton(editor, 3);
    EXPECT_EQ(dialogs.chooserStarts.back(), moduleFolder);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.paths[1]);
    EXPECT_EQ(processor->currentInstrument().index, 1);
}

TEST(BrowserTest, AnswersAfterTheWindowClosedLoadChosenFilesButNoMenuChoice)
{
    TwoFolderLibrary library;
    LoadedProcessor processor(library.folder.path());
    auto& dialogs = *processor.dialogs;
    dialogs.holdMenus = true;
    dialogs.filePolicy = DialogLog::Policy::hold;
    {
        HostWindow window(*processor);
        clickButton(*window.as<CTLNGUI>(), 1);
        clickButton(*window.as<CTLNGUI>(), 3);
    }
    // The menu went with its window: a late answer is dropped.
    dialogs.answerHeldMenus(2);
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.paths[0]);
    // The file the user chose is what they asked the processor for.
    dialogs.answerHeld(true, juce::File(library.paths[2]));
    ASSERT_TRUE(waitForLoader(*processor));
    EXPECT_EQ(processor->currentInstrument().path, library.paths[2]);
}

TEST(BrowserTest, DuringALoadTheGroupsAreNeitherListedNorSelected)
{
    TempFolder folder;
    InstrumentRecipe quick;
    quick.groupCount = 2;
    writeTestInstrument(folder.file(), "A.qse", quick);
    InstrumentRecipe slow;
    slow.missingSample = "Gone.wav";
    const auto b = writeTestInstrument(folder.file(), "B.qse", slow);
    LoadedProcessor processor(folder.path(), DialogLog::Policy::hold);
    RecordingEditor editor(*processor);

    // B waits for the user to find its sample: its groups are being built.
    processor->loadInstrument(-1, b, {}, false);
    ASSERT_TRUE(pumpUntil([&] { return processor.dialogs->held.size() == 1; }));
    clickButton(editor, 2);
    clickButton(editor, 7);
    editor.selectGroup(0);
    EXPECT_TRUE(processor.dialogs->menus.empty());

    processor.dialogs->answerHeld(false);
    ASSERT_TRUE(waitForLoader(*processor));
    ASSERT_EQ(processor->currentInstrument().path, b);
    clickButton(editor, 2);
    EXPECT_EQ(processor.dialogs->menus.size(), 1u);
}

// (The view leading to a folder with instruments, whose first instrument's panel then takes
// its place, is the window's own test.)
TEST(BrowserTest, TheNoInstrumentsViewStaysWhileNoChosenFolderHoldsInstruments)
{
    TempFolder empty;
    empty.file().getChildFile("notes.txt").replaceWithText("no instruments here");
    forgetStoredFolder();
    CTLN processor;
    auto dialogs = scriptDialogs(processor);
    HostWindow window(processor);
    auto* editor = window.as<CTLNGUI>();
    auto* view = dynamic_cast<CNoInstrumentsView*>(editor->getNoInstrumentsView());
    ASSERT_NE(view, nullptr);

    struct Case
    {
        const char* what;
        DialogLog::Policy policy;
        juce::File folder;
    };
    const Case cases[] = {
        {"cancelled", DialogLog::Policy::cancel, {}},
        {"no folder given", DialogLog::Policy::choose, {}},
        {"a folder that is not there", DialogLog::Policy::choose, empty.file().getChildFile("gone")},
        {"a folder without instruments", DialogLog::Policy::choose, empty.file()},
    };
    for (const auto& c : cases)
    {
        dialogs->chooserTitles.clear();
        dialogs->policy = c.policy;
        dialogs->folderToChoose = c.folder;
        view->getChooseButton().triggerClick();
        // A click reaches the button's handler through the message loop.
        ASSERT_TRUE(pumpUntil([&] { return dialogs->chooserTitles.size() == 1; })) << c.what;
        EXPECT_EQ(dialogs->chooserTitles[0], "Locate instrument folder") << c.what;
        EXPECT_EQ(dialogs->chooserStarts.back(), juce::File::getSpecialLocation(juce::File::userHomeDirectory))
            << c.what;
        ASSERT_TRUE(waitForLoader(processor)) << c.what;
        EXPECT_TRUE(view->isVisible()) << c.what;
        EXPECT_FALSE(editor->getPanel()->isVisible()) << c.what;
        EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 600, 250)) << c.what;
        EXPECT_TRUE(processor.requestedInstrumentPath.isEmpty()) << c.what;
        EXPECT_FALSE(processor.settings->containsKey(PluginSettings::instrumentFolderKey())) << c.what;
    }
}

juce::Component* openDesktopMenu()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent(i); window->getName() == "menu" && window->isVisible())
            return window;
    return nullptr;
}

TEST(BrowserTest, DesktopMenusAnswerWithTheChosenItemAndGoWithTheirWindow)
{
    const auto dialogs = CTLNDialogs::createNative();
    juce::PopupMenu menu;
    menu.addItem(1, "One");
    menu.addItem(2, "Two");
    std::vector<int> answers;
    // A window on the screen with the keyboard, as the plug-in's is while the user works in it
    // (a menu goes by itself once no window of the process has the keyboard).
    auto owner = std::make_unique<juce::Component>();
    owner->setBounds(0, 0, 200, 100);
    owner->setWantsKeyboardFocus(true);
    owner->addToDesktop(0);
    owner->setVisible(true);
    owner->grabKeyboardFocus();
    ASSERT_TRUE(owner->hasKeyboardFocus(false));

    // Down twice and return, as a user at the keyboard would choose the second item.
    dialogs->showMenu(menu, *owner, [&](int result) { answers.push_back(result); });
    auto* window = openDesktopMenu();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(answers.empty());  // later, not now
    for (const int key : {juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey})
        window->keyPressed(juce::KeyPress(key));
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0], 2);
    ASSERT_TRUE(pumpUntil([&] { return openDesktopMenu() == nullptr; }));

    // The window that asked closes while its menu is open: the menu goes, answered as dismissed.
    dialogs->showMenu(menu, *owner, [&](int result) { answers.push_back(result); });
    ASSERT_TRUE(pumpUntil([&] { return openDesktopMenu() != nullptr; }));
    drainMessages();
    ASSERT_NE(openDesktopMenu(), nullptr);
    ASSERT_EQ(answers.size(), 1u);
    owner.reset();
    ASSERT_TRUE(pumpUntil([&] { return answers.size() == 2 && openDesktopMenu() == nullptr; }));
    EXPECT_EQ(answers[1], 0);
}
}  // namespace

namespace
{
// What a file or folder dropped onto the window does.
TEST(BrowserTest, WhatIsDroppedOntoTheWindowOpensOrIsRefusedWithANote)
{
    struct Case
    {
        const char* what;
        std::function<juce::StringArray(const Library&)> dropped;
        bool agree = false;  // to the question a folder asks
        std::function<void(const Library&, LoadedProcessor&)> check;
    };
    const Case cases[] = {
        {"an SFZ file opens", [](const Library& l) { return juce::StringArray{l.sfz}; }, false,
         [](const Library& l, LoadedProcessor& p) { EXPECT_EQ(p->currentInstrument().path, l.sfz); }},
        {"a bank opens its first preset", [](const Library& l) { return juce::StringArray{l.bank}; }, false,
         [](const Library& l, LoadedProcessor& p) { EXPECT_EQ(p->currentInstrument().path, l.preset(0, 0)); }},
        {"a folder asks, and agreed to, becomes the instrument folder",
         [](const Library& l) { return juce::StringArray{(l.folder / "more").getFullPathName()}; }, true,
         [](const Library& l, LoadedProcessor& p)
         {
             ASSERT_EQ(p.dialogs->questions.size(), 1);
             EXPECT_TRUE(p.dialogs->questions[0].contains("as the instrument folder?"));
             EXPECT_EQ(p->instrumentFolder, (l.folder / "more").getFullPathName());
             EXPECT_EQ(p->currentInstrument().path, (l.folder / "more/Other.qse").getFullPathName());
         }},
        {"a folder asks, and refused, changes nothing",
         [](const Library& l) { return juce::StringArray{(l.folder / "more").getFullPathName()}; }, false,
         [](const Library& l, LoadedProcessor& p)
         {
             EXPECT_EQ(p.dialogs->questions.size(), 1);
             EXPECT_EQ(p->instrumentFolder, l.folder.path());
         }},
        {"any other file is refused with a note",
         [](const Library& l) { return juce::StringArray{(l.folder / "notes.txt").getFullPathName()}; }, false,
         [](const Library& l, LoadedProcessor& p)
         {
             EXPECT_EQ(p->currentInstrument().path, l.own);
             ASSERT_EQ(p.dialogs->infoTexts.size(), 1);
             EXPECT_TRUE(p.dialogs->infoTexts[0].contains("Not an instrument: notes.txt"));
         }},
        {"several files at once are refused with a note",
         [](const Library& l) {
             return juce::StringArray{l.sfz, l.bank};
         },
         false,
         [](const Library& l, LoadedProcessor& p)
         {
             EXPECT_EQ(p->currentInstrument().path, l.own);
             ASSERT_EQ(p.dialogs->infoTexts.size(), 1);
             EXPECT_TRUE(p.dialogs->infoTexts[0].contains("2 files dropped at once"));
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Library library;
        (library.folder / "notes.txt").replaceWithText("not an instrument");
        InstrumentRecipe other;
        writeTestInstrument(library.folder / "more", "Other.qse", other);
        LoadedProcessor processor(library.folder.path());
        processor.dialogs->agree = c.agree;
        ASSERT_EQ(processor->currentInstrument().path, library.own);
        CTLNGUI editor(*processor);
        const auto files = c.dropped(library);
        ASSERT_TRUE(editor.isInterestedInFileDrag(files));
        editor.fileDragEnter(files, 10, 10);
        EXPECT_TRUE(editor.isShowingDropHighlight());
        editor.filesDropped(files, 10, 10);
        EXPECT_FALSE(editor.isShowingDropHighlight());
        ASSERT_TRUE(waitForLoader(*processor));
        c.check(library, processor);
    }
}
}  // namespace
