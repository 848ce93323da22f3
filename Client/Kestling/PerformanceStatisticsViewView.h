// The start form view (dialog 101): the empty view the window shows until the first graph.
#pragma once

#include <QWidget>

class CPerformanceStatisticsViewView final : public QWidget
{
public:
    static constexpr int IDD = 101;
    explicit CPerformanceStatisticsViewView(QWidget* parent = nullptr);
};
