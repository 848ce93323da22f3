// GUI thread. The model lock is held for one read or write of the model, never across a modal dialog or a
// wait for the host (Boot, Send Alarms): every call the server threads answer needs it.
#include "Simulator/Window/CBrackwaterView.h"

#include "Simulator/CBrackwaterApp.h"
#include "Simulator/CSlotList.h"
#include "Simulator/Window/CBrackwaterAboutDlg.h"
#include "Simulator/Window/CConfigPropertiesDlg.h"
#include "Simulator/Window/CEventControlDlg.h"
#include "Simulator/Window/CJbnCardDlg.h"
#include "Simulator/Window/CQnbCommDlg.h"
#include "Simulator/Window/CQnbHardwareDlg.h"
#include "Simulator/Window/CSimDocument.h"
#include "Simulator/Window/CStaticInfoDlg.h"
#include "Simulator/Window/CVmeSlotDlg.h"
#include "Simulator/Window/CZdaConfigDlg.h"
#include "Simulator/Window/SlotImages.h"

#include "Ui/DialogCodes.h"
#include "Ui/UiService.h"

#include <QMouseEvent>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>
#include <vector>

namespace
{
// The values serve both as positions in kColumns and as the sub-item numbers FillList writes to,
// so the two must keep the same order. kRouted has to stay last, as the check below counts from
// it.
enum Column
{
    kSlotNo,
    kDeviceType,
    kModelNo,
    kDeviceId,
    kVmeAddress,
    kRouted,
};

// Heading, width and alignment of each column, in the order of Column.
const struct
{
    const char* heading;
    int nWidth;
    int nFormat;
} kColumns[] = {
    {"Slot No", 100, LVCFMT_LEFT},     {"Device Type", 120, LVCFMT_LEFT},
    {"Model No", 80, LVCFMT_LEFT},     {"Device ID", 80, LVCFMT_RIGHT},
    {"VME Address", 80, LVCFMT_RIGHT}, {"Ports Routed to Zda", 120, LVCFMT_RIGHT},
};
// Stops the build when a column is added in one place only: six entries against kRouted = 5.
static_assert(std::size(kColumns) == kRouted + 1);
} // namespace

