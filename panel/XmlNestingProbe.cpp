#include "XmlNestingProbe.h"

#include <cstring>

// Each function below takes the same steps over the text as the XmlDocument function of the same
// name (JUCE 7), so that the input pointer stays where the parser's would be; only the building
// of elements and attributes is left out.

namespace
{
bool isIdentifierChar(juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit(c) || c == '_' || c == '-' || c == ':' || c == '.';
}

juce::String::CharPointerType findEndOfToken(juce::String::CharPointerType p)
{
    while (isIdentifierChar(*p))
        ++p;
    return p;
}
}  // namespace

XmlNestingProbe::Result XmlNestingProbe::probe(const juce::String& text, int limit)
{
    if (text.isEmpty())
        return {};
    XmlNestingProbe probe(text.getCharPointer(), limit);
    if (!probe.skipPrologue(nullptr))
        return {};
    probe.readElements(false);
    return {probe.deepest, probe.endless};
}

bool XmlNestingProbe::declaresEntities(const juce::String& text)
{
    juce::String doctype;
    XmlNestingProbe probe(text.getCharPointer(), 0);
    // The parser finds entity definitions only among the whitespace-separated pieces of the DTD
    // and of texts taken from it, so a DTD without this text declares none.
    return probe.skipPrologue(&doctype) && doctype.containsIgnoreCase("<!entity");
}

// The header and the DTD, as parseHeader and parseDTD read them; false where the parser stops.
bool XmlNestingProbe::skipPrologue(juce::String* doctype)
{
    skipNextWhiteSpace();
    if (juce::CharacterFunctions::compareUpTo(input, juce::CharPointer_ASCII("<?xml"), 5) == 0)
    {
        const auto headerEnd = juce::CharacterFunctions::find(input, juce::CharPointer_ASCII("?>"));
        if (headerEnd.isEmpty())
            return false;
        input = headerEnd + 2;
        skipNextWhiteSpace();
    }

    if (juce::CharacterFunctions::compareUpTo(input, juce::CharPointer_ASCII("<!DOCTYPE"), 9) == 0)
    {
        input += 9;
        const auto start = input;
        for (int n = 1; n > 0;)
        {
            const auto c = readNextChar();
            if (outOfData)
                return false;
            if (c == '<')
                ++n;
            else if (c == '>')
                --n;
        }
        if (doctype != nullptr)
            *doctype = juce::String(start, input - 1);
    }
    return true;
}

void XmlNestingProbe::enter()
{
    ++depth;
    deepest = std::max(deepest, depth);
}

// readNextElement with its recursion turned into a count of open levels; with repeat, as the
// parser reads the elements of an entity's text, one after another until none is left.
void XmlNestingProbe::readElements(bool repeat)
{
    do
    {
        const auto start = readElementStart();
        if (start == Start::none)
            return;
        if (start == Start::opened)
        {
            int levels = 1;
            enter();
            while (levels > 0 && deepest <= limit && !endless)
            {
                switch (readChildStep())
                {
                    case Step::stuck:
                        endless = true;
                        break;
                    case Step::next:
                        break;
                    case Step::open:
                        ++levels;
                        enter();
                        break;
                    case Step::close:
                        --levels;
                        --depth;
                        break;
                }
            }
        }
    } while (repeat && deepest <= limit && !endless);
}

XmlNestingProbe::Start XmlNestingProbe::readElementStart()
{
    skipNextWhiteSpace();
    if (outOfData || *input != '<')
        return Start::none;

    ++input;
    auto endOfToken = findEndOfToken(input);
    if (endOfToken == input)
    {
        skipNextWhiteSpace();
        endOfToken = findEndOfToken(input);
        if (endOfToken == input)
            return Start::none;
    }
    input = endOfToken;

    for (;;)
    {
        skipNextWhiteSpace();
        const auto c = *input;
        if (c == '/' && input[1] == '>')
        {
            input += 2;
            return Start::closed;
        }
        if (c == '>')
        {
            ++input;
            return Start::opened;
        }
        if (isIdentifierChar(c))
        {
            const auto attNameEnd = findEndOfToken(input);
            if (attNameEnd != input)
            {
                input = attNameEnd;
                skipNextWhiteSpace();
                if (readNextChar() == '=')
                {
                    skipNextWhiteSpace();
                    const auto nextChar = *input;
                    if (nextChar == '"' || nextChar == '\'')
                    {
                        readQuotedString();
                        continue;
                    }
                }
                else
                    return Start::closed;
            }
        }
        return Start::closed;
    }
}

