/*
 * Puts a document's demodulator and chart settings into two dialog pages and takes the edits back.
 * On both pages m_values is the go-between: OnInitDialog fills it from the document and the
 * controls from it, OnKillActive reads the controls back into it, and OnApply hands it to the
 * document. OnApply does not look at the controls, so OnKillActive has to have succeeded first or
 * older values are applied. The Sheet helpers keep codes as item data in the lists and find
 * controls by numeric id, and both level fields share one stepping and one range check.
 */
#include "Client/Tolvane/DemodPropertySheet.h"

#include "Client/Tolvane/DemodImportExport.h"
#include "Client/Tolvane/LevelConvert.h"
#include "Client/Tolvane/TolvaneFrameSink.h"

#include "Ui/UiService.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

// A vertical scroll bar of three positions kept in the middle: each arrow click is one step, the up arrow
// -1, as an up-down control with its default range reports it.
class CDemodUpDown final : public QScrollBar
{
public:
    CDemodUpDown(QWidget* parent, std::function<void(int)> step) : QScrollBar(Qt::Vertical, parent)
    {
        // With 0 to 2 and a rest at 1 there is one position either way, so value - 1 is the step:
        // the up arrow moves to 0 and gives -1, the down arrow to 2 and gives +1.
        setRange(0, 2);
        setValue(1);
        // A click in the trough moves by the page step, so with 1 it counts as a single step too.
        setPageStep(1);
        setFixedWidth(18);
        connect(this, &QScrollBar::valueChanged, this,
                [this, step = std::move(step)](int value)
                {
                    if (value == 1)
                        return;
                    // The bar goes back to the middle before step runs; left at 0, the next click
                    // on the up arrow would change nothing and emit no signal. The blocker keeps
                    // this move from being signalled as a change of its own.
                    const QSignalBlocker block(this);
                    setValue(1);
                    step(value - 1);
                });
    }
};

namespace
{
QString SheetFormat(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString::fromLatin1(text);
}

void SheetRangeMessage(QWidget* parent, double minimum, double maximum)
{
    char text[128];
    std::snprintf(text, sizeof text, "Please enter a value between %.2f and %.2f.", minimum, maximum);
    (void)zp::ui::UiMessageBox(parent, text, zp::ui::MB_OK | zp::ui::MB_ICONEXCLAMATION);
}

// For an editable combo box currentText is what the user typed, not just a list entry. A null or
// other widget gives an empty text, which does not parse as a number.
QString SheetFieldText(QWidget* field)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        return edit->text();
    if (auto* box = qobject_cast<QComboBox*>(field))
        return box->currentText();
    return {};
}

void SheetSetFieldText(QWidget* field, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field))
        edit->setText(text);
    else if (auto* box = qobject_cast<QComboBox*>(field))
        box->setEditText(text);
}

// The code of the selected entry; false when none is selected.
bool SheetSelectedCode(const QComboBox* box, int& code)
{
    // On false, code is left as it was, so a caller can preload it with the value to keep.
    if (box->currentIndex() < 0)
        return false;
    code = box->currentData().toInt();
    return true;
}

void SheetSelectCode(QComboBox* box, int code)
{
    // findData gives -1 for a code without an entry, which clears the selection; SheetSelectedCode
    // then reports false for that box.
    box->setCurrentIndex(box->findData(code));
}

// The field's value brought into the range, moved by the step's 0.01 dB and written back.
void SheetStep(QWidget* field, double minimum, double maximum, int delta)
{
    // The result is ignored on purpose: value is set either way, so bad text simply steps from the
    // minimum, and no message appears. With a range of 0 to 45, "abc" and one click on the up
    // arrow give 0.01.
    double value = 0.0;
    (void)ValidateNumberField(field, minimum, maximum, value);
    // Subtracted because the up arrow reports -1: 10.00 - (-1 * 0.01) = 10.01. The clamp holds the
    // value at a bound, so stepping up from the maximum leaves it there.
    value = std::clamp(value - delta * 0.01, minimum, maximum);
    SheetSetFieldText(field, SheetFormat("%.2f", value));
}

