#include "LayoutXmlParser.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Refusal = LayoutXmlParser::Refusal;

constexpr juce::juce_wchar replacementCharacter = 0xfffd;

struct Decoded
{
    juce::juce_wchar character;
    size_t length;
};

// The character UTF-8 encodes at the start of bytes (which are not empty). Only well-formed
// sequences count, so no overlong forms, no surrogates and nothing above U+10FFFF; any byte that
// does not start one reads as U+FFFD on its own, and the next byte starts the next character.
Decoded decodeUtf8(std::string_view bytes)
{
    const auto byteAt = [&](size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u; };
    const unsigned lead = byteAt(0);
    if (lead < 0x80)
        return {static_cast<juce::juce_wchar>(lead), 1};

    size_t extra = 0;
    unsigned value = 0;
    unsigned low = 0x80, high = 0xbf;  // the allowed range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf)
    {
        extra = 1;
        value = lead & 0x1fu;
    }
    else if (lead >= 0xe0 && lead <= 0xef)
    {
        extra = 2;
        value = lead & 0x0fu;
        low = lead == 0xe0 ? 0xa0 : 0x80;   // no overlong forms
        high = lead == 0xed ? 0x9f : 0xbf;  // no surrogates
    }
    else if (lead >= 0xf0 && lead <= 0xf4)
    {
        extra = 3;
        value = lead & 0x07u;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;  // nothing above U+10FFFF
    }
    else
        return {replacementCharacter, 1};

    for (size_t k = 1; k <= extra; ++k)
    {
        const unsigned byte = byteAt(k);
        const bool continues = k == 1 ? byte >= low && byte <= high : (byte & 0xc0u) == 0x80u;
        if (!continues)
            return {replacementCharacter, 1};
        value = (value << 6) | (byte & 0x3fu);
    }
    return {static_cast<juce::juce_wchar>(value), extra + 1};
}

void appendUtf8(std::string& text, juce::juce_wchar character)
{
    const auto c = static_cast<uint32_t>(character);
    const auto put = [&](uint32_t byte) { text += static_cast<char>(byte); };
    if (c < 0x80)
        put(c);
    else if (c < 0x800)
    {
        put(0xc0 | (c >> 6));
        put(0x80 | (c & 0x3f));
    }
    else if (c < 0x10000)
    {
        put(0xe0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    }
    else
    {
        put(0xf0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3f));
        put(0x80 | ((c >> 6) & 0x3f));
        put(0x80 | (c & 0x3f));
    }
}

bool isWhitespace(juce::juce_wchar c)
{
    return juce::CharacterFunctions::isWhitespace(c);
}

// The characters of names, as JUCE's XML reader and writer take them: ASCII letters, digits and
// "_-:.", nothing from U+0080 to U+009F, and above that what the C library calls a letter or digit.
// Digits may come first, which is how layouts number their pictures and attributes.
bool isNameCharacter(juce::juce_wchar c)
{
    if (c < 0x80)
        return juce::CharacterFunctions::isLetterOrDigit(static_cast<char>(c)) || c == '_' || c == '-' || c == ':'
               || c == '.';
    return c >= 0xa0 && juce::CharacterFunctions::isLetterOrDigit(c);
}

// A character reference may name anything up to U+10FFFF except a surrogate and U+0000.
bool isCharacter(uint64_t value)
{
    return value >= 1 && value <= 0x10ffff && !(value >= 0xd800 && value <= 0xdfff);
}

