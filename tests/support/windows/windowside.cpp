// The tests run the engines with the program's progress windows, as the
// program does from its start.
#include "widgets/progresswindows.h"

namespace {

const bool Installed = [] {
    InstallProgressWindows();
    return true;
}();

} // namespace
