// Each handler reads the fields, takes the model lock for its change only and sends its event after. A notice
// of the card programs reloads what it names and shows every field again: typing not yet exchanged is lost.
#include "Simulator/Window/CJbnCardDlg.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/SimDialogEvents.h"
#include "Simulator/SimText.h"
#include "Simulator/Window/CMonPlanViewDlg.h"
#include "Simulator/Window/SimDialogLayout.h"

#include "Log/Assert.h"

#include "Ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <mutex>

namespace
{
// These numbers tie each control made in the constructor to its line in DoDataExchange and to the
// GetDlgItem lookups, so each must stay unique within the dialog. The limit boxes take 1114 to
// 1123 in pairs: for k = 4 the exceeded box is 1122 and the acknowledged box 1123.
enum
{
    IDC_CLOSE = 1,
    IDC_MODEL = 1007,
    IDC_SERIAL = 1008,
    IDC_STATE = 1062,
    IDC_FIRMWARE = 1065,
    IDC_BOOT_FIRMWARE = 1066,
    IDC_CALIBRATED = 1068,
    IDC_CALIB_DUE = 1069,
    IDC_UID = 1072,
    IDC_LABEL = 1073,
    IDC_NOTES = 1074,
    IDC_SELECT_PORT = 1075,
    IDC_DSP_FIRMWARE = 1076,
    IDC_PORT_ENABLED = 1077,
    IDC_PORT_LABEL = 1078,
    IDC_PORT_UID = 1079,
    IDC_PORT_NOTES = 1080,
    IDC_TEST_POINT = 1081,
    IDC_JBN_ID = 1082,
    IDC_PORT_LOCATION = 1083,
    IDC_DEMOD_FIRMWARE = 1084,
    IDC_FPGA_FIRMWARE = 1088,
    IDC_AUX_FIRMWARE = 1089,
    IDC_SAVE_PORT = 1090,
    IDC_SEND_EVENT = 1112,
    IDC_EVENT_SELECT = 1113,
    IDC_EXCEEDED1 = 1114, // exceeded k: 1114 + 2k, acknowledged k: 1115 + 2k
    IDC_CLEAR_ACKS = 1125,
    IDC_ENABLE_ALL = 1127,
    IDC_LIMIT_EVENTS = 1128,
    IDC_LIMIT_STATE = 1129,
    IDC_MON_STATE = 1130,
    IDC_SAVE_JBN = 1132,
    IDC_MAX_INPUT = 1133,
    IDC_VIEW_MP = 1134,
    IDC_HISTORY = 1141,
};
// The order is that of the revision index less one: entry 0 shows m_strFirmware[1] and entry 3
// shows m_strFirmware[4]. Revision 0 has its own field, which stays enabled for every model.
constexpr int kExtraFirmware[4] = {IDC_DSP_FIRMWARE, IDC_DEMOD_FIRMWARE, IDC_FPGA_FIRMWARE, IDC_AUX_FIRMWARE};

// What the card's and ports' fixed fields hold (a terminator takes the last place).
#define ZP_FIELD_CHARS(member) (static_cast<int>(sizeof(member)) - 1)
} // namespace