// Connects the view to the model's notifications. The application and the document are held by
// reference and must outlive the view.
CBrackwaterView::CBrackwaterView(CBrackwaterApp& app, CSimDocument& document,
                                 std::function<void(const std::string&)> paneText, QWidget* parent)
    : CListCtrlEx(parent), m_app(app), m_document(document), m_paneText(std::move(paneText)),
      m_target(std::make_shared<zp::ui::CPostTarget>(this))
{
    setObjectName(QStringLiteral("SlotView"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    SetSmallImageList(SlotImages::Small());
    // The model posts from its server threads; the target queues to the GUI thread and goes quiet once
    // the view is gone.
    std::shared_ptr<zp::ui::CPostTarget> target = m_target;
    // The sink holds the target by shared pointer and not the view itself, so a copy still in use
    // on a server thread never refers to a destroyed object.
    const SimNotifySink sink = [target](unsigned int message) { target->Post(message); };
    CBrackwaterDoc& doc = m_app.Doc();
    {
        std::lock_guard guard(doc.m_lock);
        doc.m_qnb.m_view = sink;
        doc.m_jbnMgr.SetSlotView(sink);
    }
    doc.m_events.SetView(sink);
}

// The sinks are taken out of the model first, then the target is detached. The second step covers
// a thread that fetched its sink just before: its post still finds a living target, but no longer
// reaches the view.
CBrackwaterView::~CBrackwaterView()
{
    CBrackwaterDoc& doc = m_app.Doc();
    {
        std::lock_guard guard(doc.m_lock);
        doc.m_qnb.m_view = nullptr;
        doc.m_jbnMgr.SetSlotView(nullptr);
    }
    doc.m_events.SetView(nullptr);
    m_target->Detach();
}

void CBrackwaterView::OnInitialUpdate()
{
    FillList();
    ShowOnLineState();
}

void CBrackwaterView::ShowOnLineState()
{
    // The pane tells the unit's real state, also after New or Open while on line.
    if (m_paneText)
        m_paneText(m_app.IsOnLine() ? "On Line  " : "Off Line");
}

// Copies the rows under the lock and rebuilds the widget after releasing it, so the server threads
// don't wait for the drawing. All old items are dropped, and with them the selection.
void CBrackwaterView::FillList()
{
    // DeleteAllItems below removes rows but not columns, and this method runs again for every
    // refill.
    if (!m_bColumnsInserted)
    {
        for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column)
            AddColumn(kColumns[column].heading, column, kColumns[column].nWidth, column,
                      LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM, kColumns[column].nFormat);
        m_bColumnsInserted = true;
    }
    std::vector<SlotRow> rows;
    {
        CBrackwaterDoc& doc = m_app.Doc();
        std::lock_guard guard(doc.m_lock);
        // Rows and card models are handled under one lock, so no slot can change between the two
        // calls.
        rows = CSlotList::Rows(doc.m_qnb);
        doc.AlignCardModels();
    }
    DeleteAllItems();
    for (std::size_t i = 0; i < rows.size(); ++i)
    {
        const SlotRow& row = rows[i];
        // OnDoubleClick takes the row index as the slot number, so the rows must stay in slot
        // order without gaps.
        const int item = InsertItem(static_cast<int>(i), row.strSlotNo);
        SetItemImage(item, row.nImage);
        SetItemText(item, kDeviceType, row.strDeviceType);
        SetItemText(item, kModelNo, row.strModelNo);
        SetItemText(item, kDeviceId, row.strDeviceId);
        SetItemText(item, kVmeAddress, row.strVmeAddress);
        SetItemText(item, kRouted, row.strRouted);
    }
}

// Reached through the post target, hence on the GUI thread, where the widget may be touched and
// FillList may take the model lock.
LPARAM CBrackwaterView::OnMessage(UINT nMsg, WPARAM, LPARAM)
{
    switch (nMsg)
    {
    case WM_SIM_REFILL_SLOTS:
        FillList();
        break;
    case WM_SIM_DOC_MODIFIED:
        m_document.SetModifiedFlag(TRUE);
        break;
    default: // the watchdog and client notices need nothing from the list
        break;
    }
    return 0;
}

// Brings the unit on line and reports a failure in a message box. After a failure the status pane
// is left as it was.
void CBrackwaterView::OnBoot()
{
    std::string error;
    HRESULT hr = S_OK;
    {
        // The online notification waits for the host (at most its time-out).
        zp::ui::CWaitCursor wait;
        hr = m_app.Boot(error);
    }
    if (FAILED(hr))
    {
        // The message may end in line breaks, which would leave blank lines in the box.
        while (!error.empty() && error.back() == '\n')
            error.pop_back();
        zp::ui::UiMessageBox(this, "The unit could not go on line: " + error,
                             zp::ui::MB_OK | zp::ui::MB_ICONERROR);
        return;
    }
    ShowOnLineState();
}

// Does nothing when the unit is already off line, so the command can be repeated.
void CBrackwaterView::OnOffLine()
{
    if (!m_app.IsOnLine())
        return;
    m_app.OffLine();
    ShowOnLineState();
}

void CBrackwaterView::OnSendAlarms()
{
    zp::ui::CWaitCursor wait; // every event waits for the host's acknowledgement
    m_app.SendAlarms();
}

// Dialog needs a constructor taking the document, the on-line flag and a parent. The flag is read
// once, when the dialog is opened. The result tells the caller whether its list may need a refill;
// without OK the modified flag isn't touched.
template <typename Dialog> bool CBrackwaterView::RunUnitDialog()
{
    Dialog dialog(m_app.Doc(), m_app.IsOnLine(), this);
    if (dialog.DoModal() != zp::ui::IDOK)
        return false;
    m_document.SetModifiedFlag(TRUE); // the unit dialogs change what the document stores
    return true;
}

void CBrackwaterView::OnStaticInfo()
{
    (void)RunUnitDialog<CStaticInfoDlg>(); // nothing in the list shows these values
}

// Refills after OK, unlike the other users of RunUnitDialog, because the hardware values can alter
// the rows.
void CBrackwaterView::OnHardware()
{
    if (RunUnitDialog<CQnbHardwareDlg>())
        FillList();
}

void CBrackwaterView::OnCommunications()
{
    (void)RunUnitDialog<CQnbCommDlg>(); // as above
}

// The list is refilled whichever way the dialog ended, as its result isn't looked at.
void CBrackwaterView::OnZda()
{
    CZdaConfigDlg dialog(m_app.Doc(), m_app.IsOnLine(), this);
    dialog.DoModal();
    FillList();
}

void CBrackwaterView::OnProperties()
{
    (void)RunUnitDialog<CConfigPropertiesDlg>(); // as above
}

void CBrackwaterView::OnEventCreate()
{
    CEventControlDlg dialog(m_app.Doc(), this);
    dialog.DoModal();
}

void CBrackwaterView::OnAbout()
{
    // Copied under the lock, which is released before the modal dialog starts; otherwise the
    // server threads would be held until the user closes it.
    std::string revision;
    {
        std::lock_guard guard(m_app.Doc().m_lock);
        revision = m_app.Doc().m_qnb.m_strSoftwareRev;
    }
    CBrackwaterAboutDlg dialog(revision, this);
    dialog.DoModal();
}

// The card's values are loaded before the dialog is run. The caller has to make sure that the slot
// holds a card, as OnDoubleClick does.
void CBrackwaterView::OpenCardDialog(int nSlot)
{
    CJbnCardDlg dialog(m_app.Doc(), static_cast<std::uint16_t>(nSlot), this);
    dialog.FillFromCard();
    dialog.DoModal();
}

void CBrackwaterView::OpenSlotDialog(int nSlot)
{
    CVmeSlotDlg dialog(m_app.Doc(), static_cast<std::uint16_t>(nSlot), this);
    if (dialog.DoModal() == zp::ui::IDOK)
        FillList();
}

// The right button opens the slot dialog on any row. The left button opens the card dialog when
// the slot's assigned type is a card: a card in slot 3 gives the card dialog, while row 0 or a
// slot without a card gives the slot dialog.
void CBrackwaterView::OnDoubleClick(int nRow, Qt::MouseButton button)
{
    if (nRow < 0)
        return;
    if (button == Qt::RightButton)
    {
        OpenSlotDialog(nRow);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    bool bCard = false;
    {
        std::lock_guard guard(m_app.Doc().m_lock);
        QnbSlot slot;
        // The order of the tests matters: slot is looked at only after GetSlotInfo has filled it.
        // The answer is kept in bCard so that the dialog opens with the lock released.
        bCard = nRow > 0 &&
                SUCCEEDED(m_app.Doc().m_qnb.GetSlotInfo(static_cast<std::uint16_t>(nRow), slot)) &&
                IsCardType(slot.usDevTypeAssigned);
    }
    if (bCard)
        OpenCardDialog(nRow);
    else
        OpenSlotDialog(nRow);
}

// Replaces the base class handler, which isn't called, so the widget's own double-click actions
// don't run as well. A click below the last row finds no item and is passed on as -1.
void CBrackwaterView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    OnDoubleClick(item != nullptr ? indexOfTopLevelItem(item) : -1, event->button());
    event->accept();
}
