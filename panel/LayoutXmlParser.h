#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <string_view>

// Reads the XML that panel layouts are written in into JUCE's element tree. Layouts name
// elements and attributes by number (<1>, 2="1"), which XML itself forbids, so this reads the
// dialect JUCE's own writer and reader have always agreed on: any run of letters, digits and
// "_-:." is a name; attributes in single or double quotes; comments, processing instructions and
// a document type declaration are skipped; CDATA sections and text become text elements (text
// that is only whitespace is dropped); the five predefined entities and decimal and hexadecimal
// character references are expanded. Entity declarations are refused.
//
// The text comes from a stranger's file, so it is walked once, front to back, with an explicit
// stack no deeper than the nesting allowed, and every step moves on by at least one byte: the
// cost is bounded by the text's length. Bytes that are not UTF-8 read as U+FFFD; the text ends
// at its end or at a zero byte, whichever comes first. Any thread: nothing is shared.
class LayoutXmlParser
{
public:
    // XmlElement finds an attribute by walking its list, so building one element costs the square
    // of its attribute count; a control has fewer than thirty.
    static constexpr int maximumAttributes = 256;

    // Why a text was refused. Most refusals are mistakes in the XML; the others are limits and
    // rules of this reader that other XML readers may not have.
    enum class Refusal
    {
        none,
        malformed,          // not XML: the message says where it stops making sense
        noElement,          // nothing but blanks, or text before the first element
        unterminatedTag,    // the text ends inside a start or end tag, or a value in one
        unquotedValue,      // an attribute value without quotes
        tooDeep,            // elements nested deeper than allowed
        tooManyAttributes,  // more than maximumAttributes on one element
        declaresEntities    // a document type declaration that declares entities
    };

    struct Result
    {
        std::unique_ptr<juce::XmlElement> root;
        Refusal refusal = Refusal::none;
        juce::String error;  // what is wrong when root is null
    };

    // The document element and everything in it; what follows it is not read. maximumNesting
    // counts the document element as level 1. An attribute given twice keeps its first value.
    static Result parse(std::string_view utf8, int maximumNesting);
};
