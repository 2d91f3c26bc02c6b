// libFuzzer entry: any bytes as layout XML, read by LayoutXmlParser and, wherever that cannot
// trip over one of its own faults, by JUCE's XmlDocument, which read layouts before. Where both
// read a document the trees are the same (names, attributes in order with their values, text
// elements); where one refuses the text the other does too, except where this reader refuses on
// purpose what JUCE lets by.

#include "LayoutReader.h"
#include "LayoutXmlParser.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace
{
using Refusal = LayoutXmlParser::Refusal;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Strict UTF-8: JUCE steps over text with two readers that agree only on it.
bool isUtf8(std::string_view text)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto byteAt = [&](size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
        const unsigned lead = byteAt(i);
        size_t extra = 0;
        unsigned low = 0x80, high = 0xbf;
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;
        if (extra > 0 && (byteAt(i + 1) < low || byteAt(i + 1) > high))
            return false;
        for (size_t k = 2; k <= extra; ++k)
            if ((byteAt(i + k) & 0xc0u) != 0x80u)
                return false;
        i += extra + 1;
    }
    return true;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view lower)
{
    if (text.size() < lower.size())
        return false;
    for (size_t i = 0; i < lower.size(); ++i)
        if ((text[i] >= 'A' && text[i] <= 'Z' ? text[i] - 'A' + 'a' : text[i]) != lower[i])
            return false;
    return true;
}

bool isAsciiNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
           || c == ':' || c == '.';
}

// Whether the '&' at the start of text starts a reference that both readers read alike: a
// predefined entity, a decimal reference to a character, or an entity name of ASCII name
// characters (JUCE takes everything up to the next ';' as the name, this reader only name
// characters, and a '&' that starts nothing is text here but not there).
bool isPlainReference(std::string_view text)
{
    const auto rest = text.substr(1);
    for (const auto name : {"amp;", "quot;", "apos;", "lt;", "gt;"})
        if (startsWithIgnoringCase(rest, name))
            return true;
    if (!rest.empty() && rest[0] == '#')
    {
        uint64_t value = 0;
        size_t end = 1;
        for (; end < rest.size() && end <= 12 && rest[end] >= '0' && rest[end] <= '9'; ++end)
            value = value * 10 + static_cast<uint64_t>(rest[end] - '0');
        // JUCE puts a zero, a surrogate or a number beyond U+10FFFF into its string as it is.
        return end > 1 && end < rest.size() && rest[end] == ';' && value >= 1 && value <= 0x10ffff
               && !(value >= 0xd800 && value <= 0xdfff);
    }
    size_t end = 0;
    while (end < rest.size() && isAsciiNameCharacter(rest[end]))
        ++end;
    return end > 0 && end < rest.size() && rest[end] == ';';
}

// Text that JUCE's reader gets through without one of its faults: valid UTF-8; no hexadecimal
// references (it reads one past a reference that the text's end cuts short); no entity
// declarations (it expands them without bound); no processing instruction after the document
// element starts (text after one sends it round forever); nesting it can recurse through; every
// '&' a reference both read alike.
bool frameworkReadsSafely(std::string_view text)
{
    if (!isUtf8(text))
        return false;
    size_t tags = 0;
    auto documentElement = std::string_view::npos;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (c == '&'
            && (text.substr(i).starts_with("&#x") || text.substr(i).starts_with("&#X")
                || !isPlainReference(text.substr(i))))
            return false;
        if (c != '<')
            continue;
        ++tags;
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '?' && documentElement != std::string_view::npos)
            return false;
        if (next != '?' && next != '!' && documentElement == std::string_view::npos)
            documentElement = i;
        if (startsWithIgnoringCase(text.substr(i), "<!entity"))
            return false;
    }
    return tags <= 1000;
}

// The same tree, except that JUCE keeps an attribute given twice where this reader keeps only the
// first. Recursion is bounded: our tree is no deeper than the nesting allowed.
bool sameTree(const juce::XmlElement& ours, const juce::XmlElement& theirs)
{
    if (ours.isTextElement() || theirs.isTextElement())
        return ours.isTextElement() && theirs.isTextElement() && ours.getText() == theirs.getText();
    if (ours.getTagName() != theirs.getTagName())
        return false;

    std::vector<juce::String> seen;
    int matched = 0;
    for (int i = 0; i < theirs.getNumAttributes(); ++i)
    {
        const auto name = theirs.getAttributeName(i);
        if (std::find(seen.begin(), seen.end(), name) != seen.end())
            continue;
        seen.push_back(name);
        if (matched >= ours.getNumAttributes() || ours.getAttributeName(matched) != name
            || ours.getAttributeValue(matched) != theirs.getAttributeValue(i))
            return false;
        ++matched;
    }
    if (matched != ours.getNumAttributes())
        return false;

    const auto* ourChild = ours.getFirstChildElement();
    const auto* theirChild = theirs.getFirstChildElement();
    for (; ourChild != nullptr && theirChild != nullptr;
         ourChild = ourChild->getNextElement(), theirChild = theirChild->getNextElement())
        if (!sameTree(*ourChild, *theirChild))
            return false;
    return ourChild == nullptr && theirChild == nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto ours = LayoutXmlParser::parse(input, LayoutReader::maximumNesting);
    check((ours.root != nullptr) == (ours.refusal == Refusal::none));
    check(ours.root != nullptr || ours.error.isNotEmpty());

    // Both readers end the text at a zero byte; JUCE does not know a byte order mark.
    auto text = input.substr(0, input.find('\0'));
    if (text.starts_with("\xef\xbb\xbf"))
        text.remove_prefix(3);
    if (!frameworkReadsSafely(text))
        return 0;
    juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    const auto theirs = document.getDocumentElement();

    if (ours.root != nullptr)
    {
        check(theirs != nullptr);
        check(sameTree(*ours.root, *theirs));
        return 0;
    }
    if (theirs == nullptr)
        return 0;

    // JUCE read what this reader refuses. On purpose: at its limits; where the text ends inside a
    // tag or an attribute has no quotes, JUCE ends the element there without a word; and where it
    // reported a mistake but carried on past it (a later note, such as an unknown entity's, takes
    // back an error it recorded before).
    switch (ours.refusal)
    {
        case Refusal::tooDeep:
        case Refusal::tooManyAttributes:
        case Refusal::unterminatedTag:
        case Refusal::unquotedValue:
            return 0;
        default:
            check(document.getLastParseError().isNotEmpty());
            return 0;
    }
}