// Builds the controls and connects them but reads nothing from the model; FillFromCard does that
// and must run before the dialog is shown, or the fields come up with the members' defaults.
CJbnCardDlg::CJbnCardDlg(CBrackwaterDoc& doc, std::uint16_t usCardId, QWidget* parent)
    : CDialog(parent), m_usCardId(usCardId), m_doc(doc)
{
    setWindowTitle(QStringLiteral("JBN Card Configuration"));
    // Shared, because the callback that FillFromCard gives to the card manager keeps its own
    // reference and so never needs the dialog's address.
    m_target = std::make_shared<zp::ui::CPostTarget>(this);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QGridLayout;
    layout->addLayout(top);
    sim_dlg::Check(*this, top, 0, 0, IDC_LIMIT_EVENTS, "Limit Events Enabled:")->setEnabled(false);
    sim_dlg::Check(*this, top, 0, 2, IDC_STATE, "JBN State Enabled:")->setEnabled(false);
    QPushButton* close = sim_dlg::Button(*this, IDC_CLOSE, "Close");
    top->addWidget(close, 0, 4);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);
    auto* left = new QVBoxLayout;
    columns->addLayout(left);
    QGridLayout* card = nullptr;
    left->addWidget(sim_dlg::Group("JBN", card));
    QLineEdit* model = sim_dlg::Edit(*this, card, 0, 0, IDC_MODEL, "Model No:");
    // The four further revisions belong to a JBN3: they can be typed while the model reads "JBN3".
    connect(model, &QLineEdit::textChanged, this, [this] { EnableExtraFirmware(); });
    sim_dlg::Edit(*this, card, 0, 2, IDC_SERIAL, "Serial No:");
    sim_dlg::Edit(*this, card, 1, 0, IDC_FIRMWARE, "Firmware Rev:");
    sim_dlg::Edit(*this, card, 1, 2, IDC_BOOT_FIRMWARE, "Boot Fw Rev:");
    sim_dlg::Edit(*this, card, 2, 0, IDC_DSP_FIRMWARE, "DSP Fw Rev:");
    sim_dlg::Edit(*this, card, 2, 2, IDC_DEMOD_FIRMWARE, "DEMOD Fw Rev:");
    sim_dlg::Edit(*this, card, 3, 0, IDC_FPGA_FIRMWARE, "FPGA Fw Rev:");
    sim_dlg::Edit(*this, card, 3, 2, IDC_AUX_FIRMWARE, "Aux Fw Rev:");
    sim_dlg::Edit(*this, card, 4, 0, IDC_CALIBRATED, "Calibrated:: ");
    sim_dlg::Edit(*this, card, 4, 2, IDC_CALIB_DUE, "Calibration Due:");
    sim_dlg::Edit(*this, card, 5, 0, IDC_JBN_ID, "JBN ID:");
    sim_dlg::Edit(*this, card, 5, 2, IDC_UID, "UID:");
    sim_dlg::Edit(*this, card, 6, 0, IDC_LABEL, "Label:");
    sim_dlg::MultiEdit(*this, card, 7, 0, IDC_NOTES, "Notes:");
    QPushButton* saveJbn = sim_dlg::Button(*this, IDC_SAVE_JBN, "Save Jbn");
    card->addWidget(saveJbn, 7, 3, Qt::AlignBottom);
    connect(saveJbn, &QPushButton::clicked, this, [this] { OnSaveJbn(); });
    // Read-only rather than disabled. The exchange still reads both fields back, and since nobody
    // can type in them the card number used for every manager call stays the same.
    sim_dlg::SetReadOnly(*this, {IDC_JBN_ID, IDC_UID}, true);

    QGridLayout* event = nullptr;
    left->addWidget(sim_dlg::Group("JBN Event", event));
    QComboBox* select = sim_dlg::DropList(*this, event, 0, 0, IDC_EVENT_SELECT, "Event Select:", {});
    // The row chosen here is exchanged as m_nCardEvent and handed to CardDialogEvent as a plain
    // number, so the rows must keep the order of the table.
    for (const SimKnownEvent& e : kCardEventChoiceTable)
        select->addItem(QString::fromUtf8(e.szName));
    QPushButton* send = sim_dlg::Button(*this, IDC_SEND_EVENT, "Send Event");
    event->addWidget(send, 0, 2);
    connect(send, &QPushButton::clicked, this, [this] { OnSendEvent(); });

    auto* right = new QVBoxLayout;
    columns->addLayout(right);
    QGridLayout* ports = nullptr;
    right->addWidget(sim_dlg::Group("Ports", ports));
    QComboBox* portList = sim_dlg::DropList(
        *this, ports, 0, 0, IDC_SELECT_PORT,
        "Select Port:", {"Port 1", "Port 2", "Port 3", "Port 4", "Port 5", "Port 6", "Port 7", "Port 8"});
    // The activated signal comes only from a choice by the user. When UpdateData(FALSE) sets the
    // row from m_nPort, OnSelectPort is therefore not entered again.
    connect(portList, &QComboBox::activated, this, [this] { OnSelectPort(); });
    sim_dlg::Check(*this, ports, 1, 0, IDC_PORT_ENABLED, "Port Enabled:");
    sim_dlg::Edit(*this, ports, 2, 0, IDC_PORT_UID, "Port UID:");
    sim_dlg::Edit(*this, ports, 3, 0, IDC_PORT_LABEL, "Port Label:");
    sim_dlg::Edit(*this, ports, 4, 0, IDC_PORT_LOCATION, "Port Location:");
    sim_dlg::Edit(*this, ports, 5, 0, IDC_PORT_NOTES, "Port Notes:");
    sim_dlg::Edit(*this, ports, 6, 0, IDC_TEST_POINT, "Test Pnt Comp:");
    sim_dlg::Edit(*this, ports, 7, 0, IDC_MAX_INPUT, "Max Input Power:");
    sim_dlg::Check(*this, ports, 8, 0, IDC_LIMIT_STATE, "Limit State Enabled:")->setEnabled(false);
    sim_dlg::Check(*this, ports, 9, 0, IDC_MON_STATE, "Monitor State Enabled:")->setEnabled(false);
    QCheckBox* history = sim_dlg::Check(*this, ports, 10, 0, IDC_HISTORY, "History Data Avail:");
    // The clicked signal is not sent by setChecked, so refreshing the boxes from the members does
    // not run this handler or those of the exceeded boxes below.
    connect(history, &QCheckBox::clicked, this, [this] { OnHistoryClicked(); });
    sim_dlg::SetReadOnly(*this, {IDC_PORT_UID}, true);
    auto* portButtons = new QHBoxLayout;
    ports->addLayout(portButtons, 11, 0, 1, 2);
    QPushButton* savePort = sim_dlg::Button(*this, IDC_SAVE_PORT, "Save Port");
    QPushButton* enableAll = sim_dlg::Button(*this, IDC_ENABLE_ALL, "Enable All");
    QPushButton* viewMp = sim_dlg::Button(*this, IDC_VIEW_MP, "View MP");
    portButtons->addWidget(savePort);
    portButtons->addWidget(enableAll);
    portButtons->addWidget(viewMp);
    connect(savePort, &QPushButton::clicked, this, [this] { OnSavePort(); });
    connect(enableAll, &QPushButton::clicked, this, [this] { OnEnableAll(); });
    connect(viewMp, &QPushButton::clicked, this, [this] { OnViewPlan(); });

    QGridLayout* limits = nullptr;
    layout->addWidget(sim_dlg::Group("Port Event", limits));
    static const char* const kHeadings[5] = {
        "Threshold 1:", "Threshold 2:", "Threshold 3:", "Threshold  4:", "Intv Thrshld:"};
    limits->addWidget(new QLabel(QStringLiteral("Exceeded")), 1, 0);
    limits->addWidget(new QLabel(QStringLiteral("Acknowledged")), 2, 0);
    for (int k = 0; k < 5; ++k)
    {
        limits->addWidget(new QLabel(QString::fromUtf8(kHeadings[k])), 0, 1 + k, Qt::AlignHCenter);
        auto* exceeded = new QCheckBox;
        auto* acked = new QCheckBox;
        // Acknowledged boxes are for display: they are filled from the port's m_bLimitAcked and
        // emptied by Clear Ack(s), never by a click.
        acked->setEnabled(false);
        sim_dlg::AddControl(*this, IDC_EXCEEDED1 + 2 * k, exceeded);
        sim_dlg::AddControl(*this, IDC_EXCEEDED1 + 2 * k + 1, acked);
        limits->addWidget(exceeded, 1, 1 + k, Qt::AlignHCenter);
        limits->addWidget(acked, 2, 1 + k, Qt::AlignHCenter);
        // The column number is captured by value, because the loop variable is gone by the time a
        // box is clicked.
        connect(exceeded, &QCheckBox::clicked, this, [this, k] { OnExceededClicked(k); });
    }
    QPushButton* clear = sim_dlg::Button(*this, IDC_CLEAR_ACKS, "Clear Ack(s)");
    limits->addWidget(clear, 1, 6, 2, 1);
    connect(clear, &QPushButton::clicked, this, [this] { OnClearAcks(); });
}

