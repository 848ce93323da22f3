/*
 * Turns event records into the texts of the list, the properties box and the CSV export.
 * EventTypeText is the shared step: MakeEventRows and EventExportLine both take the type from it,
 * so list and export word a type alike. It finds the kind of event by comparing the record's type
 * text with the string table, which AddEventStrings must have filled first. ApplyThresholdNames
 * puts the current names into descriptions, both for the cleared alarm's kind and for
 * EventDetailsDescription.
 */
#include "Client/Aldmoor/Events/EventRows.h"

#include "Client/Aldmoor/Events/EventStrings.h"
#include "Common/ZPDateTime.h"
#include "Ui/StringTable.h"

#include <algorithm>

namespace
{
void EventDateTimeTexts(DATE dt, std::string& date, std::string& time)
{
    CZPDateTime when;
    when.SetOleDate(dt);
    (void)CZPDateTime::FormatDateOf(date, &when, TRUE, TRUE);
    (void)CZPDateTime::FormatTimeOf(time, &when, TRUE, TRUE);
}
} // namespace

void ApplyThresholdNames(std::string& text, const ThresholdViolationNames& names)
{
    for (int n = 0; n < 4; ++n)
    {
        const std::string match = "Alarm Type: Threshold " + std::to_string(n + 1) + " Violation";
        const std::size_t at = text.find(match);
        if (at == std::string::npos)
            continue;
        text = text.substr(0, at) + "Alarm Type: " + names[static_cast<std::size_t>(n)];
        return;
    }
}

std::string EventTypeText(const EventRecord& event, const ThresholdViolationNames& names)
{
    AddEventStrings();
    std::string type = event.strType;
    // The whole type text must equal the table's text. The four ids are consecutive, so n picks
    // both the id and the name: "Threshold 3 Violation" matches at n = 2 and gives names[2].
    for (UINT n = 0; n < 4; ++n)
        if (type == zp::ui::LoadResString(IDS_EVENT_THRESHOLD_1 + n))
            return names[n];
    if (type == zp::ui::LoadResString(IDS_EVENT_ALARM_CLEARED))
    {
        // The names go in before the cut, on a copy, so the record keeps its text. With names[1]
        // "High Violation", a description ending in "Alarm Type: Threshold 2 Violation" gives the
        // type "Alarm Cleared - High Violation".
        std::string description = event.strDescription;
        ApplyThresholdNames(description, names);
        const std::size_t colon = description.rfind(':');
        std::string rest = colon == std::string::npos ? description : description.substr(colon + 1);
        rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size()
                                                                       : rest.find_first_not_of(' '));
        type += " - " + rest;
    }
    return type;
}

std::string EventDetailsDescription(const EventRecord& event, const std::string& typeText,
                                    const ThresholdViolationNames& names)
{
    std::string description = event.strDescription;
    // Searched for, not compared whole, because EventTypeText has added " - " and the alarm's kind
    // to the type.
    if (typeText.find(zp::ui::LoadResString(IDS_EVENT_ALARM_CLEARED)) != std::string::npos)
        ApplyThresholdNames(description, names);
    return description;
}

std::vector<EventRow> MakeEventRows(const EventPage& page, const ThresholdViolationNames& names)
{
    std::vector<EventRow> rows;
    rows.reserve(page.events.size());
    for (std::size_t i = 0; i < page.events.size(); ++i)
    {
        const EventRecord& event = page.events[i];
        EventRow row;
        row.texts[0] = EventTypeText(event, names);
        row.texts[1] = event.strSourceName;
        std::string date, time;
        EventDateTimeTexts(event.dtDate, date, time);
        row.texts[2] = date + " " + time;
        row.texts[3] = std::to_string(event.lUid);
        row.dtDate = event.dtDate;
        // Taken before the sort, as the row's position no longer matches the page's order
        // afterwards.
        row.nIndex = static_cast<int>(i);
        rows.push_back(std::move(row));
    }
    // Stable: rows of one date stay in the server's order, and each keeps its event's index.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const EventRow& a, const EventRow& b) { return a.dtDate > b.dtDate; });
    return rows;
}

std::vector<std::string> EventExportHeaderLines()
{
    return {"EventLog Export File", "", "Event ID,Source,Event Type,Date,Time,Description"};
}

std::string EventExportField(const std::string& text)
{
    std::string field = text;
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =1,2 becomes
    // "'=1,2".
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@'))
        field.insert(field.begin(), '\'');
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field)
    {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string EventExportLine(const EventRecord& event, const ThresholdViolationNames& names)
{
    std::string description = event.strDescription;
    // One event must stay on one line of the file. A CR LF pair becomes a blank and a dash, so two
    // lines "a" and "b" are written as "a -b".
    for (char& c : description)
    {
        if (c == '\n')
            c = '-';
        else if (c == '\r')
            c = ' ';
    }
    std::string date, time;
    EventDateTimeTexts(event.dtDate, date, time);
    return std::to_string(event.lUid) + "," + EventExportField(event.strSourceName) + "," +
           EventExportField(EventTypeText(event, names)) + "," + EventExportField(date) + "," +
           EventExportField(time) + "," + EventExportField(description);
}
