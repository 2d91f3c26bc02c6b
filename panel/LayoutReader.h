#pragma once

#include "PanelLayout.h"

#include <string>
#include <string_view>

// Reads the XML layout an instrument carries into a PanelLayout: the root "Player" with the
// panel's size and web address, the picture store ("Images", decoded here) and the control
// elements with their attributes. Message thread or any other: it touches nothing shared.
class LayoutReader
{
public:
    static constexpr const char* formatErrorTitle = "Layout XML Format Error";
    static constexpr const char* noPlayerTitle = "Tessaline";
    static constexpr const char* noPlayerMessage = "No Player Node found";

    // Elements nested deeper than this are refused; a layout needs three levels.
    static constexpr int maximumNesting = 64;

    // Controls lie inside this distance of the panel's corner, so no edge arithmetic overflows.
    static constexpr int maximumCoordinate = 65536;

    static PanelLayout read(const juce::String& text);

    // The engine keeps the layout as UTF-8 bytes.
    static PanelLayout read(const std::string& utf8);
    static PanelLayout read(const char* utf8) { return read(std::string(utf8)); }

    // The layout's document element, read by LayoutXmlParser with the limits above and checked to
    // be "Player"; null with the error's title and message when it is not, for tools that
    // rewrite a layout.
    struct Document
    {
        std::unique_ptr<juce::XmlElement> root;
        juce::String errorTitle;
        juce::String errorMessage;
    };
    static Document parse(std::string_view utf8);

private:
    static PanelLayout readDocument(const Document& document);
};
