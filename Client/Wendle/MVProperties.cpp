/*
 * Edits the scale, the reference level step and the trace average count of the monitoring view.
 * OnInitDialog copies the application's values into members, and DoDataExchange moves them between
 * members and controls. Each control raises a changed flag when the user touches it, and OnOK
 * applies just the flagged settings after the exchange succeeds. Cancelling therefore leaves the
 * application as it was.
 */
#include "Client/Wendle/MVProperties.h"

#include "Client/Wendle/WendleApp.h"

#include "Client/ViewerCommon/ViewerHelp.h"
#include "Ui/DataExchange.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cstdio>

CMVProperties::CMVProperties(CWendleApp& app, bool historical, QWidget* parent)
    : CDialog(parent), m_app(app), m_bHistorical(historical), m_pScale(new QComboBox(this)),
      m_pStep(new QComboBox(this)), m_pCount(new QLineEdit(this)), m_pSpin(new QSpinBox(this))
{
    setWindowTitle("Monitoring View Properties");
    const QRect size = MapDialogRect(0, 0, 174, 88);
    resize(size.width(), size.height());
    m_pScale->addItems({"2", "5", "10"});
    m_pStep->addItems({"2.0", "5.0", "10.0"});
    // The spin box holds no count of its own: it rests at 0 and its sign tells the direction, so
    // it needs room on both sides.
    m_pSpin->setRange(-1000, 1000);
    m_pSpin->setValue(0);
    m_pSpin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_pSpin->setFixedWidth(18);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    auto* help = new QPushButton("Help", this);
    ok->setDefault(true);
    auto* scaleLabel = new QLabel("&Scale (dB/div):", this);
    scaleLabel->setBuddy(m_pScale);
    auto* stepLabel = new QLabel("&Reference Level Step (dB):", this);
    stepLabel->setBuddy(m_pStep);
    auto* countLabel = new QLabel("&Trace Average Count:", this);
    countLabel->setBuddy(m_pCount);
    auto* grid = new QGridLayout(this);
    grid->addWidget(scaleLabel, 0, 0);
    grid->addWidget(m_pScale, 0, 1, 1, 2);
    grid->addWidget(ok, 0, 3);
    grid->addWidget(stepLabel, 1, 0);
    grid->addWidget(m_pStep, 1, 1, 1, 2);
    grid->addWidget(cancel, 1, 3);
    grid->addWidget(countLabel, 2, 0);
    grid->addWidget(m_pCount, 2, 1);
    grid->addWidget(m_pSpin, 2, 2);
    grid->addWidget(help, 2, 3);
    setTabOrder(m_pScale, m_pStep);
    setTabOrder(m_pStep, m_pCount);
    setTabOrder(m_pCount, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, help);
    SetDlgItem(IDC_SCALE, m_pScale);
    SetDlgItem(IDC_STEP, m_pStep);
    SetDlgItem(IDC_COUNT, m_pCount);
    SetDlgItem(IDC_SPIN, m_pSpin);
    SetDlgItem(IDC_OK, ok);
    SetDlgItem(IDC_CANCEL, cancel);
    SetDlgItem(IDC_HELP, help);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(help, &QPushButton::clicked, this,
            [this] { (void)ShowViewerHelp(this, "ZP-Monitoring-View-Help-File.chm", kHelpContext); });
    // The activated and textEdited signals come from user action only, so filling the controls
    // from code raises no flag.
    connect(m_pScale, &QComboBox::activated, this, [this] { m_bScaleChanged = true; });
    connect(m_pStep, &QComboBox::activated, this, [this] { m_bStepChanged = true; });
    connect(m_pCount, &QLineEdit::textEdited, this, [this] { m_bCountChanged = true; });
    connect(m_pSpin, &QSpinBox::valueChanged, this,
            [this](int value)
            {
                if (value == 0)
                    return;
                // Only the sign counts: a jump of 10 still moves the count by one.
                Spin(value > 0 ? 1 : -1);
                // Without the blocker, going back to 0 would emit valueChanged again.
                const QSignalBlocker block(m_pSpin);
                m_pSpin->setValue(0);
            });
}

BOOL CMVProperties::OnInitDialog()
{
    const int scale = m_app.Scale().GetScale();
    // A scale other than 2 or 5 shows as 10; unless the user picks an entry, OK leaves the real
    // value alone.
    m_nScaleIndex = scale == 2 ? 0 : scale == 5 ? 1 : 2;
    char text[32];
    // One decimal matches the list texts: a step of 5 becomes "5.0", which findText can find.
    std::snprintf(text, sizeof text, "%.1lf", m_app.Level().GetStep());
    m_strStep = text;
    m_nCount = m_app.AverageCount();
    m_bScaleChanged = m_bStepChanged = m_bCountChanged = false;
    // In a historical view the count can be neither typed nor spun, so its flag stays down and OK
    // does not set it.
    m_pCount->setReadOnly(m_bHistorical);
    m_pSpin->setEnabled(!m_bHistorical);
    UpdateData(FALSE);
    return TRUE;
}

void CMVProperties::DoDataExchange(zp::ui::CDataExchange& dx)
{
    dx.Index(IDC_SCALE, m_nScaleIndex);
    // The step travels as text. One not in the list, such as "3.0", makes findText return -1, and
    // max turns that into the first entry.
    if (dx.IsSaving())
        m_strStep = m_pStep->currentText().toStdString();
    else
        m_pStep->setCurrentIndex(std::max(0, m_pStep->findText(QString::fromStdString(m_strStep))));
    dx.Value(IDC_COUNT, m_nCount, 2, 100);
}

void CMVProperties::Spin(int delta)
{
    int value = 0;
    // Text without a leading number, such as an empty field, counts from the last exchanged value
    // instead. The clamp holds 100 at 100 on a further step up.
    if (std::sscanf(m_pCount->text().toStdString().c_str(), "%d", &value) != 1)
        value = m_nCount;
    value = std::clamp(value + delta, 2, 100);
    m_pCount->setText(QString::number(value));
    // Raised by hand, since setText does not emit textEdited.
    m_bCountChanged = true;
}

void CMVProperties::OnOK()
{
    if (!UpdateData(TRUE))
        return; // the range message was shown; the dialog stays
    // Unflagged settings are skipped, so a value the lists could not show is not replaced by the
    // entry shown for it.
    if (m_bScaleChanged)
        m_app.Scale().SetScale(m_nScaleIndex == 0 ? 2 : m_nScaleIndex == 1 ? 5 : 10);
    if (m_bStepChanged)
    {
        double step = 0;
        if (std::sscanf(m_strStep.c_str(), "%lf", &step) == 1)
            m_app.Level().SetStep(step);
    }
    if (m_bCountChanged)
        m_app.SetAverageCount(m_nCount);
    EndDialog(zp::ui::IDOK);
}
