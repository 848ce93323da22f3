/*
 * Shows a text summary of the packet store and rewrites it after each message passed on by the
 * frame.
 */
#include "Client/Tolvane/DemodView.h"

#include "Client/Tolvane/DemodAnalyzerDoc.h"
#include "Client/Tolvane/TolvaneFrameSink.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cstdio>

CDemodPlaceholderView::CDemodPlaceholderView(CDemodAnalyzerDoc& doc, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_pText(new QLabel(this))
{
    setObjectName("TolvaneView");
    auto* layout = new QVBoxLayout(this);
    m_pText->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pText);
    Refresh();
}

void CDemodPlaceholderView::OnDocumentMessage(UINT msg, WPARAM /*wParam*/, LPARAM lParam)
{
    switch (msg)
    {
    case WM_DEMOD_STOPPED:
        m_doc.StopCollection();
        break;
    case WM_DEMOD_SNAPSHOT:
        // The message hands over an array allocated with new[], and this view does not use its
        // contents. Without the delete each snapshot would leak its buffer.
        delete[] reinterpret_cast<std::uint8_t*>(lParam);
        break;
    default:
        break;
    }
    Refresh();
}

void CDemodPlaceholderView::Refresh()
{
    std::string text;
    {
        // The lock is held while the figures are read and formatted. The finished text is copied
        // out, so the label is set after the lock is released.
        auto lock = m_doc.Store().Lock();
        const DemodStatistics& s = m_doc.Store().Statistics();
        char line[200];
        std::snprintf(line, sizeof line, "Packets stored: %d\nMER average: %.2f dB\nLevel average: %.2f",
                      m_doc.Store().StoredCount(), s.MerAverage(), s.LevelAverage());
        text = line;
    }
    m_pText->setText(QString::fromStdString(text));
}
