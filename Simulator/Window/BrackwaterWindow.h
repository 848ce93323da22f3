// The simulator with its window: the application, the main frame placed at 75, 75 (645 x 400), a new
// document or the one named, and the Qt event loop until the window closes.
#pragma once

#include <string>

struct SimSettings;

// Returns the process's exit status. argc and argv go to QApplication (it takes its own options).
int RunBrackwaterWindow(int& argc, char** argv, const SimSettings& settings, const std::string& document,
                        bool bBoot);
