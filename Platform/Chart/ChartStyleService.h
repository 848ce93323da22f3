// The chart's own style pages: a modal editor of every style value of a chart, behind one injectable service
// so that tests answer it. A chart lists its values as fields, the service edits them, and on OK the chart
// takes them back.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace zp::chart
{
struct StyleField
{
    enum class Kind
    {
        Integer,
        Color, // 0x00BBGGRR
        Boolean,
        Text
    };
    std::string page; // "Border", "Interior", "Axis X", "Group 1 Series 3", ...
    std::string name; // "Line Color", ...
    Kind kind = Kind::Integer;
    long long value = 0;
    std::string text;
};

class IChartStyleService
{
public:
    virtual ~IChartStyleService() = default;
    // Shows the pages modally; true (OK) with the edited fields, false (Cancel) leaves them alone.
    virtual bool EditStyles(QWidget* parent, const std::string& caption, std::vector<StyleField>& fields) = 0;
};

// The installed service; a Qt dialog until another is installed.
IChartStyleService& ChartStyleService();
// Installs a service (null: back to the dialog). The caller keeps it alive while it is installed.
void SetChartStyleService(IChartStyleService* service);

// Finds a field by page and name; null when there is none.
StyleField* FindStyleField(std::vector<StyleField>& fields, const std::string& page, const std::string& name);
} // namespace zp::chart
