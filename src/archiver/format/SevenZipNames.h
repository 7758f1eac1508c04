#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A file's own name as a 7z header stores it, in UTF-16 code units. Valid
// UTF-8 is stored as the text it spells; every byte that is not part of a
// valid sequence becomes U+EF00 plus the byte, as 7zz stores such names, so
// that the name's bytes come back on extraction. Encoded surrogates and
// sequences that would spell U+EF80..U+EFFF count as such bytes, so no
// unpaired surrogate is ever written and no two names store alike.
std::vector<std::uint16_t> SevenZipStoredName(const std::string& name);
