/*
 * Names the empty start widget and has Qt fill its background.
 */
#include "Client/Kestling/PerformanceStatisticsViewView.h"

CPerformanceStatisticsViewView::CPerformanceStatisticsViewView(QWidget* parent) : QWidget(parent)
{
    setObjectName("PerformanceStatisticsViewView");
    setAutoFillBackground(true);
}
