// A screenshot of the main window as a person sees it: the 3D surface's own window does not grab, so the
// chart's picture is drawn where the view sits. Test code only.
#pragma once

#include "Client/Kestling/MainFrame.h"

#include "Chart/Chart3D.h"
#include "UiTesting.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>

inline void Kv2SaveShot(QWidget& frame, zp::chart::CChart3D* chart, const std::string& name)
{
    const std::string path = zp::ui::testing::SaveScreenshot(&frame, name);
    if (path.empty() || !chart)
        return;
    QPixmap window(QString::fromStdString(path));
    {
        QPainter painter(&window);
        painter.drawImage(chart->mapTo(&frame, QPoint(0, 0)),
                          chart->RenderImage(chart->width(), chart->height()));
    }
    (void)window.save(QString::fromStdString(path), "PNG");
}

inline void Kv2SaveWindowShot(CPSVMainFrame& frame, const std::string& name)
{
    Kv2SaveShot(frame, frame.GetShown3DChart(), name);
}
