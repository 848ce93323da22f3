#include <QtTest/QtTest>
class AldmoorReportsDriverTest : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(AldmoorReportsDriverTest)
#include "AldmoorReportsDriverTest.moc"