CJbnCardDlg::~CJbnCardDlg()
{
    // Only a dialog that registered itself may clear the entry. One whose card was not found, or
    // on which FillFromCard never ran, leaves the manager as it is.
    if (m_bRegistered)
    {
        std::lock_guard guard(m_doc.m_lock);
        m_doc.m_jbnMgr.ClearCardDialog();
    }
    // Comes after the callback is withdrawn. A copy of the target may outlive the dialog, so its
    // link to the dialog is cut explicitly instead of relying on the shared pointer's end.
    m_target->Detach();
}

// Runs under one hold of the model lock, so the values shown first belong together and no change
// under that lock can slip in between loading them and registering for notices. With an unknown
// card it returns early: members unchanged, nothing registered.
void CJbnCardDlg::FillFromCard()
{
    std::lock_guard guard(m_doc.m_lock);
    CJbnMgr& mgr = m_doc.m_jbnMgr;
    const CJbn* card = mgr.GetCard(m_usCardId);
    if (card == nullptr)
        return;
    // Set before the two loaders below, since both use m_nPort to pick the port they read. Index 0
    // is the row "Port 1".
    m_nPort = 0;
    m_strModel = FieldText(card->m_szModelNo);
    m_strSerial = FieldText(card->m_szSerialNo);
    // All five revisions, also those a card other than a JBN3 keeps in its disabled fields: Save Jbn with
    // "JBN3" typed as the model stores what these fields hold, so they must not be blanks the person never
    // saw.
    for (int t = 0; t < 5; ++t)
        m_strFirmware[t] = mgr.GetFirmwareRev(m_usCardId, t);
    m_strBootFirmware = FieldText(card->m_szBootFirmwareRev);
    LoadCardFlags();
    LoadPortFields();
    // A local copy, so that the lambda captures the shared pointer and not this.
    std::shared_ptr<zp::ui::CPostTarget> target = m_target;
    mgr.SetCardDialog([target](unsigned int message) { target->Post(message); });
    m_bRegistered = true;
}

