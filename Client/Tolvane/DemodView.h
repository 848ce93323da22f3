// What the main frame hands to the analyzer's view: the document's window messages WM_USER+1 to +7, each
// after the frame has had it. The form view with its charts takes this place; until it is there the frame
// holds CDemodPlaceholderView, which keeps the messages' own obligations (the Stop trigger's StopCollection,
// the snapshot buffer freed).
#pragma once

#include "Ui/PostMessage.h"

#include <QWidget>

class CDemodAnalyzerDoc;
class QLabel;

namespace zp::ui
{
class CCmdTarget;
}

class IDemodAnalyzerView
{
public:
    virtual ~IDemodAnalyzerView() = default;
    virtual void OnDocumentMessage(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
    // The first target of the frame's command routing; none: the frame's own commands only.
    virtual zp::ui::CCmdTarget* CommandTarget() { return nullptr; }
};

class CDemodPlaceholderView final : public QWidget, public IDemodAnalyzerView
{
public:
    CDemodPlaceholderView(CDemodAnalyzerDoc& doc, QWidget* parent = nullptr);
    void OnDocumentMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Refresh();

    CDemodAnalyzerDoc& m_doc;
    QLabel* m_pText;
};
