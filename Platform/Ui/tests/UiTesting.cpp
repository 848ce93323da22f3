#include "UiTesting.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cstdlib>

namespace zp::ui::testing
{
void PrepareGuiTestEnvironment()
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
}

std::string SaveScreenshot(QWidget* widget, const std::string& name)
{
    if (widget == nullptr)
        return {};
    const char* env = std::getenv("ZP_SCREENSHOT_DIR");
    const QString dir =
        env != nullptr && *env != '\0' ? QString::fromUtf8(env) : QStringLiteral(ZP_SCREENSHOT_DEFAULT_DIR);
    if (!QDir().mkpath(dir))
        return {};
    widget->ensurePolished();
    // A widget never sized by its test gets the size its layout asks for.
    if (!widget->isVisible() && !widget->testAttribute(Qt::WA_Resized) && widget->layout() != nullptr)
        widget->adjustSize();
    const QPixmap pixmap = widget->grab();
    const QString path = QDir(dir).filePath(QString::fromStdString(name) + QStringLiteral(".png"));
    return pixmap.save(path, "PNG") ? path.toStdString() : std::string();
}

CScratchHives::CScratchHives()
{
    setenv("ZP_REG_HKLM", QDir(m_dir.path()).filePath("HKLM.hive").toLocal8Bit().constData(), 1);
    setenv("ZP_REG_HKCU", QDir(m_dir.path()).filePath("HKCU.hive").toLocal8Bit().constData(), 1);
}

CScratchHives::~CScratchHives()
{
    unsetenv("ZP_REG_HKLM");
    unsetenv("ZP_REG_HKCU");
}
} // namespace zp::ui::testing