// Copies the selected port's own values into the members; the controls change only at the next
// UpdateData(FALSE). The port's limit flags are not among them, they come with LoadCardFlags. If
// the port is not found the members keep their old values.
void CJbnCardDlg::LoadPortFields()
{
    ZP_ASSERT(m_doc.m_lock.HeldByThisThread(), "the caller holds the model lock");
    const CJbnPort* port = m_doc.m_jbnMgr.GetPort(m_usCardId, static_cast<std::uint16_t>(m_nPort));
    if (port == nullptr)
        return;
    m_strPortLabel = FieldText(port->m_szLabel);
    m_strPortLocation = FieldText(port->m_szLocation);
    m_strPortNotes = FieldText(port->m_szNotes);
    // Only the value 1 shows as ticked; any other state reads as off. StorePort writes the enabled
    // state back as 1 or 0.
    m_bPortEnabled = port->m_usPortState == 1;
    m_bMonState = port->m_usMonState == 1;
    m_bLimitState = port->m_usLimitState == 1;
    m_ulPortUID = port->m_ulUID;
    m_dTestPntComp = port->m_dTestPntComp;
    m_dMaxInputPower = port->m_dMaxInputPower;
    m_bHistory = port->m_bHistoryDataAvail;
}

// Besides the card's label, notes, UID and state this reads the limit flags of the selected port,
// so it has to run again whenever m_nPort changes. Model, serial number and revisions are not
// reloaded here: they keep what FillFromCard or the last reading of the fields left in the
// members.
void CJbnCardDlg::LoadCardFlags()
{
    ZP_ASSERT(m_doc.m_lock.HeldByThisThread(), "the caller holds the model lock");
    CJbnMgr& mgr = m_doc.m_jbnMgr;
    if (const CJbn* card = mgr.GetCard(m_usCardId))
    {
        m_strLabel = FieldText(card->m_szLabel);
        m_strNotes = FieldText(card->m_szNotes);
        m_ulUID = card->m_ulUID;
        m_bCardState = card->m_usState == 1;
    }
    if (const CJbnPort* port = mgr.GetPort(m_usCardId, static_cast<std::uint16_t>(m_nPort)))
        for (int k = 0; k < 5; ++k)
        {
            m_bExceeded[k] = port->m_bLimitViolated[k];
            m_bAcked[k] = port->m_bLimitAcked[k];
        }
    m_bLimitEventsEnabled = mgr.GetLimitEventsEnabled();
}

