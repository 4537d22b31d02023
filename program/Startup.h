// The program's start step: binds the engine's plugin class, creates the
// App object with its menu bar and menu handlers, and the main window.
#pragma once

namespace sentorive {

// False when the engine's plugin library or one of its methods is missing:
// the member has been told, and the program is quitting.
bool StartStep();

}  // namespace sentorive
