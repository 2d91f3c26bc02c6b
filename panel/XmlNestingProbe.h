#pragma once

#include <juce_core/juce_core.h>

// JUCE's XmlDocument parses by recursion, one level of the call stack per level of nesting, and
// deletes the tree the same way; it also expands entities that a DTD declares, recursively and
// without bound. A layout comes from a stranger's file, so before it reaches the parser this
// probe walks the text exactly as the parser will, counting levels without building anything.
class XmlNestingProbe
{
public:
    struct Result
    {
        // The deepest nesting of elements that parsing reaches, counting the document element as
        // 1; counting stops at limit + 1.
        int deepest = 0;

        // The parser would never finish: it goes round a loop without moving on. (It does where a
        // processing instruction inside an element is followed by text.)
        bool endless = false;
    };

    static Result probe(const juce::String& text, int limit);

    // Whether the text has a document type declaration that declares entities, which the
    // parser would expand.
    static bool declaresEntities(const juce::String& text);

private:
    using Pointer = juce::String::CharPointerType;

    enum class Start
    {
        none,    // no element: the parser answers null here
        closed,  // an element without children (empty tag, or one the parser gives up on)
        opened   // an element whose children follow
    };

    enum class Step
    {
        next,
        open,
        close,
        stuck
    };

    XmlNestingProbe(Pointer text, int deepestAllowed) : input(text), limit(deepestAllowed) {}

    bool skipPrologue(juce::String* doctype);
    void readElements(bool repeat);
    Start readElementStart();
    Step readChildStep();
    juce::String readEntity();
    void readQuotedString();
    void skipNextWhiteSpace();
    bool skipPast(int opening, const char* closing);
    juce::juce_wchar readNextChar();
    void enter();

    Pointer input;
    const int limit;
    bool outOfData = false;
    int depth = 0;
    int deepest = 0;
    bool endless = false;
};
