// What a message envelope holds inside its armour and both key layers,
// unfiltered: the plain message exactly as it was encrypted.
#pragma once

#include <string>

namespace testsupport {

struct Inside {
    int status = 0;     // 0, or the engine's status of the step that failed
    std::string plain;  // "" unless status is 0
};

// Removes the armour, the user key layer and the master key layer with the
// key files of keyFolder (the engine's key folder path, ending with "/").
Inside Unwrap(const std::string &envelope, const std::string &keyFolder);

}  // namespace testsupport
