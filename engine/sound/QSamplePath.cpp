#include "sound/QSamplePath.h"

#include <algorithm>
#include <string_view>

std::string resolveSamplePath(const std::string& sampleName, const std::string& instrumentPath)
{
    // Names rooted at a drive or at the top of a drive, and instruments opened by a relative
    // path, are taken as they stand.
    if (sampleName.empty() || instrumentPath.starts_with('.') || sampleName.front() == '\\'
        || (sampleName.size() >= 2 && sampleName[1] == ':'))
        return sampleName;

    std::string name = sampleName;
    std::replace(name.begin(), name.end(), '/', '\\');

    // Every "..\" anywhere in the name climbs one folder; what follows the last one is the part
    // below the folder reached.
    constexpr std::string_view parent = "..\\";
    int climbs = 0;
    size_t afterLast = 0;
    for (size_t found = name.find(parent); found != std::string::npos; found = name.find(parent, found + parent.size()))
    {
        ++climbs;
        afterLast = found + parent.size();
    }
    name.erase(0, afterLast);

    const size_t lastSeparator = instrumentPath.rfind('\\');
    std::string folder = lastSeparator == std::string::npos ? instrumentPath : instrumentPath.substr(0, lastSeparator);
    for (int climb = 0; climb < climbs; ++climb)
    {
        const size_t separator = folder.rfind('\\');
        if (separator == std::string::npos)
            break;
        folder.erase(separator);
    }
    return folder + '\\' + name;
}
