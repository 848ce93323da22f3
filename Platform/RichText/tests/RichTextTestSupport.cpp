/*
 * Turns inline RTF into a parsed content or a text dump, draws PNGs in memory and wraps them as
 * RTF picture groups, and reads samples and runs outside programs for comparison. The sample and
 * screenshot folders come from compile-time macros. Failures are recorded with QTest::qFail,
 * which, unlike the QFAIL macro, does not itself return from the function, so callers still get a
 * value back, possibly an empty one.
 */
#include "RichTextTestSupport.h"

#include "RichText/RichTextDump.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QTextDocument>

namespace zp::richtext::testing
{
RichTextContent ReadOrFail(const QByteArray& rtf)
{
    RichTextContent content;
    std::string error;
    if (!ReadRtf(rtf, content, error))
        QTest::qFail(("not read: " + error).c_str(), __FILE__, __LINE__);
    return content;
}

std::string BodyDump(const QByteArray& rtf)
{
    const RichTextContent content = ReadOrFail(rtf);
    // A content without a body gives an empty string, not a null dereference.
    return content.body ? DumpDocument(*content.body) : std::string();
}

QByteArray PngBytes(int width, int height, const QColor& color)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    for (int x = 0; x < width; ++x)
        image.setPixelColor(x, height / 2, Qt::black); // a line across, to see the picture is not stretched
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray RtfPicture(const QByteArray& png, int width, int height, const QByteArray& extra)
{
    // The blank ends the last control word, so the hex digits are not read as part of it.
    return "{\\pict\\pngblip\\picw" + QByteArray::number(width) + "\\pich" + QByteArray::number(height) +
           extra + " " + png.toHex() + "}";
}

QString SamplePath(const QString& name)
{
    return QStringLiteral(ZP_RICHTEXT_SAMPLES "/") + name;
}

QString ShotPath(const QString& name)
{
    QDir().mkpath(QStringLiteral(ZP_SHOTS));
    return QStringLiteral(ZP_SHOTS "/") + name;
}

QByteArray ReadSample(const QString& name)
{
    QFile file(SamplePath(name));
    if (!file.open(QIODevice::ReadOnly))
        QTest::qFail(qPrintable("no sample " + file.fileName()), __FILE__, __LINE__);
    return file.readAll();
}

QString RunTool(const QString& program, const QStringList& arguments, bool* ok, const QString& workDir)
{
    *ok = false;
    // CMake's find_program leaves a value ending in NOTFOUND when it finds nothing.
    if (program.isEmpty() || program.endsWith(QStringLiteral("NOTFOUND")))
    {
        QTest::qFail("a tool is missing (run ./zp setup: poppler-utils, unrtf)", __FILE__, __LINE__);
        return {};
    }
    QProcess process;
    if (!workDir.isEmpty())
        process.setWorkingDirectory(workDir);
    process.start(program, arguments);
    // The wait is also false when the program could not be started; the limit is 60000 ms, one
    // minute.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
    {
        QTest::qFail(
            qPrintable(program + " failed: " + QString::fromLocal8Bit(process.readAllStandardError())),
            __FILE__, __LINE__);
        return {};
    }
    *ok = true;
    return QString::fromUtf8(process.readAllStandardOutput());
}
} // namespace zp::richtext::testing
