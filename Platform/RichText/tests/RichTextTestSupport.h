// Shared by the rich-text tests: reading inline RTF, pictures made on the spot, the samples folder and the
// outside tools (unrtf, poppler's pdf tools) that the tests compare with.
#pragma once

#include "RichText/RichTextContent.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>

#include <string>

namespace zp::richtext::testing
{
// Reads rtf; an unreadable input is a test failure (QTest::qFail) with an empty content.
RichTextContent ReadOrFail(const QByteArray& rtf);
// The dump of the body only.
std::string BodyDump(const QByteArray& rtf);
QByteArray PngBytes(int width, int height, const QColor& color);
// "{\pict\pngblip\picwN\pichN[extra] hex}" of a PNG.
QByteArray RtfPicture(const QByteArray& png, int width, int height, const QByteArray& extra = {});
QByteArray ReadSample(const QString& name);
QString SamplePath(const QString& name);
// "<build>/screenshots/<name>" (the folder made when missing), for pictures a person looks at.
QString ShotPath(const QString& name);
// Runs an outside tool (its path from the build; "" or NOTFOUND fails the test with a clear message) and
// answers its standard output; exit status other than 0 fails the test.
QString RunTool(const QString& program, const QStringList& arguments, bool* ok, const QString& workDir = {});
} // namespace zp::richtext::testing
