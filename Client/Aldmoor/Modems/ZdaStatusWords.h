// The device and control-unit flags every modem page copies from the modem's status record: a page is
// editable only with privilege 1, the modem enabled and its control unit not disabled.
#pragma once

#include "Client/Aldmoor/Units/UnitPageCommon.h"

#include "BRENMARSHLibRecords.h"

// The words of the control-unit pages' base (CQnbStatusWords) from a modem's status record.
inline CQnbStatusWords ZdaStatusWords(const Zephrin::Brenmarsh::ZDASTATUSPROP& status)
{
    CQnbStatusWords words;
    words.m_lEnabled = status.ZDAEnable;
    words.m_lParentAlarmDisable = status.parentAlarmDisable;
    words.m_lParentDisabled = status.parentDisabled;
    return words;
}
