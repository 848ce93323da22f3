/*
 * Builds a dialog with a read-only notes box above a two-column list and fills both from strings
 * stored beforehand. SetPackageProps and, where wanted, SetQnb2Version must come before the dialog
 * opens, because OnInitDialog reads the stored strings once and a later setter call does not reach
 * the widgets. Rows() works from the members alone and so answers without an open dialog, while
 * NotesShown() reads the box and has text only after OnInitDialog has run.
 */
#include "Client/Aldmoor/Units/FirmwarePackageSummaryDlg.h"

#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitStrings.h"
#include "Ui/StringTable.h"

#include "BRENMARSHLibRecords.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

CFirmwarePackageSummaryDlg::CFirmwarePackageSummaryDlg(QWidget* parent) : CDialog(parent)
{
    // Comes before any LoadResString of this class: the row labels and column headers are looked
    // up by id later on.
    AddUnitStrings();
    setObjectName(QString::number(IDD_FIRMWARE_PACKAGE_SUMMARY));
    setWindowTitle("Upgrade Summary");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Upgrade Information:", this));
    m_pNotes = new QTextEdit(this);
    m_pNotes->setObjectName(QString::number(IDC_PACKAGE_NOTES));
    m_pNotes->setReadOnly(true);
    SetDlgItem(IDC_PACKAGE_NOTES, m_pNotes);
    // The notes and the list both get stretch 1, so they share the spare height equally while the
    // label and the buttons keep their natural size.
    layout->addWidget(m_pNotes, 1);
    m_pList = new QTreeWidget(this);
    m_pList->setObjectName(QString::number(IDC_PACKAGE_LIST));
    m_pList->setRootIsDecorated(false);
    // Grid lines between the cells.
    m_pList->setStyleSheet("QTreeView::item { border: 1px solid #c0c0c0; }");
    SetDlgItem(IDC_PACKAGE_LIST, m_pList);
    layout->addWidget(m_pList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    SetDlgItem(zp::ui::IDOK, ok);
    SetDlgItem(zp::ui::IDCANCEL, cancel);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
}

CFirmwarePackageSummaryDlg::~CFirmwarePackageSummaryDlg() = default;

// The values go into the dialog's own strings, so the record need not outlive the call. pProps is
// read without a check and must not be null. The QNB2 version is not taken from the record; it
// arrives through SetQnb2Version.
void CFirmwarePackageSummaryDlg::SetPackageProps(const Zephrin::Brenmarsh::FIRMWAREPACKAGEPROP* pProps)
{
    m_strPackageVer = pProps->packageVer;
    m_strBuildDate = pProps->buildDate;
    m_strRelNotes = pProps->relNotes;
    m_strQnb4Version = pProps->qnb4Version;
    m_strQnb5Version = pProps->qnb5Version;
    m_strZdaVersion = pProps->zdaVersion;
    m_strJbn1Version = pProps->jbn1Version;
    m_strJbn2Version = pProps->jbn2Version;
    m_strJbn3Version = pProps->jbn3Version;
}

std::vector<std::pair<std::string, std::string>> CFirmwarePackageSummaryDlg::Rows() const
{
    const auto res = [](UINT nID) { return zp::ui::LoadResString(nID); };
    std::vector<std::pair<std::string, std::string>> rows;
    rows.emplace_back(res(IDS_PACKAGE_REV), m_strPackageVer);
    // The other rows stay even when their version is empty, so the list has seven rows without a
    // QNB2 version and eight with one, which then stands second.
    if (!m_strQnb2Version.empty())
        rows.emplace_back(res(IDS_QNB2_MODEL), m_strQnb2Version);
    rows.emplace_back(res(IDS_PACKAGE_QNB4), m_strQnb4Version);
    rows.emplace_back(res(IDS_PACKAGE_QNB5), m_strQnb5Version);
    rows.emplace_back(res(IDS_PACKAGE_JBN1), m_strJbn1Version);
    rows.emplace_back(res(IDS_PACKAGE_JBN2), m_strJbn2Version);
    rows.emplace_back(res(IDS_PACKAGE_JBN3), m_strJbn3Version);
    rows.emplace_back(res(IDS_PACKAGE_ZDA1), m_strZdaVersion);
    return rows;
}

std::string CFirmwarePackageSummaryDlg::NotesShown() const
{
    return m_pNotes->toPlainText().toStdString();
}

BOOL CFirmwarePackageSummaryDlg::OnInitDialog()
{
    // 1. The notes are cut by characters, not bytes.
    const QString notes = QString::fromStdString(m_strRelNotes);
    // The length is counted in QString units after the conversion from UTF-8, so a letter stored
    // in two bytes counts once. Notes of 1500 plain letters show their first 1024; shorter notes
    // are shown whole.
    m_pNotes->setPlainText(notes.left(static_cast<int>(kMaxNotes)));
    // 2, 3.
    m_pList->setColumnCount(2);
    m_pList->setHeaderLabels({QString::fromStdString(zp::ui::LoadResString(IDS_PACKAGE_COL_TYPE)),
                              QString::fromStdString(zp::ui::LoadResString(IDS_PACKAGE_COL_VERSION))});
    m_pList->setColumnWidth(0, 99);
    m_pList->setColumnWidth(1, 99);
    // The tree takes ownership of each item added here and deletes it with itself.
    for (const auto& [type, version] : Rows())
        m_pList->addTopLevelItem(
            new QTreeWidgetItem(QStringList{QString::fromStdString(type), QString::fromStdString(version)}));
    return TRUE;
}
