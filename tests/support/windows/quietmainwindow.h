#pragma once
// A main window whose start opens nothing (offline, no speed test), with its
// tree built, in the test's program folder.
#include <memory>

class TForm1;
std::unique_ptr<TForm1> quietMainWindow();
