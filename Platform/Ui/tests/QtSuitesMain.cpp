// The main of a QtTest program of several suites: its first argument picks the suite.
#include "UiTesting.h"

int main(int argc, char** argv)
{
    return zp::ui::testing::RunQtSuites(argc, argv);
}
