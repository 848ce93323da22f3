// OK writes Detected and Assigned only when they differ from the last load, so a change the host made while
// the dialog was open stays; the modem's notice sink is cleared before the dialog ends.
#include "Simulator/Window/CZdaConfigDlg.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/Window/SimDialogLayout.h"

#include "Ui/DataExchange.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <cstddef>
#include <mutex>

namespace
{
enum
{
    IDC_MODEL = 1007,
    IDC_SERIAL = 1008,
    IDC_FIRMWARE = 1065,
    IDC_BOOT_FIRMWARE = 1066,
    IDC_DETECTED = 1087,
    IDC_IO_PORT = 1152,
    IDC_ASSIGNED = 1153,
    IDC_ROUTES = 1154,
    IDC_BROADCAST_STATE = 1155,
    IDC_STATE = 1156,
    IDC_LABEL = 1157,
    IDC_LOCATION = 1158,
    IDC_NOTES = 1159,
    IDC_UID = 1160,
    IDC_MODEM_ID = 1162,
    IDC_JBN_ID = 1163,
    IDC_PORT_ID = 1164,
    IDC_TELEMETRY_FREQ = 1165,
    IDC_PORT_UID = 1166,
    IDC_START_FREQ = 1167,
    IDC_STOP_FREQ = 1168,
    IDC_DET_MODE = 1169,
    IDC_TELEMETRY_LEVEL = 1172,
    IDC_DWELL = 1173,
    IDC_RBW = 1175,
    IDC_VBW = 1176,
};
} // namespace

CZdaConfigDlg::CZdaConfigDlg(CBrackwaterDoc& doc, bool bOnLine, QWidget* parent)
    : CDialog(parent), m_doc(doc), m_bOnLine(bOnLine)
{
    setWindowTitle(QStringLiteral("ZDA Configuration"));
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);
    auto* grid = new QGridLayout;
    columns->addLayout(grid);
    sim_dlg::Edit(*this, grid, 0, 0, IDC_IO_PORT, "IO Port :");
    sim_dlg::Edit(*this, grid, 1, 0, IDC_UID, "ZDA UID:");
    sim_dlg::Edit(*this, grid, 2, 0, IDC_MODEM_ID, "ZDA ID : ");
    sim_dlg::DropList(*this, grid, 3, 0, IDC_DETECTED, "Detected:", {"No Device", "ZDA1"});
    sim_dlg::DropList(*this, grid, 4, 0, IDC_ASSIGNED, "Assigned:", {"No Device", "ZDA1"});
    // State and broadcast state are for display only: both boxes stay disabled, and OnOK does not
    // write them.
    sim_dlg::Check(*this, grid, 5, 0, IDC_STATE, "ZDA State Enabled :")->setEnabled(false);
    sim_dlg::Check(*this, grid, 6, 0, IDC_BROADCAST_STATE, "Broaddcast State")->setEnabled(false);
    sim_dlg::Edit(*this, grid, 7, 0, IDC_LABEL, "ZDA Label:");
    sim_dlg::Edit(*this, grid, 8, 0, IDC_LOCATION, "ZDA Location:");
    sim_dlg::Edit(*this, grid, 9, 0, IDC_NOTES, "ZDA Notes:");
    sim_dlg::Edit(*this, grid, 10, 0, IDC_MODEL, "Model No:");
    sim_dlg::Edit(*this, grid, 11, 0, IDC_SERIAL, "Serial No:");
    sim_dlg::Edit(*this, grid, 12, 0, IDC_FIRMWARE, "Firmware Rev:");
    sim_dlg::Edit(*this, grid, 13, 0, IDC_BOOT_FIRMWARE, "Boot Frmwr Rev:");
    sim_dlg::Edit(*this, grid, 14, 0, IDC_TELEMETRY_FREQ, "Telemetry Freq");
    sim_dlg::Edit(*this, grid, 15, 0, IDC_TELEMETRY_LEVEL, "Telemetry Level");

    auto* right = new QVBoxLayout;
    columns->addLayout(right);
    right->addWidget(new QLabel(QStringLiteral("ZDA Node Broadcast List")));
    auto* routes = new QListWidget;
    sim_dlg::AddControl(*this, IDC_ROUTES, routes);
    right->addWidget(routes);
    // Connected before the route fields exist. The list stays empty until OnInitDialog loads it,
    // so no selection arrives while the constructor is still running.
    connect(routes, &QListWidget::currentRowChanged, this, [this] { OnSelectRoute(); });
    auto* route = new QGridLayout;
    right->addLayout(route);
    sim_dlg::Edit(*this, route, 0, 0, IDC_JBN_ID, "Jbn Id");
    sim_dlg::Edit(*this, route, 1, 0, IDC_PORT_ID, "Port Id");
    sim_dlg::Edit(*this, route, 2, 0, IDC_PORT_UID, "Port Uid");
    sim_dlg::Edit(*this, route, 3, 0, IDC_DWELL, "Dwell");
    sim_dlg::Edit(*this, route, 4, 0, IDC_START_FREQ, "Start Freq");
    sim_dlg::Edit(*this, route, 5, 0, IDC_STOP_FREQ, "Stop Freq");
    sim_dlg::Edit(*this, route, 6, 0, IDC_DET_MODE, "Det. Mode");
    sim_dlg::DropList(*this, route, 7, 0, IDC_RBW, "RBW", {"Auto", "1000 KHz", "300   KHz", "30     KHz"})
        ->setEnabled(false);
    sim_dlg::DropList(*this, route, 8, 0, IDC_VBW, "VBW",
                      {"Auto", "1000 KHz", "300   KHz", "100   KHz", "30     KHz", "10     KHz"})
        ->setEnabled(false);
    sim_dlg::SetReadOnly(*this,
                         {IDC_IO_PORT, IDC_UID, IDC_MODEM_ID, IDC_LABEL, IDC_LOCATION, IDC_NOTES,
                          IDC_TELEMETRY_FREQ, IDC_TELEMETRY_LEVEL, IDC_JBN_ID, IDC_PORT_ID, IDC_PORT_UID,
                          IDC_DWELL, IDC_START_FREQ, IDC_STOP_FREQ, IDC_DET_MODE},
                         true);
    sim_dlg::OkCancel(*this, layout);
    // Has to exist before Register copies it, and the destructor calls Detach through it without a
    // test.
    m_target = std::make_shared<zp::ui::CPostTarget>(this);
}