struct SheetItem
{
    const char* text;
    int code;
};
constexpr SheetItem kSheetSymbolRates[] = {{"5.12 / 6.4", 5120}, {"2.56 / 3.2", 2560}, {"1.28 / 1.6", 1280},
                                           {"0.64 / 0.8", 640},  {"0.32 / 0.4", 320},  {"0.16 / 0.2", 160}};
// The codes do not follow the list order (32QAM is 4, 64QAM is 3), so this list has to be selected
// and read through its item data, not by position.
constexpr SheetItem kSheetModes[] = {{"QPSK", 1}, {"16QAM", 2}, {"32QAM", 4}, {"64QAM", 3}};
// CStripChartPage::OnInitDialog uses these codes, and those of kSheetTriggers, directly as list
// positions; an entry moved or inserted here must keep code and position equal.
constexpr SheetItem kSheetMerRanges[] = {{"0 - 30", 0}, {"5 - 35", 1}, {"10 - 40", 2}, {"15 - 45", 3}};
constexpr SheetItem kSheetScales[] = {{"2", 2}, {"5", 5}, {"10", 10}};
constexpr SheetItem kSheetTriggers[] = {{"Off", 0}, {"Filter", 1}, {"Stop", 2}};

template <std::size_t N> void SheetFill(QComboBox* box, const SheetItem (&items)[N])
{
    // Clearing and filling move the current index and so emit currentIndexChanged. Callers fill
    // before they connect, or block the box's signals.
    box->clear();
    for (const SheetItem& item : items)
        box->addItem(QString::fromUtf8(item.text), item.code);
}

QLabel* SheetCaption(zp::ui::CPropertyPage* page, QGridLayout* grid, int id, const char* text, int row)
{
    auto* label = new QLabel(QString::fromUtf8(text), page);
    label->setObjectName(QString("Control%1").arg(id));
    // Captions are registered by id like the controls, so that SheetEnableAll can grey a whole
    // row, its label included.
    page->SetDlgItem(id, label);
    grid->addWidget(label, row, 0);
    return label;
}

template <class W>
W* SheetControl(zp::ui::CPropertyPage* page, QGridLayout* grid, int id, W* control, int row)
{
    control->setObjectName(QString("Control%1").arg(id));
    page->SetDlgItem(id, control);
    grid->addWidget(control, row, 1);
    return control;
}

// The up-down control beside a row's edit, as tall as the edit.
CDemodUpDown* SheetSpin(zp::ui::CPropertyPage* page, QGridLayout* grid, int id, QLineEdit* edit, int row,
                        std::function<void(int)> step)
{
    auto* spin = new CDemodUpDown(page, std::move(step));
    spin->setObjectName(QString("Control%1").arg(id));
    page->SetDlgItem(id, spin);
    spin->setFixedHeight(edit->sizeHint().height());
    grid->addWidget(spin, row, 2, Qt::AlignVCenter);
    return spin;
}

void SheetEnableAll(zp::ui::CPropertyPage* page, std::initializer_list<int> ids, bool enable)
{
    for (int id : ids)
        if (QWidget* w = page->GetDlgItem(id))
            w->setEnabled(enable);
}
} // namespace

bool ValidateNumberField(QWidget* field, double minimum, double maximum, double& value)
{
    double v = 0.0;
    bool ok = ParseNumber(SheetFieldText(field).toStdString(), v);
    if (!ok)
        v = minimum;
    else if (v < minimum)
    {
        v = minimum;
        ok = false;
    }
    else if (v > maximum)
    {
        v = maximum;
        ok = false;
    }
    // Set on failure as well, for SheetStep to go on from: in a range of -15 to 60 the text "72"
    // gives 60 and false. The field's own text is not corrected here.
    value = v;
    if (!ok && field)
        field->setFocus();
    return ok;
}

// -- QAM --------------------------------------------------------------------------------------------------

