// The 2D views' zoom check, on a view that is shown and loaded: Zoom(0) narrows the x axis on both sides,
// Zoom(1) widens it again, ResetZoom restores the loaded span; the view's screenshot is saved as `shot`.
#pragma once

#include "Client/Kestling/PSV2DGraphView.h"

#include "Chart/Chart2D.h"
#include "UiTesting.h"

#include <QTest>

#include <string>

inline void CheckZoomNarrowsAndResetRestores(CPSV2DGraphView& view, const char* shot)
{
    const auto& x = view.Chart2D()->AxisOf(zp::chart::Axis::X);
    const double min = x.shownMin;
    const double max = x.shownMax;
    view.Zoom(0);
    QVERIFY2(x.shownMin > min && x.shownMax < max,
             (std::to_string(x.shownMin) + " " + std::to_string(x.shownMax)).c_str());
    const double narrowed = x.shownMax - x.shownMin;
    view.Zoom(1);
    QVERIFY(x.shownMax - x.shownMin > narrowed);
    view.ResetZoom();
    QCOMPARE(x.shownMin, min);
    QCOMPARE(x.shownMax, max);
    (void)zp::ui::testing::SaveScreenshot(&view, shot);
}
