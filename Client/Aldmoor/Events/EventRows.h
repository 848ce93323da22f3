// The texts the event log shows and exports, without widgets: the type text with the current threshold
// names, the rows of a page sorted newest first (each keeping its event's index in the page), and the lines
// of the CSV export. The threshold violation texts are the application's (a threshold name and " Violation").
#pragma once

#include "Client/Aldmoor/Events/EventPages.h"

#include <array>
#include <string>
#include <vector>

using ThresholdViolationNames = std::array<std::string, 4>;

// "... Alarm Type: Threshold N Violation" (the first N of 1 to 4 found) becomes the text before it,
// "Alarm Type: " and the violation text of N; whatever followed the match is dropped.
void ApplyThresholdNames(std::string& text, const ThresholdViolationNames& names);
// The type as the list shows it: a threshold violation by its current name; "Alarm Cleared" followed by
// " - " and the cleared alarm's kind (after the description's last ":", leading blanks removed).
std::string EventTypeText(const EventRecord& event, const ThresholdViolationNames& names);
// The description the Properties box shows (threshold names applied for an "Alarm Cleared" type text).
std::string EventDetailsDescription(const EventRecord& event, const std::string& typeText,
                                    const ThresholdViolationNames& names);

struct EventRow
{
    std::string texts[4]; // type, source, "date time" (local), event id
    DATE dtDate = 0;
    int nIndex = 0; // the event's index in its page
};
// The rows of a page, newest first; rows of one date keep the server's order.
std::vector<EventRow> MakeEventRows(const EventPage& page, const ThresholdViolationNames& names);

// The export's three heading lines (no line ends).
std::vector<std::string> EventExportHeaderLines();
// One field as a spreadsheet reads it back: a text beginning with "=", "+", "-" or "@" gets a leading
// apostrophe (no formula runs), and a field holding a comma, a double quote, CR or LF is quoted with its
// quotes doubled.
std::string EventExportField(const std::string& text);
// One event's line (no line end): id, source, type, local date, local time, description with every LF
// made "-" and every CR a blank.
std::string EventExportLine(const EventRecord& event, const ThresholdViolationNames& names);
