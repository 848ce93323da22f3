// The RTF reader over arbitrary bytes: it must neither crash nor read out of bounds, and what it makes must
// lay out in pages and draw.
#include "RichText/RichTextDocument.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "FuzzRtfReader";
    static char* argv[] = {name, nullptr};
    static const auto app = [] // fonts and pictures need a GUI application (offscreen)
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return std::make_unique<QGuiApplication>(argc, argv);
    }();
    (void)app;
    zp::richtext::CRichTextDocument document;
    std::string error;
    if (!document.LoadBytes(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)),
                            error))
        return 0;
    const int pages = document.PageCount();
    QImage image(64, 80, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int page = 0; page < pages && page < 3; ++page)
        document.DrawPage(painter, QRectF(0, 0, 64, 80), page);
    return 0;
}