// Covers a dialog destroyed without OK or Cancel. After either of those, this runs Unregister a
// second time, so its steps must bear repeating.
CZdaConfigDlg::~CZdaConfigDlg()
{
    Unregister();
}

// The lambda captures the shared target, not the dialog, so the model never holds a pointer to the
// dialog itself. A copy of the sink that outlives the dialog still refers to a living target, by
// then detached.
void CZdaConfigDlg::Register()
{
    std::shared_ptr<zp::ui::CPostTarget> target = m_target;
    std::lock_guard guard(m_doc.m_lock);
    m_doc.m_qnb.m_zda.m_dialog = [target](unsigned int message) { target->Post(message); };
}

// The sink is cleared first, under the lock, so the model no longer offers the target by the time
// it is detached from the dialog.
void CZdaConfigDlg::Unregister()
{
    {
        std::lock_guard guard(m_doc.m_lock);
        m_doc.m_qnb.m_zda.m_dialog = nullptr;
    }
    m_target->Detach();
}

BOOL CZdaConfigDlg::OnInitDialog()
{
    // Registering comes before loading, so a change made between the two still sends a notice. In
    // the other order it could go unseen; this way the worst case is one extra reload.
    Register();
    Load();
    // While on line the two lists cannot be changed, so their values equal the loaded ones and
    // OnOK skips both setters.
    GetDlgItem(IDC_DETECTED)->setEnabled(!m_bOnLine);
    GetDlgItem(IDC_ASSIGNED)->setEnabled(!m_bOnLine);
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_ROUTES));
    if (!m_routes.empty())
        list->setCurrentRow(0);
    // With no routes the current row is -1, and this call blanks the route fields.
    ShowRoute(list->currentRow());
    return TRUE;
}

// Copies the model under the lock and fills the controls after releasing it. Runs at opening and
// again for each change notice. It leaves the route fields alone, so callers follow it with
// ShowRoute.
void CZdaConfigDlg::Load()
{
    {
        std::lock_guard guard(m_doc.m_lock);
        const CZda& z = m_doc.m_qnb.m_zda;
        m_usIoPort = z.m_usIoPort;
        m_ulUID = z.m_ulUID;
        m_usModemId = z.m_usModemId;
        // These are list positions: 0 is "No Device" and 1 is "ZDA1". OnOK maps them back by
        // comparing with 1.
        m_nDetected = z.m_bDetected ? 1 : 0;
        m_nAssigned = z.m_bAssigned ? 1 : 0;
        m_bState = z.m_usState == 1;
        m_bBroadcastState = z.m_usBroadcastState == 1;
        m_strLabel = z.m_strLabel;
        m_strLocation = z.m_strLocation;
        m_strNotes = z.m_strNotes;
        m_strModel = z.m_strModel;
        m_strSerial = z.m_strSerial;
        m_strFirmwareRev = z.m_strFirmwareRev;
        m_strBootFirmwareRev = z.m_strBootFirmwareRev;
        m_dTelemetryFreq = z.m_dTelemetryFreq;
        m_ulTelemetryLevel = z.m_ulTelemetryLevel;
        m_routes = z.UsedRoutes();
    }
    // The values OnOK compares with. If Detected loads as 0 and the user picks 1, the setter is
    // called; if it is still 0, nothing is written. Each reload renews them.
    m_nLoadedDetected = m_nDetected;
    m_nLoadedAssigned = m_nAssigned;
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_ROUTES));
    // Without this, clearing and refilling could trigger OnSelectRoute while the rows do not yet
    // match m_routes.
    const QSignalBlocker quiet(list);
    list->clear();
    // Rows are added in the order of m_routes, so a row number is also an index into it.
    for (const ZdaRoute& route : m_routes)
        list->addItem(QString::fromStdString(route.strPortLabel));
    UpdateData(FALSE);
}

