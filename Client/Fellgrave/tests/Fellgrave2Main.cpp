// The graph tests' program: one QtTest suite per run, named by the first argument, so that CTest runs each
// suite as a test of its own while they share one build.
#include "UiTesting.h"

#include <QApplication>

#include <cstdio>
#include <cstring>
#include <memory>

QObject* Fg2MakeChartSuite();
QObject* Fg2MakeChartStylesSuite();
QObject* Fg2MakePropertiesSuite();
QObject* Fg2MakeGraphViewSuite();

int main(int argc, char** argv)
{
    zp::ui::testing::PrepareGuiTestEnvironment();
    QApplication app(argc, argv);
    struct Suite
    {
        const char* name;
        QObject* (*make)();
    };
    const Suite suites[] = {{"Fellgrave2Chart", Fg2MakeChartSuite},
                            {"Fellgrave2ChartStyles", Fg2MakeChartStylesSuite},
                            {"Fellgrave2Properties", Fg2MakePropertiesSuite},
                            {"Fellgrave2GraphView", Fg2MakeGraphViewSuite}};
    for (const Suite& suite : suites)
        if (argc >= 2 && std::strcmp(argv[1], suite.name) == 0)
        {
            std::unique_ptr<QObject> test(suite.make());
            argv[1] = argv[0];
            return QTest::qExec(test.get(), argc - 1, argv + 1);
        }
    std::fprintf(stderr,
                 "usage: %s Fellgrave2Chart|Fellgrave2ChartStyles|Fellgrave2Properties|"
                 "Fellgrave2GraphView [QtTest options]\n",
                 argv[0]);
    return 2;
}