CDemodPage::CDemodPage(CDemodAnalyzerDoc& doc, QWidget* parent) : CPropertyPage("QAM", parent), m_doc(doc)
{
    setObjectName("QamPage");
    auto* grid = new QGridLayout(this);
    SheetCaption(this, grid, 1048, "Frequency (MHz):", 0);
    m_pFrequency = SheetControl(this, grid, 1040, new QComboBox(this), 0);
    m_pFrequency->setEditable(true);
    // Without this, Enter in the edit part would add the typed text to the list; the entries are
    // left to m_mru.
    m_pFrequency->setInsertPolicy(QComboBox::NoInsert);
    m_pLevelCaption = SheetCaption(this, grid, 1041, "Carrier Level (dBmV):", 1);
    m_pLevel = SheetControl(this, grid, 1042, new QLineEdit(this), 1);
    m_pSpin = SheetSpin(this, grid, 1043, m_pLevel, 1, [this](int delta) { OnDeltaPos(delta); });
    SheetCaption(this, grid, 1049, "Standard:", 2);
    m_pStandard = SheetControl(this, grid, 1044, new QComboBox(this), 2);
    SheetCaption(this, grid, 1050, "Sym Rate / BW (MHz):", 3);
    m_pSymbolRate = SheetControl(this, grid, 1045, new QComboBox(this), 3);
    SheetCaption(this, grid, 1046, "Mode:", 4);
    m_pMode = SheetControl(this, grid, 1047, new QComboBox(this), 4);
    grid->setRowStretch(5, 1);
    m_mru.Attach(m_pFrequency);
}