void CZdaConfigDlg::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Value(IDC_IO_PORT, m_usIoPort);
    dx.Value(IDC_UID, m_ulUID);
    dx.Value(IDC_MODEM_ID, m_usModemId);
    dx.Index(IDC_DETECTED, m_nDetected);
    dx.Index(IDC_ASSIGNED, m_nAssigned);
    dx.Check(IDC_STATE, m_bState);
    dx.Check(IDC_BROADCAST_STATE, m_bBroadcastState);
    dx.Text(IDC_LABEL, m_strLabel);
    dx.Text(IDC_LOCATION, m_strLocation);
    dx.Text(IDC_NOTES, m_strNotes);
    dx.Text(IDC_MODEL, m_strModel);
    dx.Text(IDC_SERIAL, m_strSerial);
    dx.Text(IDC_FIRMWARE, m_strFirmwareRev);
    dx.Text(IDC_BOOT_FIRMWARE, m_strBootFirmwareRev);
    dx.Value(IDC_TELEMETRY_FREQ, m_dTelemetryFreq);
    dx.Value(IDC_TELEMETRY_LEVEL, m_ulTelemetryLevel);
}

// Shows the route at nIndex, or blanks the route fields when the index is out of range, such as -1
// for no selection. These controls are not part of DoDataExchange, so UpdateData neither fills nor
// reads them.
void CZdaConfigDlg::ShowRoute(int nIndex)
{
    const bool bValid = nIndex >= 0 && nIndex < static_cast<int>(m_routes.size());
    // An empty route stands in for a bad index, so the conversions below need no test of their
    // own; set then shows blank text instead of their zeros.
    const ZdaRoute route = bValid ? m_routes[static_cast<std::size_t>(nIndex)] : ZdaRoute{};
    auto set = [this, bValid](int nID, const QString& text)
    { qobject_cast<QLineEdit*>(GetDlgItem(nID))->setText(bValid ? text : QString()); };
    set(IDC_JBN_ID, QString::number(route.usJbnId));
    set(IDC_PORT_ID, QString::number(route.usPortId));
    set(IDC_PORT_UID, QString::number(route.ulPortUID));
    set(IDC_DWELL, QString::number(route.ulDwell));
    set(IDC_START_FREQ, QString::number(route.dStartFreq, 'g', 15));
    set(IDC_STOP_FREQ, QString::number(route.dStopFreq, 'g', 15));
    set(IDC_DET_MODE, QString::number(route.nDetMode));
    // The stored numbers are used directly as list positions, so the order of the texts in the
    // constructor matters. -1 clears the selection.
    qobject_cast<QComboBox*>(GetDlgItem(IDC_RBW))->setCurrentIndex(bValid ? route.nRBW : -1);
    qobject_cast<QComboBox*>(GetDlgItem(IDC_VBW))->setCurrentIndex(bValid ? route.nVBW : -1);
}

void CZdaConfigDlg::OnSelectRoute()
{
    ShowRoute(qobject_cast<QListWidget*>(GetDlgItem(IDC_ROUTES))->currentRow());
}

LPARAM CZdaConfigDlg::OnMessage(UINT nMsg, WPARAM, LPARAM)
{
    if (nMsg != WM_SIM_ZDA_CHANGED)
        return 0;
    auto* list = qobject_cast<QListWidget*>(GetDlgItem(IDC_ROUTES));
    // Read before Load, which clears the list and with it the current row.
    int selected = list->currentRow();
    Load();
    // Falls back to the first row when the old one is gone: with row 3 selected and two routes
    // left, row 0 is chosen.
    if (selected < 0 || selected >= list->count())
        selected = 0;
    list->setCurrentRow(selected);
    // The row is read back rather than taken from selected: on an empty list setCurrentRow(0)
    // selects nothing, so ShowRoute receives -1.
    ShowRoute(list->currentRow());
    return 0;
}

void CZdaConfigDlg::OnOK()
{
    // A field that fails its check keeps the dialog open and still registered for change notices.
    if (!UpdateData(TRUE))
        return;
    {
        std::lock_guard guard(m_doc.m_lock);
        CQnb& q = m_doc.m_qnb;
        if (m_nDetected != m_nLoadedDetected)
            q.SetModemDetected(m_nDetected == 1);
        if (m_nAssigned != m_nLoadedAssigned)
            q.SetModemAssigned(m_nAssigned == 1);
        // These four texts are written whether or not they changed. The other values shown are
        // read-only or disabled and are not written back.
        q.m_zda.m_strSerial = m_strSerial;
        q.m_zda.m_strModel = m_strModel;
        q.m_zda.m_strFirmwareRev = m_strFirmwareRev;
        q.m_zda.m_strBootFirmwareRev = m_strBootFirmwareRev;
    }
    // Unregister takes the model lock itself, so it is called after the block above has released
    // it.
    Unregister();
    EndDialog(zp::ui::IDOK);
}

// There is nothing to undo in the model's data, because the edits reach it only in OnOK.
void CZdaConfigDlg::OnCancel()
{
    Unregister();
    EndDialog(zp::ui::IDCANCEL);
}
