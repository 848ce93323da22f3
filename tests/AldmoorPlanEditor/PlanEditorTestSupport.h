// What the plan editor's suites share: a plan loaded from the in-process stand-in with measurements at
// given frequencies, and the run of the next modal dialog that opens while a command runs. Header only.
// Test code only.
#pragma once

#include "PlanModelFakes.h"

#include "Client/Aldmoor/Plans/MonitoringPlan.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <initializer_list>

namespace zp::client::test::planeditor
{
namespace B = Zephrin::Brenmarsh;

// The port of the stand-in every suite uses.
inline constexpr int kEditorPort = 8601;

// Fresh slots with present measurements at the frequencies (slot i for the i-th).
inline void SeedEditorPort(plans::FakePlanPort& port, std::initializer_list<double> frequencies)
{
    port = plans::FakePlanPort();
    int i = 0;
    for (double f : frequencies)
    {
        port.meas[static_cast<size_t>(i)] = plans::PlanPoint(i, f);
        ++i;
    }
}

// Runs act on the next modal window other than `current` (after it shows), then returns; the timer gives
// up after 10 s.
inline void OnNextModal(const std::function<void(QWidget*)>& act, QWidget* current = nullptr)
{
    auto* poll = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout,
                     [poll, act, current, ticks]
                     {
                         QWidget* modal = QApplication::activeModalWidget();
                         if ((modal == nullptr || modal == current || !modal->isVisible()) && ++*ticks < 500)
                             return;
                         poll->stop();
                         poll->deleteLater();
                         if (modal != nullptr && modal != current)
                             act(modal);
                     });
    poll->start(20);
}
} // namespace zp::client::test::planeditor
