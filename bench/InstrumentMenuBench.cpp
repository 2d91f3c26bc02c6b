// The instrument menu of a large library: building it from the list, and building and opening it
// the way the window does (the processor's desktop dialogs show it at the mouse), up to its first
// painting. 500 instruments in one folder (a flat menu) and in 25 folders of 20 (a submenu each),
// and the 189 instruments of an imported General MIDI bank in one folder. Runs on a private X
// server, so it needs no display.
#include "BrowserMenus.h"
#include "CTLNDialogs.h"
#include "CTLNEditorLink.h"
#include "VirtualDisplay.h"

#include <benchmark/benchmark.h>

#include <iostream>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace
{
// A list as the processor keeps it: full paths sorted, each with its instrument's name.
struct Library
{
    Library(int count, int folders)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto folder = juce::String("Folder ") + juce::String(i % folders + 1).paddedLeft('0', 2);
            const auto path = "/home/user/Tessaline.instruments/" + folder + "/Instrument " + juce::String(i) + ".qse";
            files.add(path);
        }
        files.sortNatural();
        for (int i = 0; i < files.size(); ++i)
            names.set(files[i], "Instrument number " + juce::String(i + 1));
        current = files[files.size() / 2];
    }

    juce::StringArray files;
    juce::HashMap<juce::String, juce::String> names;
    juce::String current;
};

void drainMessages()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

juce::Component* openMenuWindow()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent(i); window->getName() == "menu")
            return window;
    return nullptr;
}

void BM_BuildInstrumentMenu(benchmark::State& state)
{
    const Library library((int)state.range(0), (int)state.range(1));
    for (auto _ : state)
    {
        auto menu = BrowserMenus::instrumentMenu(library.files, library.names, library.current);
        benchmark::DoNotOptimize(menu);
    }
}

void BM_BuildAndOpenInstrumentMenu(benchmark::State& state)
{
    const Library library((int)state.range(0), (int)state.range(1));
    const auto dialogs = CTLNDialogs::createNative();
    juce::Component window;  // stands for the plug-in's window, which the menu watches
    for (auto _ : state)
    {
        const auto menu = BrowserMenus::instrumentMenu(library.files, library.names, library.current);
        dialogs->showMenu(menu, window, [](int) {});
        auto* shown = openMenuWindow();
        if (shown == nullptr)
        {
            state.SkipWithError("no menu window opened");
            break;
        }
        // The first painting of every item that shows, as the screen would get it.
        auto picture = shown->createComponentSnapshot(shown->getLocalBounds());
        benchmark::DoNotOptimize(picture);

        state.PauseTiming();
        juce::PopupMenu::dismissAllActiveMenus();
        drainMessages();
        state.ResumeTiming();
    }
}

// (instruments, folders)
void libraries(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgNames({"instruments", "folders"});
    benchmark->Args({500, 1})->Args({500, 25})->Args({189, 1});
    benchmark->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildInstrumentMenu)->Apply(libraries);
BENCHMARK(BM_BuildAndOpenInstrumentMenu)->Apply(libraries);
}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string error;
    if (!virtualdisplay::start(error))
    {
        std::cerr << "no display for the menus: " << error << "\n";
        return 1;
    }
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    // The look the processor makes the default, whose menu font the menus use.
    const auto look = CTLNEditorLink::createLookAndFeel();
    juce::LookAndFeel::setDefaultLookAndFeel(look.get());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    return 0;
}
