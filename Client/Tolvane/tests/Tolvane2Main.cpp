// One program for the analyzer's chart and form suites; the first argument names the suite, so that CTest
// runs each suite as a test of its own.
#include "UiTesting.h"

#include <QApplication>

#include <cstring>

int RunTolvane2ChartBase(int argc, char** argv);
int RunTolvane2Constellation(int argc, char** argv);
int RunTolvane2StripChart(int argc, char** argv);
int RunTolvane2Layout(int argc, char** argv);
int RunTolvane2View(int argc, char** argv);

int main(int argc, char** argv)
{
    zp::ui::testing::PrepareGuiTestEnvironment();
    QApplication app(argc, argv);
    struct Suite
    {
        const char* name;
        int (*run)(int, char**);
    };
    const Suite suites[] = {{"Tolvane2ChartBase", RunTolvane2ChartBase},
                            {"Tolvane2Constellation", RunTolvane2Constellation},
                            {"Tolvane2StripChart", RunTolvane2StripChart},
                            {"Tolvane2Layout", RunTolvane2Layout},
                            {"Tolvane2View", RunTolvane2View}};
    if (argc < 2)
    {
        int failed = 0;
        for (const Suite& s : suites)
            failed += s.run(1, argv) != 0;
        return failed;
    }
    for (const Suite& s : suites)
        if (std::strcmp(argv[1], s.name) == 0)
        {
            // The suite's name is no QtTest argument.
            argv[1] = argv[0];
            return s.run(argc - 1, argv + 1);
        }
    std::fprintf(stderr, "unknown suite %s\n", argv[1]);
    return 2;
}