BOOL CJbnCardDlg::OnInitDialog()
{
    UpdateData(FALSE);
    // Needed besides the textChanged connection: that signal comes only when the text really
    // changes, so a card with an empty model number would otherwise leave the four fields enabled.
    EnableExtraFirmware();
    return TRUE;
}

// The comparison is exact, so "jbn3" or "JBN3 " disables the four fields. A disabled field keeps
// its text and still takes part in the exchange.
void CJbnCardDlg::EnableExtraFirmware()
{
    const bool bJbn3 = Control<QLineEdit>(IDC_MODEL)->text() == QStringLiteral("JBN3");
    for (int id : kExtraFirmware)
        GetDlgItem(id)->setEnabled(bJbn3);
}

// Closing stores nothing in the card. What was typed since the last Save Jbn or Save Port ends
// with the dialog's members.
void CJbnCardDlg::OnOK()
{
    if (UpdateData(TRUE))
        EndDialog(zp::ui::IDOK);
}

// Serves both directions: UpdateData(TRUE) moves the controls into the members, UpdateData(FALSE)
// the members into the controls. It touches members only, so it needs no model lock. The texts
// kept in the card are limited to the size of their array less the terminator: an array of 16
// characters would allow 15.
void CJbnCardDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Check(IDC_LIMIT_EVENTS, m_bLimitEventsEnabled);
    dx.Check(IDC_STATE, m_bCardState);
    dx.Text(IDC_MODEL, m_strModel, ZP_FIELD_CHARS(CJbn::m_szModelNo));
    dx.Text(IDC_SERIAL, m_strSerial, ZP_FIELD_CHARS(CJbn::m_szSerialNo));
    dx.Text(IDC_FIRMWARE, m_strFirmware[0], ZP_FIELD_CHARS(CJbn::m_szFirmwareRev[0]));
    dx.Text(IDC_BOOT_FIRMWARE, m_strBootFirmware, ZP_FIELD_CHARS(CJbn::m_szBootFirmwareRev));
    // Revision t goes with field t - 1: t = 1 is the DSP field, t = 4 the Aux field. The rows of
    // m_szFirmwareRev are all the same size, so row 0 gives the limit for each.
    for (int t = 1; t < 5; ++t)
        dx.Text(kExtraFirmware[t - 1], m_strFirmware[t], ZP_FIELD_CHARS(CJbn::m_szFirmwareRev[0]));
    dx.Text(IDC_CALIBRATED, m_strCalibrated);
    dx.Text(IDC_CALIB_DUE, m_strCalibDue);
    dx.Value(IDC_JBN_ID, m_usCardId, 1, 25);
    dx.Value(IDC_UID, m_ulUID);
    dx.Text(IDC_LABEL, m_strLabel, ZP_FIELD_CHARS(CJbn::m_szLabel));
    dx.Text(IDC_NOTES, m_strNotes, ZP_FIELD_CHARS(CJbn::m_szNotes));
    dx.Index(IDC_EVENT_SELECT, m_nCardEvent);
    dx.Index(IDC_SELECT_PORT, m_nPort);
    dx.Check(IDC_PORT_ENABLED, m_bPortEnabled);
    dx.Value(IDC_PORT_UID, m_ulPortUID);
    dx.Text(IDC_PORT_LABEL, m_strPortLabel, ZP_FIELD_CHARS(CJbnPort::m_szLabel));
    dx.Text(IDC_PORT_LOCATION, m_strPortLocation, ZP_FIELD_CHARS(CJbnPort::m_szLocation));
    dx.Text(IDC_PORT_NOTES, m_strPortNotes, ZP_FIELD_CHARS(CJbnPort::m_szNotes));
    // Accepts -99.0 to 99.0, so 99.5 is refused and the handlers that check the result of
    // UpdateData(TRUE) stop there. The maximum input power below has no such range.
    dx.Value(IDC_TEST_POINT, m_dTestPntComp, -99.0, 99.0);
    dx.Value(IDC_MAX_INPUT, m_dMaxInputPower);
    dx.Check(IDC_LIMIT_STATE, m_bLimitState);
    dx.Check(IDC_MON_STATE, m_bMonState);
    dx.Check(IDC_HISTORY, m_bHistory);
    // Kept behind the checked values above: OnExceededClicked counts on m_bExceeded still holding
    // the old flag when one of those is refused.
    for (int k = 0; k < 5; ++k)
    {
        dx.Check(IDC_EXCEEDED1 + 2 * k, m_bExceeded[k]);
        dx.Check(IDC_EXCEEDED1 + 2 * k + 1, m_bAcked[k]);
    }
}

