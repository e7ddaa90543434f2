// The fixed texts of the informational options (usage with its option list,
// the licence in English and, as Windows-1251 bytes, in Russian). The usage
// and licence texts take the version as two format arguments.
#pragma once

extern const char kvor_usage_text[];
extern const char kvor_license_text[];
extern const char kvor_license_ru_text[];
