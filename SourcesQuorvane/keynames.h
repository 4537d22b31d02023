// Key file names and paths: where the key of a name and a year lies in a
// key folder. Nothing here touches a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvane {

// The folder of the key files inside a key folder.
inline constexpr std::string_view kKeyFilesFolder = "Clefs/";

// A key file's name: key name + "." + year suffix.
std::string KeyFileName(std::string_view keyName, std::string_view yearSuffix);
// A key file's path: key folder path (ending with "/") + "Clefs/" + file name.
std::string KeyFilePath(std::string_view keyFolderPath, std::string_view fileName);
// The year suffix of a full year (year - 1900); 0 gives the current year's.
std::string YearSuffixOf(int64_t year);

}  // namespace quorvane

// The year suffix of the local date as a string (year - 1900, 100 added
// when that is 89 or less).
std::string QorYearSuffix();