void CJbnCardDlg::OnSelectPort()
{
    // A bad value of the old port has its field-check message; the port switch goes on (edits of a port are
    // kept only by Save Port).
    (void)UpdateData(TRUE);
    // Read straight from the list, because a refused field may have ended the exchange before it
    // reached m_nPort.
    m_nPort = qobject_cast<QComboBox*>(GetDlgItem(IDC_SELECT_PORT))->currentIndex();
    {
        // Both loaders are needed: the first brings the new port's fields, the second its limit
        // boxes. The second also reads the card's label and notes again, so typing there that was
        // not saved gives way to the stored text.
        std::lock_guard guard(m_doc.m_lock);
        LoadPortFields();
        LoadCardFlags();
    }
    UpdateData(FALSE);
}

// Works from the members, so the caller must have had a successful UpdateData(TRUE). It takes the
// model lock itself and is called with the lock free. UID, monitor state, limit state and the
// history flag are not written here.
void CJbnCardDlg::StorePort()
{
    std::lock_guard guard(m_doc.m_lock);
    CJbnPort* port = m_doc.m_jbnMgr.GetPort(m_usCardId, static_cast<std::uint16_t>(m_nPort));
    if (port == nullptr)
        return;
    CopyToField(port->m_szLabel, m_strPortLabel);
    CopyToField(port->m_szNotes, m_strPortNotes);
    CopyToField(port->m_szLocation, m_strPortLocation);
    port->m_usPortState = m_bPortEnabled ? 1 : 0;
    port->m_dTestPntComp = m_dTestPntComp;
    port->m_dMaxInputPower = m_dMaxInputPower;
}

void CJbnCardDlg::OnSavePort()
{
    if (!UpdateData(TRUE))
        return;
    StorePort();
}

// Saves the card and then the shown port too, so one click on Save Jbn also does the work of Save
// Port. A refused field anywhere in the dialog stops both before anything is stored.
void CJbnCardDlg::OnSaveJbn()
{
    if (!UpdateData(TRUE))
        return;
    {
        std::lock_guard guard(m_doc.m_lock);
        CJbnMgr& mgr = m_doc.m_jbnMgr;
        CJbn* card = mgr.GetCard(m_usCardId);
        if (card == nullptr)
            return;
        // These refuse only an unknown card, and the card was found just above.
        (void)mgr.SetModelNo(m_usCardId, m_strModel);
        (void)mgr.SetSerialNo(m_usCardId, m_strSerial);
        CopyToField(card->m_szLabel, m_strLabel);
        CopyToField(card->m_szNotes, m_strNotes);
        (void)mgr.SetFirmwareRev(m_usCardId, 0, m_strFirmware[0]);
        // Tests the model as just stored, so SetModelNo has to come first. Changing "JBN2" to
        // "JBN3" and saving stores all five revisions in one go; changing it back stores revision
        // 0 and leaves the other four in the card as they were.
        if (FieldText(card->m_szModelNo) == "JBN3")
            for (int t = 1; t < 5; ++t)
                (void)mgr.SetFirmwareRev(m_usCardId, t, m_strFirmware[t]);
    }
    // Stands outside the block above because StorePort locks the model itself.
    StorePort();
}

