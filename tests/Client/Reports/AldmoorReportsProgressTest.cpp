#include <QtTest/QtTest>
class AldmoorReportsProgressTest : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(AldmoorReportsProgressTest)
#include "AldmoorReportsProgressTest.moc"
