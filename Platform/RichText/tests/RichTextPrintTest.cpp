#include "UiTesting.h"

#include <QApplication>

class RichTextPrintTest : public QObject
{
    Q_OBJECT
};

ZP_QTEST_MAIN(RichTextPrintTest)
#include "RichTextPrintTest.moc"