void CJbnCardDlg::OnSendEvent()
{
    if (!UpdateData(TRUE))
        return;
    std::uint32_t calib = 0, due = 0;
    {
        // The two times are copied out so that the lock is free again before SendEvent, which
        // waits for the host's acknowledgement.
        std::lock_guard guard(m_doc.m_lock);
        calib = m_doc.m_jbnMgr.GetCalibTime(m_usCardId);
        due = m_doc.m_jbnMgr.GetCalibDueTime(m_usCardId);
    }
    m_doc.m_events.SendEvent(CardDialogEvent(m_nCardEvent, m_ulUID, calib, due));
}

void CJbnCardDlg::OnClearAcks()
{
    {
        std::lock_guard guard(m_doc.m_lock);
        if (CJbnPort* port = m_doc.m_jbnMgr.GetPort(m_usCardId, static_cast<std::uint16_t>(m_nPort)))
            port->ClearLimitAcks();
        m_bLimitEventsEnabled = m_doc.m_jbnMgr.GetLimitEventsEnabled();
    }
    // Brings the members in line with the cleared port without a reload. The exceeded flags are
    // left alone.
    for (bool& acked : m_bAcked)
        acked = false;
    UpdateData(FALSE);
}

void CJbnCardDlg::OnEnableAll()
{
    {
        std::lock_guard guard(m_doc.m_lock);
        (void)m_doc.m_jbnMgr.EnableAllPorts(m_usCardId); // refuses only an unknown card; cards never go away
        m_bLimitEventsEnabled = m_doc.m_jbnMgr.GetLimitEventsEnabled();
    }
    // Only the shown port has a member to correct; the others are read from the model when they
    // are selected.
    m_bPortEnabled = true;
    UpdateData(FALSE);
}

// No lock is held while the plan dialog runs, so the model stays usable for the rest of the
// program until it is closed.
void CJbnCardDlg::OnViewPlan()
{
    CMonPlanViewDlg plan(m_doc, m_usCardId, static_cast<std::uint16_t>(m_nPort), this);
    plan.DoModal();
}

// The history flag goes into the port at the click, unlike the other port fields, which wait for
// Save Port.
void CJbnCardDlg::OnHistoryClicked()
{
    if (!UpdateData(TRUE))
        return;
    {
        std::lock_guard guard(m_doc.m_lock);
        // Refuses only an unknown card or port; cards never go away and the port comes from the port list.
        (void)m_doc.m_jbnMgr.SetHistoryDataAvail(m_usCardId, static_cast<std::uint16_t>(m_nPort), m_bHistory);
    }
    UpdateData(FALSE);
}

// The click changes the port's limit flag first; the event filled in by SetLimitExceeded is sent
// afterwards. If the manager refuses the change, no event goes out. For k = 2 the box is control
// 1118.
void CJbnCardDlg::OnExceededClicked(int k)
{
    auto* box = qobject_cast<QCheckBox*>(GetDlgItem(IDC_EXCEEDED1 + 2 * k));
    if (!UpdateData(TRUE))
    {
        // Another field is refused: the click does not count, so box and port stay alike.
        box->setChecked(m_bExceeded[k]);
        return;
    }
    SimEvent event;
    {
        std::lock_guard guard(m_doc.m_lock);
        if (FAILED(m_doc.m_jbnMgr.SetLimitExceeded(m_usCardId, static_cast<std::uint16_t>(m_nPort), k,
                                                   m_bExceeded[k], event)))
            return;
    }
    event.ulSrcUID = m_ulPortUID; // the UID the dialog shows
    m_doc.m_events.SendEvent(event);
}

// Takes the notices posted through m_target. A card notice renews the card flags and the limit
// boxes, a port notice the port's own fields; other messages are ignored. The lock is taken here
// because both loaders insist on it, and is released before the controls are refreshed.
LPARAM CJbnCardDlg::OnMessage(UINT nMsg, WPARAM, LPARAM)
{
    if (nMsg != WM_SIM_CARD_CHANGED && nMsg != WM_SIM_PORT_CHANGED)
        return 0;
    {
        std::lock_guard guard(m_doc.m_lock);
        if (nMsg == WM_SIM_CARD_CHANGED)
            LoadCardFlags();
        else
            LoadPortFields();
    }
    UpdateData(FALSE);
    return 0;
}
