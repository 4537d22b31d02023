/*
 * Builds key file names and paths by plain concatenation: name "K" and suffix "124" give "K.124",
 * placed under "Clefs/".
 */
#include "keynames.h"

#include "engineclock.h"

namespace quorvane {

std::string KeyFileName(std::string_view keyName, std::string_view yearSuffix)
{
    std::string name(keyName);
    name += '.';
    name += yearSuffix;
    return name;
}

std::string KeyFilePath(std::string_view keyFolderPath, std::string_view fileName)
{
    std::string path(keyFolderPath);
    path += kKeyFilesFolder;
    path += fileName;
    return path;
}

std::string YearSuffixOf(int64_t year)
{
    // 2024 gives "124". The 100 is added only to the clock's year, not to an explicit one.
    return year == 0 ? QorYearSuffix() : std::to_string(year - 1900);
}

}  // namespace quorvane

std::string QorYearSuffix()
{
    int year = quorvane::EngineLocalTime().tm_year;  // years since 1900
    if (year <= 89)
        year += 100;
    return std::to_string(year);
}
