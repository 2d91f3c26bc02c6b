#pragma once

#include <string>

// Any thread. Where a zone's sample lives, from the sample name stored in an instrument file and
// the instrument file's own path. Both use '\' as the folder separator, as stored; the caller
// maps the result with QPlatform::nativePath when it opens the file. Names with "..\" climb
// folders from the instrument's folder; absolute names and drive-letter names are used as they
// are.
std::string resolveSamplePath(const std::string& sampleName, const std::string& instrumentPath);
