/*
 * Draws a report's chart into a PNG through a widget kept off the screen, and supplies the
 * temporary file that receives such a picture.
 */
#include "Client/ViewerCommon/ViewerReportChart.h"

#include "Chart/Chart2D.h"
#include "Chart/Chart3D.h"
#include "Common/TempFileName.h"

#include <cstdio>

template <typename TChart>
CViewerReportChart<TChart>::CViewerReportChart(const char* objectName, const char* chartName, int width,
                                               int height)
    : m_pChart(new TChart(this)), m_width(width), m_height(height)
{
    setObjectName(objectName);
    setAttribute(Qt::WA_DontShowOnScreen);
    if (chartName)
        m_pChart->setObjectName(chartName);
}

// Nothing is deleted by hand: the chart was created with this widget as its Qt parent and goes
// with it.
template <typename TChart> CViewerReportChart<TChart>::~CViewerReportChart() = default;

template <typename TChart> bool CViewerReportChart<TChart>::WriteImage(const std::string& path)
{
    return m_pChart->SavePng(path, m_width, m_height);
}

// The template's bodies are visible only here, so another chart type needs its own instantiation
// line.
template class CViewerReportChart<zp::chart::CChart2D>;
template class CViewerReportChart<zp::chart::CChart3D>;

std::string ViewerReportImage(const char* prefix, const std::function<bool(const std::string& path)>& draw)
{
    const std::string path = GetTempFileNameString(prefix);
    if (path.empty())
        return {};
    if (!draw(path))
    {
        // A failed draw may leave part of a picture, and the caller, handed an empty path, could
        // not remove it.
        std::remove(path.c_str());
        return {};
    }
    return path;
}