// One turn of readChildElements' loop.
XmlNestingProbe::Step XmlNestingProbe::readChildStep()
{
    const auto preWhitespaceInput = input;
    skipNextWhiteSpace();
    if (outOfData)
        return Step::close;

    if (*input == '<')
    {
        const auto c1 = input[1];
        if (c1 == '/')
        {
            const auto closeTag = input.indexOf(static_cast<juce::juce_wchar>('>'));
            if (closeTag >= 0)
                input += closeTag + 1;
            return Step::close;
        }
        if (c1 == '!' && juce::CharacterFunctions::compareUpTo(input + 2, juce::CharPointer_ASCII("[CDATA["), 7) == 0)
        {
            input += 9;
            for (;;)
            {
                const auto c0 = *input;
                if (c0 == 0)
                {
                    outOfData = true;
                    break;
                }
                if (c0 == ']' && input[1] == ']' && input[2] == '>')
                {
                    input += 3;
                    break;
                }
                ++input;
            }
            return Step::next;
        }
        switch (readElementStart())
        {
            case Start::none:
                return Step::close;
            case Start::closed:
                return Step::next;
            case Start::opened:
                return Step::open;
        }
    }

    // A character block.
    input = preWhitespaceInput;
    for (;;)
    {
        const auto c = *input;
        if (c == '<' && input == preWhitespaceInput && !(input[1] == '!' && input[2] == '-' && input[3] == '-'))
        {
            // The skipped whitespace ended in a processing instruction; text follows it. The block
            // ends at once on that instruction's '<', and the next turn starts here again.
            return Step::stuck;
        }
        if (c == '<')
        {
            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                if (!skipPast(4, "-->"))
                    return Step::close;
                continue;
            }
            break;
        }
        if (c == 0)
        {
            outOfData = true;
            return Step::close;
        }
        if (c == '&')
        {
            // An entity whose text starts with '<' is parsed as elements in place, nested where
            // the entity stands.
            const auto entity = readEntity();
            if (entity.startsWithChar('<') && entity[1] != 0)
            {
                const auto oldInput = input;
                const auto oldOutOfData = outOfData;
                input = entity.getCharPointer();
                outOfData = false;
                readElements(true);
                input = oldInput;
                outOfData = oldOutOfData;
                if (deepest > limit || endless)
                    return Step::close;
            }
        }
        else
        {
            for (;; ++input)
            {
                auto nextChar = *input;
                if (nextChar == '\r')
                {
                    nextChar = '\n';
                    if (input[1] == '\n')
                        continue;
                }
                if (nextChar == '<' || nextChar == '&')
                    break;
                if (nextChar == 0)
                {
                    outOfData = true;
                    return Step::close;
                }
            }
        }
    }
    return Step::next;
}

// readEntity: answers the text the parser would put in place of the entity, as far as it
// matters here (a single character stands for any character). Entities declared in a DTD are
// never expanded: a layout that declares them is refused before parsing.
juce::String XmlNestingProbe::readEntity()
{
    ++input;
    for (const auto& [name, length] :
         {std::pair{"amp;", 4}, std::pair{"quot;", 5}, std::pair{"apos;", 5}, std::pair{"lt;", 3}, std::pair{"gt;", 3}})
        if (input.compareIgnoreCaseUpTo(juce::CharPointer_ASCII(name), length) == 0)
        {
            input += length;
            return "x";
        }

    if (*input == '#')
    {
        ++input;
        if (*input == 'x' || *input == 'X')
        {
            ++input;
            int numChars = 0;
            while (input[0] != ';')
            {
                const auto hexValue = juce::CharacterFunctions::getHexDigitValue(input[0]);
                if (hexValue < 0 || ++numChars > 8)
                    break;
                ++input;
            }
            ++input;
        }
        else if (input[0] >= '0' && input[0] <= '9')
        {
            int numChars = 0;
            for (;;)
            {
                const auto firstChar = input[0];
                if (firstChar == 0)
                    return {};
                if (firstChar == ';')
                    break;
                if (++numChars > 12)
                    break;
                ++input;
            }
            ++input;
        }
        else
            return "&";
        return "x";
    }

    const auto closingSemiColon = input.indexOf(static_cast<juce::juce_wchar>(';'));
    if (closingSemiColon < 0)
    {
        outOfData = true;
        return "&";
    }
    // Without declared entities the parser puts the entity's name in its place.
    const juce::String name(input, static_cast<size_t>(closingSemiColon));
    input += closingSemiColon + 1;
    return name;
}

void XmlNestingProbe::readQuotedString()
{
    const auto quote = readNextChar();
    while (!outOfData)
    {
        const auto c = readNextChar();
        if (c == quote)
            break;
        --input;
        if (c == '&')
            readEntity();
        else
        {
            for (;;)
            {
                const auto character = *input;
                if (character == quote)
                {
                    ++input;
                    return;
                }
                if (character == '&')
                    break;
                if (character == 0)
                {
                    outOfData = true;
                    break;
                }
                ++input;
            }
        }
    }
}

void XmlNestingProbe::skipNextWhiteSpace()
{
    for (;;)
    {
        input.incrementToEndOfWhitespace();
        if (input.isEmpty())
        {
            outOfData = true;
            break;
        }
        if (*input == '<')
        {
            if (input[1] == '!' && input[2] == '-' && input[3] == '-')
            {
                if (!skipPast(4, "-->"))
                    break;
                continue;
            }
            if (input[1] == '?')
            {
                if (!skipPast(2, "?>"))
                    break;
                continue;
            }
        }
        break;
    }
}

// Steps over an opening of the given length and on past the closing text; at the end of the
// text without it, out of data.
bool XmlNestingProbe::skipPast(int opening, const char* closing)
{
    input += opening;
    const auto at = input.indexOf(juce::CharPointer_ASCII(closing));
    if (at < 0)
    {
        outOfData = true;
        return false;
    }
    input += at + static_cast<int>(std::strlen(closing));
    return true;
}

juce::juce_wchar XmlNestingProbe::readNextChar()
{
    const auto c = input.getAndAdvance();
    if (c == 0)
    {
        outOfData = true;
        --input;
    }
    return c;
}
