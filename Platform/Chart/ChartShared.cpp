/*
 * Style editing goes round through here: a chart puts its look into a list of fields, the style
 * service offers them for editing, and the Take functions copy them back, found by page and name.
 * The batch counter, label styling and switch lookup stand apart from that and keep no state of
 * their own; the depth and the switches belong to the caller.
 */
#include "Chart/ChartShared.h"

#include <QColor>
#include <QLabel>

namespace zp::chart::detail
{
namespace
{
// AddLine and TakeLine both build their names here, since a field is found again only by its exact
// name: "Grid" and "Width" give "Grid Width".
std::string LineField(const std::string& what, const char* part)
{
    return what.empty() ? std::string(part) : what + " " + part;
}
} // namespace

bool StepBatch(int& depth, bool on, bool pending)
{
    if (on)
    {
        ++depth;
        return false;
    }
    // Two starts and two ends take the depth through 1, 2, 1, 0, and only the last end can return
    // true. The depth > 0 test comes first so that an end without a start leaves the depth at 0.
    return depth > 0 && --depth == 0 && pending;
}

void TakeInt(std::vector<StyleField>& f, const std::string& page, const std::string& name, int& v)
{
    if (StyleField* p = FindStyleField(f, page, name))
        v = int(p->value);
}

void TakeColor(std::vector<StyleField>& f, const std::string& page, const std::string& name, Colorref& v)
{
    if (StyleField* p = FindStyleField(f, page, name))
        v = Colorref(p->value);
}

void TakeBool(std::vector<StyleField>& f, const std::string& page, const std::string& name, bool& v)
{
    if (StyleField* p = FindStyleField(f, page, name))
        v = int(p->value) != 0;
}

void TakeText(std::vector<StyleField>& f, const std::string& page, const std::string& name, std::string& v)
{
    if (StyleField* p = FindStyleField(f, page, name))
        v = p->text;
}

void AddLine(std::vector<StyleField>& f, const std::string& page, const std::string& what, const LineStyle& s)
{
    f.push_back({page, LineField(what, "Pattern"), StyleField::Kind::Integer, s.pattern, {}});
    f.push_back({page, LineField(what, "Width"), StyleField::Kind::Integer, s.width, {}});
    f.push_back({page, LineField(what, "Color"), StyleField::Kind::Color, s.color, {}});
}

void TakeLine(std::vector<StyleField>& f, const std::string& page, const std::string& what, LineStyle& s)
{
    TakeInt(f, page, LineField(what, "Pattern"), s.pattern);
    TakeInt(f, page, LineField(what, "Width"), s.width);
    TakeColor(f, page, LineField(what, "Color"), s.color);
}

bool EditChartStyles(QWidget* chart, std::vector<StyleField>& fields)
{
    return ChartStyleService().EditStyles(chart, "Chart Properties", fields);
}

void ApplyTextStyle(QLabel* label, const TextStyle& style)
{
    QString text = QString::fromStdString(style.text);
    if (label->text() != text)
        label->setText(text);
    QString sheet = QStringLiteral("color: %1; background: transparent").arg(ToQColor(style.color).name());
    if (label->styleSheet() != sheet)
        label->setStyleSheet(sheet);
}

bool FeatureOn(const std::map<int, bool>& features, int number)
{
    auto it = features.find(number);
    return it != features.end() && it->second;
}
} // namespace zp::chart::detail
