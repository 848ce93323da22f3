/*
 * Keeps one event in the members and moves it to and from the controls through UpdateData: TRUE
 * reads the controls, FALSE fills them. OnEventSelect overwrites the members with a known event
 * and shows them; OnSend reads the controls back, so later edits by the user are what gets sent.
 * The model lock is taken only to copy the unit's UID.
 */
#include "Simulator/Window/CEventControlDlg.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/SimDialogEvents.h"
#include "Simulator/Window/SimDialogLayout.h"

#include "Ui/DataExchange.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace
{
enum
{
    IDC_EVENT_ID = 1049,
    IDC_SOURCE_ID = 1050,
    IDC_LENGTH = 1053,
    IDC_SEND = 1057,
    IDC_PRIORITY = 1058,
    // The five payload boxes are addressed as IDC_PAYLOAD1 + i, so their numbers must stay
    // consecutive.
    IDC_PAYLOAD1 = 1061, // to 1065
    IDC_EVENT_SELECT = 1131,
};
} // namespace

CEventControlDlg::CEventControlDlg(CBrackwaterDoc& doc, QWidget* parent) : CDialog(parent), m_doc(doc)
{
    setWindowTitle(QStringLiteral("Event Control"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);
    auto* grid = new QGridLayout;
    top->addLayout(grid);
    sim_dlg::DigitsEdit(*this, grid, 0, 0, IDC_EVENT_ID, "Event ID:");
    sim_dlg::DigitsEdit(*this, grid, 1, 0, IDC_SOURCE_ID, "Source ID:");
    sim_dlg::DropList(*this, grid, 2, 0, IDC_PRIORITY, "Priority:", {"Low Priority", "High Priority"});
    sim_dlg::DigitsEdit(*this, grid, 3, 0, IDC_LENGTH, "Length:");
    static const char* const kPayloadLabels[5] = {"1:", "2:", "3:", "4:", "5:"};
    // These take grid rows 4 to 8, which is why Send stands in row 9.
    for (int i = 0; i < 5; ++i)
        sim_dlg::DigitsEdit(*this, grid, 4 + i, 0, IDC_PAYLOAD1 + i, kPayloadLabels[i]);

    QGridLayout* known = nullptr;
    QGroupBox* group = sim_dlg::Group("Known Events", known);
    QComboBox* select = sim_dlg::DropList(*this, known, 0, 0, IDC_EVENT_SELECT, "Event Select:", {});
    // Entries follow the table's order, because the list position is what ChooseUnitEvent
    // receives.
    for (const SimKnownEvent& e : kUnitEventChoiceTable)
        select->addItem(QString::fromUtf8(e.szName));
    known->setRowStretch(1, 1);
    top->addWidget(group, 0, Qt::AlignTop);
    // activated comes only from a choice by the user, so filling the controls in OnEventSelect
    // doesn't trigger it again. Choosing the current entry once more does, and restores that
    // event's values.
    connect(select, &QComboBox::activated, this, [this] { OnEventSelect(); });

    QPushButton* send = sim_dlg::Button(*this, IDC_SEND, "Send");
    grid->addWidget(send, 9, 1);
    connect(send, &QPushButton::clicked, this, [this] { (void)OnSend(); }); // OnSend shows its own failures
    sim_dlg::OkCancel(*this, layout);
}

// Shows the members' starting values; the selected list entry isn't applied to them until the user
// chooses one.
BOOL CEventControlDlg::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CEventControlDlg::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(zp::ui::IDOK);
}

void CEventControlDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Value(IDC_EVENT_ID, m_ulEventID);
    dx.Value(IDC_SOURCE_ID, m_ulSourceID);
    dx.Index(IDC_PRIORITY, m_nPriority);
    // The upper limit matches the five payload values and lets OnSend narrow the length to 16 bits
    // without loss.
    dx.Value(IDC_LENGTH, m_ulLength, 0, 5);
    for (int i = 0; i < 5; ++i)
        dx.Value(IDC_PAYLOAD1 + i, m_ulPayload[i]);
    dx.Index(IDC_EVENT_SELECT, m_nEventSelect);
    GetDlgItem(IDC_SEND)->setEnabled(m_doc.m_events.IsConnected());
}

BOOL CEventControlDlg::OnSend()
{
    if (!UpdateData(TRUE))
        return FALSE;
    SimEvent event;
    event.ulEventID = m_ulEventID;
    event.ulSrcUID = m_ulSourceID;
    event.nPriority = m_nPriority;
    event.uPayloadLen = static_cast<std::uint16_t>(m_ulLength);
    // All five values are copied whatever the length says; uPayloadLen carries the count entered.
    for (int i = 0; i < 5; ++i)
        event.ulPayload[i] = m_ulPayload[i];
    m_doc.m_events.SendEvent(event); // waits for the host's acknowledgement; never under the model lock
    return TRUE;
}

void CEventControlDlg::OnEventSelect()
{
    const auto* select = qobject_cast<QComboBox*>(GetDlgItem(IDC_EVENT_SELECT));
    m_nEventSelect = select->currentIndex();
    // Copied out so that the lock is already released when the controls are updated.
    std::uint32_t uid = 0;
    {
        std::lock_guard guard(m_doc.m_lock);
        uid = m_doc.m_qnb.m_ulUID;
    }
    const SimEventChoice choice = ChooseUnitEvent(m_nEventSelect, uid);
    m_ulEventID = choice.event.ulEventID;
    m_ulSourceID = choice.event.ulSrcUID;
    m_nPriority = choice.event.nPriority;
    m_ulLength = choice.event.uPayloadLen;
    for (int i = 0; i < 5; ++i)
        m_ulPayload[i] = choice.event.ulPayload[i];
    GetDlgItem(IDC_LENGTH)->setEnabled(choice.bLengthEnabled);
    // With nPayloadEnabled = 2, boxes 1 and 2 can be edited and 3 to 5 are disabled, though all
    // five show the event's values.
    for (int i = 0; i < 5; ++i)
        GetDlgItem(IDC_PAYLOAD1 + i)->setEnabled(i < choice.nPayloadEnabled);
    UpdateData(FALSE);
}
