// Draws the panel's built-in pictures and the demo panel's pictures into the resources folder
// given (the repository's resources/), as PNG files: tessaline-draw-pictures RESOURCES.
#include "PanelArtwork.h"

#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tessaline-draw-pictures RESOURCES-FOLDER\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto resources = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    juce::PNGImageFormat png;
    for (const auto& picture : PanelArtwork::allPictures(resources))
    {
        const auto file = resources.getChildFile(picture.file);
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out(file);
        if (!out.openedOk() || !png.writeImageToStream(picture.draw(), out))
        {
            std::cerr << "tessaline-draw-pictures: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
