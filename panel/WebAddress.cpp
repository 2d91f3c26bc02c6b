#include "WebAddress.h"

#include <cstring>

namespace
{
// The characters of a URL that no shell or browser command line treats specially inside double
// quotes: RFC 3986's unreserved and reserved characters and '%', without "'" (which some
// browser launchers quote with) and without the sub-delimiters '!' and '$'.
bool carriedAsItIs(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    constexpr const char* allowed = "-._~:/?#[]@&()*+,;=%";
    return c != '\0' && std::strchr(allowed, c) != nullptr;
}
}  // namespace

std::optional<juce::String> WebAddress::forBrowser(const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto lower = trimmed.toLowerCase();
    if (!lower.startsWith("http://") && !lower.startsWith("https://"))
        return std::nullopt;
    if (trimmed.length() <= lower.indexOf("//") + 2)
        return std::nullopt;

    juce::String address;
    const char* hex = "0123456789ABCDEF";
    for (const char* p = trimmed.toRawUTF8(); *p != '\0'; ++p)
    {
        const char c = *p;
        if (carriedAsItIs(c))
            address += juce::String::charToString(static_cast<juce::juce_wchar>(c));
        else
        {
            const auto byte = static_cast<unsigned char>(c);
            address << '%' << hex[byte >> 4] << hex[byte & 0x0f];
        }
    }
    return address;
}

void WebAddress::launch(const juce::String& address)
{
    // Taken as it is: parsing would decode the query's escapes and encode them again differently.
    juce::URL::createWithoutParsing(address).launchInDefaultBrowser();
}
