// The layout XML reader: the XML that layouts are written in, read into the tree the layout
// reader takes, and hostile texts from strangers' files, each refused with a clear message or
// read, never more.

#include "LayoutXmlParser.h"
#include "LayoutReader.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
// The tree in one line: name{attribute="value" ...}[children], text elements in quotes.
juce::String dump(const juce::XmlElement& element)
{
    // Text is tested first because a text element holds its characters in getText() and has no
    // name, attributes or children to print. Nothing is escaped, so a quote inside the text
    // appears as it is. Neighbouring text elements stay apart, as in "a" "b", which shows whether
    // the parser joined or split a text.
    if (element.isTextElement())
        return "\"" + element.getText() + "\"";
    auto line = element.getTagName();
    if (element.getNumAttributes() > 0)
    {
        juce::StringArray attributes;
        // Attributes print in the order the element stores them, so a comparison of dumps also
        // checks their order. Values are not escaped either: a value of say "hi" prints as 8="say
        // "hi"".
        for (int i = 0; i < element.getNumAttributes(); ++i)
            attributes.add(element.getAttributeName(i) + "=\"" + element.getAttributeValue(i) + "\"");
        line << "{" << attributes.joinIntoString(" ") << "}";
    }
    // An element without children gets no brackets, so <label/> and <label></label> print alike.
    // An empty text element still counts as a child and prints as "", which is how the empty CDATA
    // section shows up in an expected tree.
    if (element.getNumChildElements() > 0)
    {
        juce::StringArray children;
        // Recurses once for each level of the tree, so it suits the small trees compared here.
        for (const auto* child : element.getChildIterator())
            children.add(dump(*child));
        line << "[" << children.joinIntoString(" ") << "]";
    }
    return line;
}

// Builds the string from UTF-8 bytes. Text beyond ASCII has to pass through here, because
// juce::String's constructor from a plain char pointer expects ASCII.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// Makes count attributes with empty values, ready to follow a tag name directly: attributes(2)
// gives ' a0="" a1=""', with the leading blank included.
std::string attributes(int count)
{
    std::string text;
    // The number makes the names distinct. With one shared name the parser would keep just the
    // first, and an element meant to carry 256 attributes would end up with one.
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string(i) + "=\"\"";
    return text;
}

std::string repeated(const std::string& text, int times)
{
    std::string result;
    // Reserves the full length up front, since some cases repeat a text 100000 times. A negative
    // count must not be passed: the cast would turn it into a huge size.
    result.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}
}  // namespace

// Sends each text through LayoutReader::parse and compares the resulting tree, written out by
// dump, with the expected line. A new case needs just a row in the table.
TEST(LayoutXmlParser, WellFormedLayoutsReadToTheirTrees)
{
    const struct
    {
        const char* what;
        // A std::string rather than a char pointer, so that a layout can hold a zero byte. That
        // case gives its length explicitly: nine characters of <player/>, the zero byte and one
        // '<' make 11.
        std::string layout;
        // Empty means that the attributes are counted instead of the tree compared; a real tree
        // starts with its root's name, so its dump is never empty. In the character reference case
        // the literal is broken before B because a \x escape takes in all hexadecimal digits that
        // follow it.
        juce::String tree;
    } cases[] = {
        {"numbered elements and attributes", "<player><images><7>iVBOR</7></images><knob 1=\"7\" 2=\"101\"/></player>",
         "player[images[7[\"iVBOR\"]] knob{1=\"7\" 2=\"101\"}]"},
        {"both quotes, each holding the other", "<player><label 8='say \"hi\"' 6=\"it's\"/></player>",
         "player[label{8=\"say \"hi\"\" 6=\"it's\"}]"},
        {"no blank needed between attributes, blanks allowed around '='", "<player width=\"1\"height = '2'\n\t/>",
         "player{width=\"1\" height=\"2\"}"},
        {"the predefined entities, in any case, in values and text",
         "<player><label 8=\"&amp;&lt;&gt;&quot;&apos;\"/>&AMP;&Lt;x&gt;</player>",
         "player[label{8=\"&<>\"'\"} \"&<x>\"]"},
        {"decimal and hexadecimal character references",
         "<player><label 8=\"&#65;&#x263A;&#X1F600;&#00000000066;\"/></player>",
         utf8("player[label{8=\"A\xe2\x98\xba\xf0\x9f\x98\x80"
              "B\"}]")},
        {"an unknown entity stands for its name; a '&' that starts no reference is text",
         "<player><label 8=\"&unknown; & &#; &#x; &#12a;\"/></player>",
         "player[label{8=\"unknown & &#; &#x; &#12a;\"}]"},
        {"the declaration, a document type without entities, comments and instructions around the root",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE player [<!ELEMENT player ANY>]>\n<!-- made by hand -->"
         "<?editor zoom=\"2\"?><player/>",
         "player"},
        {"comments in text, between elements and inside tags",
         "<player><!-- a --><label <!-- b --> 8=\"x\"/>te<!-- c -->xt<!-- d --></player>",
         "player[label{8=\"x\"} \"text\"]"},
        {"a processing instruction inside an element is left out, and ends a text",
         "<player>a<?pi?>b<?pi?> <label/></player>", "player[\"a\" \"b\" label]"},
        {"CDATA is text as it stands, even empty", "<player><![CDATA[<not a tag> &amp;]]><![CDATA[]]></player>",
         "player[\"<not a tag> &amp;\" \"\"]"},
        {"text that is only whitespace, or a reference to a space, is left out",
         "<player>\n  <label/>\n  &#32;\n</player>", "player[label]"},
        {"text around whitespace keeps it; line ends become \\n in text, not in values",
         "<player label=\"a\r\nb\"> x\r\ny\rz </player>", "player{label=\"a\r\nb\"}[\" x\ny\nz \"]"},
        {"an end tag ends the innermost element whatever it names", "<player><label></LABEL><knob/></player>",
         "player[label knob]"},
        {"blanks may follow '<'", "< player>< label/></player>", "player[label]"},
        {"an attribute given twice keeps its first value", "<player><label 8=\"first\" 8=\"second\" 2=\"1\"/></player>",
         "player[label{8=\"first\" 2=\"1\"}]"},
        {"a byte order mark and what follows the document element are not read", "\xef\xbb\xbf<player/> trailing <junk",
         "player"},
        {"the text ends at a zero byte", std::string("<player/>\0<", 11), "player"},
        {"256 attributes on one element", "<player" + attributes(256) + "/>", ""},
    };
    for (const auto& test : cases)
    {
        // Adds the case's description to any failure reported in this pass of the loop, since the
        // line number is the same for the whole table.
        SCOPED_TRACE(test.what);
        const auto document = LayoutReader::parse(test.layout);
        // Has to be an ASSERT, because the root is dereferenced below. A failure leaves the whole
        // test, so the cases after it do not run.
        ASSERT_NE(document.root, nullptr) << document.errorMessage;
        // The one case without a tree has exactly 256 attributes, the most that the refusal "more
        // than 256 attributes" allows, so it guards the limit against being one too low.
        if (test.tree.isNotEmpty())
            EXPECT_EQ(dump(*document.root), test.tree);
        else
            EXPECT_EQ(document.root->getNumAttributes(), 256);
    }
}