// Whether text starts with start (lower-case ASCII) in any case.
bool startsWithIgnoringCase(std::string_view text, std::string_view start)
{
    return text.size() >= start.size()
           && std::equal(start.begin(), start.end(), text.begin(),
                         [](char lower, char c) { return (c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == lower; });
}

// Whether text holds lower-case ASCII word, in any case.
bool containsIgnoringCase(std::string_view text, std::string_view word)
{
    for (size_t at = 0; at + word.size() <= text.size(); ++at)
        if (startsWithIgnoringCase(text.substr(at), word))
            return true;
    return false;
}

juce::String toString(std::string_view utf8)
{
    return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

// One walk over one text. Every function that reads moves pos on by at least one byte or fails,
// and never looks at a byte beyond the text.
class Walker
{
public:
    Walker(std::string_view utf8, int maximumNesting)
        : text(utf8.substr(0, utf8.find('\0'))), nestingLimit(static_cast<size_t>(std::max(maximumNesting, 1)))
    {
    }

    LayoutXmlParser::Result read()
    {
        auto root = readDocument();
        if (root == nullptr)
            return {nullptr, refusal, error};
        return {std::move(root), Refusal::none, {}};
    }

private:
    // An element whose end tag has not come yet, with the children read so far. XmlElement appends
    // a child by walking its list, so children wait here and are put in front, last first, once
    // the element ends.
    struct Level
    {
        std::unique_ptr<juce::XmlElement> element;
        std::vector<std::unique_ptr<juce::XmlElement>> children;
    };

    std::unique_ptr<juce::XmlElement> readDocument()
    {
        if (text.empty())
            return refuse(Refusal::malformed, "not enough input");
        if (startsWith("\xef\xbb\xbf"))  // a byte order mark
            pos = 3;
        if (!skipBlanks(Refusal::malformed))
            return nullptr;
        if (startsWith("<!DOCTYPE"))
        {
            if (!skipDocumentType() || !skipBlanks(Refusal::malformed))
                return nullptr;
        }
        if (atEnd())
            return refuse(Refusal::noElement, "no element found");
        if (text[pos] != '<')
            return refuse(Refusal::noElement, "text found before the first element");

        bool opened = false;
        auto root = readStartTag(opened);
        if (root == nullptr || !opened)
            return root;

        std::vector<Level> open;
        open.push_back({std::move(root), {}});
        for (;;)
        {
            if (atEnd())
                return refuse(Refusal::malformed, "unmatched tags");
            if (startsWith("</"))
            {
                // As in JUCE's reader, an end tag ends the innermost element whatever name it gives.
                const auto end = text.find('>', pos + 2);
                if (end == std::string_view::npos)
                    return refuse(Refusal::unterminatedTag, "unterminated end tag");
                pos = end + 1;
                auto element = std::move(open.back().element);
                auto& children = open.back().children;
                for (auto child = children.rbegin(); child != children.rend(); ++child)
                    element->prependChildElement(child->release());
                open.pop_back();
                if (open.empty())
                    return element;
                open.back().children.push_back(std::move(element));
            }
            else if (startsWith("<![CDATA["))
            {
                const auto end = text.find("]]>", pos + 9);
                if (end == std::string_view::npos)
                    return refuse(Refusal::malformed, "unterminated CDATA section");
                std::string content;
                appendText(content, text.substr(pos + 9, end - pos - 9));
                open.back().children.emplace_back(juce::XmlElement::createTextElement(toString(content)));
                pos = end + 3;
            }
            else if (startsWith("<?"))
            {
                if (!skipPast(2, "?>", Refusal::malformed, "processing instruction"))
                    return nullptr;
            }
            else if (text[pos] == '<' && !startsWith("<!--"))
            {
                if (open.size() >= nestingLimit)
                    return refuse(Refusal::tooDeep, "elements nested more than "
                                                        + juce::String(static_cast<int>(nestingLimit)) + " deep");
                auto element = readStartTag(opened);
                if (element == nullptr)
                    return nullptr;
                if (opened)
                    open.push_back({std::move(element), {}});
                else
                    open.back().children.push_back(std::move(element));
            }
            else
            {
                auto textElement = readText();
                if (!textElement)
                    return nullptr;
                if (*textElement != nullptr)
                    open.back().children.push_back(std::move(*textElement));
            }
        }
    }

    // At '<': the element's name and attributes. opened tells a start tag (children follow) from
    // an empty-element tag.
    std::unique_ptr<juce::XmlElement> readStartTag(bool& opened)
    {
        ++pos;
        auto name = readName();
        if (name.empty())
        {
            // Blanks may stand between the '<' and the name.
            if (!skipBlanks(Refusal::unterminatedTag))
                return nullptr;
            name = readName();
            if (name.empty())
                return refuse(Refusal::malformed, "tag name missing");
        }
        auto element = std::make_unique<juce::XmlElement>(toString(name));
        const auto tag = "<" + element->getTagName() + ">";

        std::vector<juce::Identifier> attributeNames;
        for (int count = 0;; ++count)
        {
            if (!skipBlanks(Refusal::unterminatedTag))
                return nullptr;
            if (atEnd())
                return refuse(Refusal::unterminatedTag, "unterminated tag " + tag);
            if (startsWith("/>") || text[pos] == '>')
            {
                opened = text[pos] == '>';
                pos += opened ? 1 : 2;
                return element;
            }

            const auto first = decodeUtf8(text.substr(pos));
            if (!isNameCharacter(first.character))
                return refuse(Refusal::malformed, "illegal character found in " + element->getTagName() + ": '"
                                                      + juce::String::charToString(first.character) + "'");
            const auto attributeName = toString(readName());
            if (!skipBlanks(Refusal::unterminatedTag))
                return nullptr;
            if (atEnd() || text[pos] != '=')
                return refuse(Refusal::malformed, "expected '=' after attribute '" + attributeName + "'");
            ++pos;
            if (!skipBlanks(Refusal::unterminatedTag))
                return nullptr;
            if (atEnd())
                return refuse(Refusal::unterminatedTag, "unterminated tag " + tag);
            if (text[pos] != '"' && text[pos] != '\'')
                return refuse(Refusal::unquotedValue,
                              "the value of attribute '" + attributeName + "' in " + tag + " is not in quotes");
            std::string value;
            if (!readQuoted(value))
                return nullptr;

            if (count == LayoutXmlParser::maximumAttributes)
                return refuse(Refusal::tooManyAttributes, "more than "
                                                              + juce::String(LayoutXmlParser::maximumAttributes)
                                                              + " attributes in " + tag);
            // Lookups find the first of two attributes of one name, and so the first is kept.
            const juce::Identifier identifier(attributeName);
            if (std::find(attributeNames.begin(), attributeNames.end(), identifier) == attributeNames.end())
            {
                attributeNames.push_back(identifier);
                element->setAttribute(identifier, toString(value));
            }
        }
    }

    // At the opening quote: the value up to the closing one, references expanded, nothing else
    // changed.
    bool readQuoted(std::string& value)
    {
        const char quote = text[pos++];
        for (;;)
        {
            if (atEnd())
                return fail(Refusal::unterminatedTag, "unmatched quotes");
            if (text[pos] == quote)
            {
                ++pos;
                return true;
            }
            if (text[pos] == '&')
                readReference(value);
            else
                appendCharacter(value);
        }
    }

    // Text up to the next tag, CDATA section or processing instruction, with the comments in it
    // left out, line ends made "\n" and references expanded: a text element, or null when it is
    // only whitespace; nothing when the text ends first.
    std::optional<std::unique_ptr<juce::XmlElement>> readText()
    {
        std::string content;
        bool visible = false;
        for (;;)
        {
            if (atEnd())
            {
                fail(Refusal::malformed, "unmatched tags");
                return std::nullopt;
            }
            const char c = text[pos];
            if (c == '<')
            {
                if (!startsWith("<!--"))
                    break;
                if (!skipPast(4, "-->", Refusal::malformed, "comment"))
                    return std::nullopt;
            }
            else if (c == '&')
                visible = readReference(content) || visible;
            else if (c == '\r')
            {
                ++pos;
                if (atEnd() || text[pos] != '\n')
                    content += '\n';
            }
            else
                visible = !isWhitespace(appendCharacter(content)) || visible;
        }
        if (!visible)
            return std::unique_ptr<juce::XmlElement>();
        return std::unique_ptr<juce::XmlElement>(juce::XmlElement::createTextElement(toString(content)));
    }

    // At '&': the predefined entities (in any case, as JUCE reads them) and character
    // references become their character; an entity this reader does not know becomes its name,
    // as it did in JUCE's reader. A '&' that starts none of these is text. True when what was
    // added is not whitespace.
    bool readReference(std::string& out)
    {
        static constexpr std::pair<std::string_view, char> predefined[] = {
            {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}, {"lt;", '<'}, {"gt;", '>'}};
        const auto rest = text.substr(pos + 1);
        for (const auto& [name, character] : predefined)
            if (startsWithIgnoringCase(rest, name))
            {
                out += character;
                pos += 1 + name.size();
                return true;
            }

        if (const auto [length, character] = characterReference(rest); length > 0)
        {
            appendUtf8(out, character);
            pos += 1 + length;
            return !isWhitespace(character);
        }

        size_t nameLength = 0;
        while (nameLength < rest.size())
        {
            const auto next = decodeUtf8(rest.substr(nameLength));
            if (!isNameCharacter(next.character))
                break;
            nameLength += next.length;
        }
        if (nameLength > 0 && nameLength < rest.size() && rest[nameLength] == ';')
        {
            out.append(rest.substr(0, nameLength));
            pos += nameLength + 2;
            return true;
        }
        out += '&';
        ++pos;
        return true;
    }

    // "#" and one to twelve decimal digits, or "#x" and one to eight hexadecimal ones, then ";" at
    // the start of rest: its length and character (U+FFFD for a number that names none); length 0
    // when rest does not start so.
    static std::pair<size_t, juce::juce_wchar> characterReference(std::string_view rest)
    {
        if (rest.empty() || rest[0] != '#')
            return {0, 0};
        const bool hexadecimal = rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X');
        const size_t first = hexadecimal ? 2 : 1;
        const size_t maximumDigits = hexadecimal ? 8 : 12;
        uint64_t value = 0;
        size_t end = first;
        for (; end < rest.size() && end - first < maximumDigits; ++end)
        {
            const auto c = static_cast<unsigned char>(rest[end]);
            const int digit =
                hexadecimal ? juce::CharacterFunctions::getHexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
            if (digit < 0)
                break;
            value = value * (hexadecimal ? 16 : 10) + static_cast<uint64_t>(digit);
        }
        if (end == first || end >= rest.size() || rest[end] != ';')
            return {0, 0};
        return {end + 1, isCharacter(value) ? static_cast<juce::juce_wchar>(value) : replacementCharacter};
    }

    // At "<!DOCTYPE": past the declaration, whose angle brackets pair up as JUCE counts them.
    bool skipDocumentType()
    {
        const auto start = pos + 9;
        int depth = 1;
        auto end = start;
        for (; end < text.size() && depth > 0; ++end)
        {
            if (text[end] == '<')
                ++depth;
            else if (text[end] == '>')
                --depth;
        }
        if (depth > 0)
            return fail(Refusal::malformed, "malformed DTD");
        // Declared entities could expand to any size; a layout has no use for them.
        if (containsIgnoringCase(text.substr(start, end - start), "<!entity"))
            return fail(Refusal::declaresEntities, "entity declarations are not supported");
        pos = end;
        return true;
    }

    // Past whitespace, comments and processing instructions, as JUCE skips them between tags and
    // inside them; refusal says what running out of text there means.
    bool skipBlanks(Refusal refusalAtEnd)
    {
        for (;;)
        {
            while (!atEnd())
            {
                const auto next = decodeUtf8(text.substr(pos));
                if (!isWhitespace(next.character))
                    break;
                pos += next.length;
            }
            if (startsWith("<!--"))
            {
                if (!skipPast(4, "-->", refusalAtEnd, "comment"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                if (!skipPast(2, "?>", refusalAtEnd, "processing instruction"))
                    return false;
            }
            else
                return true;
        }
    }

    // Past an opening of the given length and the first closing after it.
    bool skipPast(size_t openingLength, std::string_view closing, Refusal refusalAtEnd, const char* what)
    {
        const auto end = text.find(closing, pos + openingLength);
        if (end == std::string_view::npos)
            return fail(refusalAtEnd, juce::String("unterminated ") + what);
        pos = end + closing.size();
        return true;
    }

    std::string_view readName()
    {
        const auto start = pos;
        while (!atEnd())
        {
            const auto next = decodeUtf8(text.substr(pos));
            if (!isNameCharacter(next.character))
                break;
            pos += next.length;
        }
        return text.substr(start, pos - start);
    }

    juce::juce_wchar appendCharacter(std::string& out)
    {
        const auto next = decodeUtf8(text.substr(pos));
        appendUtf8(out, next.character);
        pos += next.length;
        return next.character;
    }

    static void appendText(std::string& out, std::string_view bytes)
    {
        for (size_t at = 0; at < bytes.size();)
        {
            const auto next = decodeUtf8(bytes.substr(at));
            appendUtf8(out, next.character);
            at += next.length;
        }
    }

    bool atEnd() const { return pos >= text.size(); }
    bool startsWith(std::string_view start) const { return text.substr(std::min(pos, text.size())).starts_with(start); }

    bool fail(Refusal why, const juce::String& message)
    {
        refusal = why;
        error = message;
        return false;
    }

    std::nullptr_t refuse(Refusal why, const juce::String& message)
    {
        fail(why, message);
        return nullptr;
    }

    const std::string_view text;
    const size_t nestingLimit;
    size_t pos = 0;
    Refusal refusal = Refusal::none;
    juce::String error;
};
}  // namespace

LayoutXmlParser::Result LayoutXmlParser::parse(std::string_view utf8, int maximumNesting)
{
    return Walker(utf8, maximumNesting).read();
}
