#include "Client/Aldmoor/Alarms/AlarmStrings.h"

#include "Client/Aldmoor/Events/EventStrings.h"
#include "Ui/StringTable.h"

void AddAlarmStrings()
{
    static const bool added = []
    {
        AddEventStrings();
        zp::ui::CStringTable::Instance().Add({
            {IDS_ALARM_COL_STATUS, "Status"},
            {IDS_ALARM_COL_ACK, "Ack"},
            {IDS_ALARM_COL_HIGHEST, "Highest"},
            {IDS_ALARM_COL_SOURCE, "Source"},
            {IDS_ALARM_COL_EVENT, "Event"},
            {IDS_ALARM_COL_TIME, "Time"},
            {IDS_ALARM_COL_ID, "ID"},
            {IDS_ALARM_NO_CREATE, "Alarm Client can not CreateInstance (%1)"},
            {IDS_ALARM_NO_ADVISE, "Alarm Client can not ADVISE"},
            {IDS_ALARM_NO_VIEW, "User can not view alarms (%1)"},
            {IDS_ALARM_ACKED, "Acked"},
            {IDS_ALARM_REQUIRED, "Required"},
            {IDS_ALARM_NOT_REQUIRED, "Not Required"},
        });
        return true;
    }();
    (void)added;
}