BOOL CDemodPage::OnInitDialog()
{
    m_values = m_doc.Qam();
    m_changed = m_doc.QamChanged();
    // The document's frequency is in Hz, while the list and the field work in MHz.
    m_mru.SetCurrent(m_values.frequency / 1000000.0);
    m_mru.FillComboBox();
    m_pLevel->setText(SheetFormat("%.2f", m_values.carrierLevel / 100.0));
    m_pLevelCaption->setText(
        QString::fromStdString("Carrier Level (" + LevelUnitsName(m_doc.Units()) + "):"));
    // The limits start from fixed figures in unit 0 at each opening and are then converted to the
    // document's units. Starting from the members' last values would convert them twice.
    m_dLevelMax = 60.0;
    m_dLevelMin = -15.0;
    (void)ConvertLevel(m_dLevelMax, 0, m_doc.Units());
    (void)ConvertLevel(m_dLevelMin, 0, m_doc.Units());
    SheetFill(m_pStandard, {{"DOCSIS", 0}});
    SheetSelectCode(m_pStandard, m_values.standard);
    SheetFill(m_pMode, kSheetModes);
    // "Mixed" (0) has no entry: nothing is selected then.
    SheetSelectCode(m_pMode, m_values.mode);
    FillSymbolRates();
    if (m_doc.DocMode() != DEMOD_DOC_LIVE)
        SheetEnableAll(this, {1048, 1040, 1041, 1042, 1043, 1049, 1044, 1050, 1045, 1046, 1047}, false);
    // Every change from here on marks the page; the page is modified from its opening.
    connect(m_pFrequency, &QComboBox::editTextChanged, this, [this] { Changed(); });
    connect(m_pFrequency, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    connect(m_pLevel, &QLineEdit::textChanged, this, [this] { Changed(); });
    connect(m_pMode, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    connect(m_pSymbolRate, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
    connect(m_pStandard, &QComboBox::currentIndexChanged, this, [this] { FillSymbolRates(); });
    SetModified(TRUE);
    return TRUE;
}

void CDemodPage::FillSymbolRates()
{
    // The refill would otherwise signal several index changes; the single SetModified at the end
    // stands in for them.
    const QSignalBlocker block(m_pSymbolRate);
    SheetFill(m_pSymbolRate, kSheetSymbolRates);
    const int at = m_pSymbolRate->findData(static_cast<int>(m_values.symbolRate));
    // The selection follows m_values, not what the box showed before the refill. A rate without an
    // entry falls to the first one, 5120, which OnKillActive then stores; an unknown mode, by
    // contrast, stays unselected and is kept.
    m_pSymbolRate->setCurrentIndex(at < 0 ? 0 : at);
    SetModified(TRUE);
}

void CDemodPage::OnDeltaPos(int delta)
{
    SheetStep(m_pLevel, m_dLevelMin, m_dLevelMax, delta);
}

BOOL CDemodPage::OnKillActive()
{
    double mhz = 0.0;
    if (!ValidateNumberField(m_pFrequency, m_doc.LowestFrequency(), m_doc.HighestFrequency(), mhz))
    {
        SheetRangeMessage(this, m_doc.LowestFrequency(), m_doc.HighestFrequency());
        return FALSE;
    }
    // Truncated to Hz, then to the nearest kHz.
    const auto hz = static_cast<std::uint32_t>(std::trunc(mhz * 1000000.0 + 1e-6));
    const std::uint32_t frequency = (hz + 500u) / 1000u * 1000u;
    double level = 0.0;
    if (!ValidateNumberField(m_pLevel, m_dLevelMin, m_dLevelMax, level))
    {
        SheetRangeMessage(this, m_dLevelMin, m_dLevelMax);
        return FALSE;
    }
    // Nothing is stored until both number fields have passed, so a refused page leaves m_values
    // unchanged.
    m_values.frequency = frequency;
    // Levels are kept as hundredths in 16 bits: 12.34 is stored as 1234.
    m_values.carrierLevel = static_cast<std::int16_t>(DemodTruncHundredths(level));
    // A list without a selection (the document's mode "Mixed") keeps the value the page copied.
    int code = 0;
    if (SheetSelectedCode(m_pMode, code))
        m_values.mode = code;
    if (SheetSelectedCode(m_pStandard, code))
        m_values.standard = code;
    if (SheetSelectedCode(m_pSymbolRate, code))
        m_values.symbolRate = static_cast<std::int16_t>(code);
    return TRUE;
}

BOOL CDemodPage::OnApply()
{
    if (m_doc.ApplyQamProperties(m_values))
    {
        // A running collection is restarted after the new values are in the document; one that is
        // stopped stays stopped. The frame is told after the restart.
        if (!m_doc.IsCollectionStopped())
        {
            m_doc.StopCollection();
            m_doc.StartCollection();
        }
        m_doc.PostToFrame(WM_DEMOD_QAM_APPLIED);
    }
    // The frequency joins the recent ones, and the list is saved, even when the document's apply
    // returned false.
    m_mru.Add(m_values.frequency / 1000000.0);
    m_mru.Save();
    return CPropertyPage::OnApply();
}

// -- Strip Chart ------------------------------------------------------------------------------------------

CStripChartPage::CStripChartPage(CDemodAnalyzerDoc& doc, QWidget* parent)
    : CPropertyPage("Strip Chart", parent), m_doc(doc)
{
    setObjectName("StripChartPage");
    auto* grid = new QGridLayout(this);
    SheetCaption(this, grid, 1051, "MER Range (dB):", 0);
    m_pMerRange = SheetControl(this, grid, 1052, new QComboBox(this), 0);
    SheetCaption(this, grid, 1063, "Level Scale (dB / div):", 1);
    m_pLevelScale = SheetControl(this, grid, 1053, new QComboBox(this), 1);
    SheetCaption(this, grid, 1058, "MER Trigger:", 2);
    m_pTrigger = SheetControl(this, grid, 1054, new QComboBox(this), 2);
    m_pLevelCaption = SheetCaption(this, grid, 1057, "MER Trigger Level (dB):", 3);
    m_pLevel = SheetControl(this, grid, 1056, new QLineEdit(this), 3);
    m_pSpin = SheetSpin(this, grid, 1055, m_pLevel, 3, [this](int delta) { OnDeltaPos(delta); });
    grid->setRowStretch(4, 1);
}

BOOL CStripChartPage::OnInitDialog()
{
    m_values = m_doc.Strip();
    m_changed = m_doc.StripChanged();
    m_pLevel->setText(SheetFormat("%.2f", m_values.triggerLevel / 100.0));
    SheetFill(m_pMerRange, kSheetMerRanges);
    SheetFill(m_pLevelScale, kSheetScales);
    SheetFill(m_pTrigger, kSheetTriggers);
    // The MER range and the trigger by their codes as positions.
    m_pMerRange->setCurrentIndex(m_values.merRange >= 0 && m_values.merRange < 4 ? m_values.merRange : -1);
    m_pTrigger->setCurrentIndex(m_values.triggerMode >= 0 && m_values.triggerMode < 3 ? m_values.triggerMode
                                                                                      : -1);
    // Any scale other than 2 or 5 shows as 10, and OnKillActive stores 10 for it.
    m_pLevelScale->setCurrentIndex(m_values.levelScale == 2 ? 0 : m_values.levelScale == 5 ? 1 : 2);
    if (m_doc.DocMode() != DEMOD_DOC_LIVE)
        SheetEnableAll(this, {1051, 1052, 1063, 1053, 1058, 1054, 1057, 1056, 1055}, false);
    else if (m_values.triggerMode == MER_TRIGGER_OFF)
        SheetEnableAll(this, {1057, 1056, 1055}, false);
    // Connected after the controls are filled, so opening this page does not mark it modified,
    // whereas the QAM page marks itself.
    connect(m_pTrigger, &QComboBox::currentIndexChanged, this, [this] { OnTriggerChanged(); });
    connect(m_pMerRange, &QComboBox::currentIndexChanged, this, [this] { SetModified(TRUE); });
    connect(m_pLevelScale, &QComboBox::currentIndexChanged, this, [this] { SetModified(TRUE); });
    connect(m_pLevel, &QLineEdit::textChanged, this, [this] { SetModified(TRUE); });
    return TRUE;
}

void CStripChartPage::OnTriggerChanged()
{
    // Preset to off, so an empty trigger box also greys the level row.
    int code = MER_TRIGGER_OFF;
    (void)SheetSelectedCode(m_pTrigger, code);
    SheetEnableAll(this, {1057, 1056, 1055}, code != MER_TRIGGER_OFF);
    SetModified(TRUE);
}

void CStripChartPage::OnDeltaPos(int delta)
{
    // These bounds must match the ones in OnKillActive, or the arrows could reach a level that the
    // page then refuses.
    SheetStep(m_pLevel, 0.0, 45.0, delta);
}

BOOL CStripChartPage::OnKillActive()
{
    // Loaded with the present values first, so a box without a selection changes nothing.
    int trigger = m_values.triggerMode, range = m_values.merRange, scale = m_values.levelScale;
    (void)SheetSelectedCode(m_pTrigger, trigger);
    (void)SheetSelectedCode(m_pMerRange, range);
    (void)SheetSelectedCode(m_pLevelScale, scale);
    std::int16_t level = m_values.triggerLevel;
    // With the trigger off the level field is greyed and its text is not checked; the earlier
    // level is kept, and leftover bad text cannot hold the user on the page.
    if (trigger != MER_TRIGGER_OFF)
    {
        double value = 0.0;
        if (!ValidateNumberField(m_pLevel, 0.0, 45.0, value))
        {
            SheetRangeMessage(this, 0.0, 45.0);
            return FALSE;
        }
        level = static_cast<std::int16_t>(DemodTruncHundredths(value));
    }
    m_values.triggerMode = trigger;
    m_values.merRange = range;
    m_values.levelScale = scale;
    m_values.triggerLevel = level;
    return TRUE;
}

BOOL CStripChartPage::OnApply()
{
    // Unlike the QAM page, applying here does not restart the collection.
    if (m_doc.ApplyStripChartProperties(m_values))
        m_doc.PostToFrame(WM_DEMOD_STRIP_APPLIED);
    return CPropertyPage::OnApply();
}

// -- the sheet --------------------------------------------------------------------------------------------

CDemodPropertySheet::CDemodPropertySheet(CDemodAnalyzerDoc& doc, QWidget* parent, int firstPage)
    : CPropertySheet(kCaption, parent, firstPage), m_qam(doc), m_stripPage(doc)
{
    setObjectName("TolvanePropertySheet");
    setWindowTitle(kCaption);
    // The order of these calls gives the page numbers that firstPage refers to: 0 for QAM, 1 for
    // Strip Chart.
    AddPage(&m_qam);
    AddPage(&m_stripPage);
}

BOOL CDemodPropertySheet::OnInitDialog()
{
    const BOOL result = CPropertySheet::OnInitDialog();
    // The flag reaches the button only here, so a later EnableCancel would change what OnCancel
    // does but not how the button looks.
    if (QPushButton* cancel = GetButton(zp::ui::IDCANCEL))
        cancel->setEnabled(m_bCancelEnabled);
    return result;
}

void CDemodPropertySheet::OnCancel()
{
    if (!m_bCancelEnabled)
        return;
    CPropertySheet::OnCancel();
}