// Gives each text to the parser itself, for the kind of refusal, and then to LayoutReader::read,
// for what a caller gets: the error's title and message, or the controls.
TEST(LayoutXmlParser, HostileLayoutsAreRefusedOrReadWithoutHarm)
{
    using Refusal = LayoutXmlParser::Refusal;
    // In the second nesting case <player> is level 1 and the 63 <a> elements reach level 64, so
    // the first <b/> is at level 65, one too deep. Its elements are never closed, yet the expected
    // refusal is tooDeep and not unmatched tags: the depth has to be noticed before the end of the
    // text.
    const struct
    {
        const char* what;
        // Holds bytes as they are, valid UTF-8 or not, and a zero byte where the length is given,
        // as in the case of one zero byte before the nine characters of <player/>.
        std::string layout;
        Refusal refusal;      // none: the layout reads
        // Bytes that are not UTF-8 are replaced one by one, not by sequence: the six groups in
        // that case have 1, 2, 3, 3, 4 and 2 bytes, hence the 15 replacement characters expected.
        // For hexadecimal references the table marks the limit on digits: eight still read as A,
        // nine stay text.
        std::string message;  // part of the error; or, when it reads, its first label's text
    } cases[] = {
        {"100000 levels of nesting", "<player>" + repeated("<a>", 100000) + repeated("</a>", 100000) + "</player>",
         Refusal::tooDeep, "elements nested more than 64 deep"},
        {"100000 empty elements at level 65", "<player>" + repeated("<a>", 63) + repeated("<b/>", 100000),
         Refusal::tooDeep, "elements nested more than 64 deep"},
        {"a hexadecimal reference cut short by the text's end", "<player><label 8=\"&#x4", Refusal::unterminatedTag,
         "unmatched quotes"},
        {"a hexadecimal reference's start at the text's end", "<player><label/>&#x", Refusal::malformed,
         "unmatched tags"},
        {"a decimal reference cut short by the text's end", "<player>&#12", Refusal::malformed, "unmatched tags"},
        {"a lone '&' at the text's end", "<player>&", Refusal::malformed, "unmatched tags"},
        {"hexadecimal references to no character",
         "<player><label 8=\"&#x110000;&#xD800;&#x0;&#xFFFFFFFF;\"/></player>", Refusal::none,
         "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"a hexadecimal reference of nine digits is text", "<player><label 8=\"&#x000000041;&#x00000041;\"/></player>",
         Refusal::none, "&#x000000041;A"},
        {"a decimal reference of thirteen digits is text", "<player><label 8=\"&#0000000000065;\"/></player>",
         Refusal::none, "&#0000000000065;"},
        {"bytes that are not UTF-8 in a value, each one U+FFFD: a lone continuation, overlong forms, a surrogate, "
         "beyond U+10FFFF, a sequence cut short",
         "<player><label 8=\"\x80\xc0\xaf\xe0\x80\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe2\x82\"/></player>", Refusal::none,
         repeated("\xef\xbf\xbd", 15)},
        {"a UTF-8 sequence cut short by the text's end", "<player><label 8=\"\xe2\x82", Refusal::unterminatedTag,
         "unmatched quotes"},
        {"a byte that is not UTF-8 in a name", "<player><lab\xff/></player>", Refusal::malformed,
         "illegal character found in lab: '\xef\xbf\xbd'"},
        {"100000 attributes", "<player" + attributes(100000) + "/>", Refusal::tooManyAttributes,
         "more than 256 attributes in <player>"},
        {"100000 attributes of one name", "<player" + repeated(" a=\"\"", 100000) + "/>", Refusal::tooManyAttributes,
         "more than 256 attributes in <player>"},
        {"a document type declaring an entity", "<!DOCTYPE player [<!ENTITY a \"&a;&a;\">]><player>&a;</player>",
         Refusal::declaresEntities, "entity declarations are not supported"},
        {"a document type declaring one in lower case", "<!DOCTYPE x [<!entity a 'b'>]><player/>",
         Refusal::declaresEntities, "entity declarations are not supported"},
        {"an unterminated document type", "<!DOCTYPE player [<!ELEMENT player ANY>]<player/>", Refusal::malformed,
         "malformed DTD"},
        {"an unterminated comment", "<player><!-- <label/></player>", Refusal::malformed, "unterminated comment"},
        {"an unterminated comment inside a tag", "<player <!-- x=\"1\"/>", Refusal::unterminatedTag,
         "unterminated comment"},
        {"an unterminated CDATA section", "<player><![CDATA[<label/></player>", Refusal::malformed,
         "unterminated CDATA section"},
        {"an unterminated processing instruction", "<player><?x <label/></player>", Refusal::malformed,
         "unterminated processing instruction"},
        {"an unterminated declaration", "<?xml version=\"1.0\"<player/>", Refusal::malformed,
         "unterminated processing instruction"},
        {"an unterminated attribute value", "<player width=\"600><label/></player>", Refusal::unterminatedTag,
         "unmatched quotes"},
        {"an unquoted attribute value", "<player width=600/>", Refusal::unquotedValue,
         "the value of attribute 'width' in <player> is not in quotes"},
        {"an attribute without a value", "<player width/>", Refusal::malformed, "expected '=' after attribute 'width'"},
        {"an unterminated start tag", "<player width=\"600\"", Refusal::unterminatedTag, "unterminated tag <player>"},
        {"an unterminated end tag", "<player><label/></play", Refusal::unterminatedTag, "unterminated end tag"},
        {"an element left open", "<player><label>", Refusal::malformed, "unmatched tags"},
        {"a character that starts no attribute", "<player $/>", Refusal::malformed,
         "illegal character found in player: '$'"},
        {"a layout that is only '<'", "<", Refusal::malformed, "tag name missing"},
        {"'<' and a blank", "< ", Refusal::malformed, "tag name missing"},
        {"nothing", "", Refusal::malformed, "not enough input"},
        {"a zero byte first", std::string("\0<player/>", 10), Refusal::malformed, "not enough input"},
        {"only blanks and a comment", " \n<!-- -->\t", Refusal::noElement, "no element found"},
        {"text before the first element", "player", Refusal::noElement, "text found before the first element"},
        {"a second document type", "<!DOCTYPE a><!DOCTYPE b><player/>", Refusal::malformed, "tag name missing"},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(test.what);
        // The parser takes its nesting limit from the caller. The table is written for 64, in its
        // level 65 case and in the messages, so a change of maximumNesting means changing those
        // rows too.
        const auto result = LayoutXmlParser::parse(test.layout, LayoutReader::maximumNesting);
        // An EXPECT, so the reader's result is still checked when the kind is wrong; the parser's
        // own error is printed to show what it objected to.
        EXPECT_EQ(result.refusal, test.refusal) << result.error;
        const auto layout = LayoutReader::read(test.layout);
        // The branch follows what the table expects, not what happened, so a text that reads
        // although it should be refused fails the checks below instead of passing as a layout.
        if (test.refusal == Refusal::none)
        {
            ASSERT_FALSE(layout.hasError()) << layout.errorMessage;
            // Stops the test before front() is called on an empty list, which would be undefined.
            ASSERT_FALSE(layout.controls.empty());
            // The whole text must match here, unlike the error messages. It is the value of the
            // label's attribute 8, after references and bad bytes have been replaced.
            EXPECT_EQ(layout.controls.front().text, utf8(test.message.c_str()));
        }
        else
        {
            // A refusal hands back no tree at all, not even the part read before the error.
            EXPECT_EQ(result.root, nullptr);
            EXPECT_EQ(layout.errorTitle, LayoutReader::formatErrorTitle);
            // Looks for the expected words anywhere in the message, so the reader may put more
            // around them.
            EXPECT_TRUE(layout.errorMessage.contains(utf8(test.message.c_str()))) << layout.errorMessage;
            // No controls may be left over from elements that came before the error, such as the
            // complete <label/> ahead of an unterminated end tag.
            EXPECT_TRUE(layout.controls.empty());
        }
    }
}
