// The New Alarm notice (dialog 200 "New Alarm"): modeless, without parent, topmost, closed with OK. The
// alarm list's issue may give it more; the application shows one at a time (ShowNewAlarmNotice).
#pragma once

#include "Ui/Dialog.h"

class CAlarmMessageBox final : public zp::ui::CDialog
{
public:
    static constexpr int IDD = 200;
    CAlarmMessageBox();
};
