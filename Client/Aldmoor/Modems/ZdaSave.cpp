/*
 * Collects the edits of the property pages into a working copy of the modem's records, stamps it
 * with time and user, and sends it in up to two independent writes, telemetry first. Each write
 * starts with a verifying call that carries the version number read earlier; on a conflict the
 * user decides whether the unconditional call follows. The caller's records change only for a
 * group that was written, so a refused group can be tried again from the same base.
 */
#include "Client/Aldmoor/Modems/ZdaSave.h"

#include "Client/Aldmoor/Modems/ModemCalls.h"
#include "Client/Aldmoor/Modems/ModemRecords.h"
#include "Client/Aldmoor/Modems/ZdaGeneralPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaHardwarePropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaNotesPropertiesDlg.h"
#include "Client/Aldmoor/Modems/ZdaStatusPropertiesDlg.h"
#include "Client/Aldmoor/Units/UnitIds.h"
#include "Client/Aldmoor/Units/UnitSession.h"
#include "Common/FormatMessageText.h"
#include "Common/ReportServerError.h"
#include "Common/ZPDateTime.h"
#include "Ui/DialogCodes.h"
#include "Ui/StringTable.h"
#include "Ui/UiService.h"

namespace
{
constexpr HRESULT kZdaChangedMeanwhile = static_cast<HRESULT>(0x80044021);
// A success: the server kept the broadcast state (a modem with a zero telemetry frequency or level).
constexpr HRESULT kZdaBroadcastKept = static_cast<HRESULT>(0x00044404);

bool AskZdaOverwrite(QWidget* parent, const std::string& user)
{
    const std::string question = FormatMessageText(zp::ui::LoadResString(IDS_QNB_ALTERED), {user});
    // No is the default button, and any answer but Yes counts as No, so a stray Enter does not
    // overwrite the other user's change.
    return zp::ui::UiMessageBox(parent, question,
                                zp::ui::MB_YESNO | zp::ui::MB_ICONQUESTION | zp::ui::MB_DEFBUTTON2) ==
           zp::ui::IDYES;
}
} // namespace

ZdaSaveResult SaveZdaPages(IZdaPropertiesCalls* pProperties, long lToken, long lUid, CZdaRecords& records,
                           const CZdaSavePages& pages, bool bHardwareModified, bool bGeneralModified,
                           QWidget* parent, double* pSentModifyDate)
{
    if (pProperties == nullptr)
        return ZdaSaveResult::Failed;
    zp::ui::CWaitCursor wait;
    // 1.
    CZdaRecords r = records;
    if (pages.general != nullptr)
        pages.general->GetGeneral(&r.general);
    if (pages.notes != nullptr)
        r.notes.notes = pages.notes->GetNotes();
    if (pages.status != nullptr)
        pages.status->GetStatus(r.status);
    if (pages.hardware != nullptr)
        pages.hardware->GetHardware(r.hardware);
    r.general.modifyDate = CZPDateTime::GetCurrentTime().m_dtValue.m_dt;
    const std::string user = UnitUserName();
    r.general.lastUser = user;
    // Set before either write, so the caller has the date even when the result is Failed or
    // Dropped.
    if (pSentModifyDate != nullptr)
        *pSentModifyDate = r.general.modifyDate;
    bool bFailed = false, bDropped = false;
    // 2. A virtual modem never writes telemetry.
    if (bHardwareModified && pages.hardware != nullptr)
    {
        double modifyDate = 0;
        std::string lastUser = user;
        // The version number comes from the records as read, not from the working copy's edits;
        // lastUser is what the overwrite question then names.
        HRESULT hr = pProperties->VerifyAndSetTelemetry(lToken, lUid, records.telemetryVersionNumber,
                                                        r.hardware, modifyDate, lastUser);
        if (hr == kZdaChangedMeanwhile)
        {
            if (AskZdaOverwrite(parent, lastUser))
                hr = pProperties->SetTelemetry(lToken, lUid, r.hardware, user, modifyDate);
            else
                bDropped = true;
        }
        // After a No, hr still holds the conflict code, which is itself a failure; testing
        // bDropped first keeps it from being reported as a server error.
        if (!bDropped && FAILED(hr))
        {
            ReportServerError(hr);
            bFailed = true;
        }
        else if (!bDropped)
        {
            // Written: a later try of a refused general group does not send the telemetry again.
            records.hardware = r.hardware;
            pages.hardware->SetModified(FALSE);
        }
    }
    // 3.
    if (bGeneralModified)
    {
        std::string lastUser;
        // Kept apart from bDropped, which the telemetry step may already have set; sharing the
        // flag would skip the error report or the record update of this group.
        bool bDroppedHere = false;
        HRESULT hr = pProperties->VerifyAndSetAll(lToken, lUid, records.versionNumber, r.general, r.status,
                                                  r.notes, lastUser);
        if (hr == kZdaChangedMeanwhile)
        {
            if (AskZdaOverwrite(parent, lastUser))
                hr = pProperties->SetAll(lToken, lUid, r.general, r.status, r.notes);
            else
                bDroppedHere = true;
        }
        // This code has its top bit clear, so FAILED is false and the success branch below still
        // runs. The flip must come before it: with 1 sent, the server still has 0, and 0 is what
        // goes into both the check and records.status.
        if (hr == kZdaBroadcastKept && pages.status != nullptr)
        {
            r.status.broadcastEnable = r.status.broadcastEnable != 0 ? 0 : 1;
            pages.status->SetBroadcastCheck(r.status.broadcastEnable != 0);
        }
        if (bDroppedHere)
            bDropped = true;
        else if (FAILED(hr))
        {
            ReportServerError(hr);
            bFailed = true;
        }
        else
        {
            records.general = r.general;
            records.status = r.status;
            records.notes = r.notes;
            // The casts give the three page pointers one common type for the list; pages that were
            // not supplied are skipped.
            for (zp::ui::CPropertyPage* page : {static_cast<zp::ui::CPropertyPage*>(pages.general),
                                                static_cast<zp::ui::CPropertyPage*>(pages.notes),
                                                static_cast<zp::ui::CPropertyPage*>(pages.status)})
                if (page != nullptr)
                    page->SetModified(FALSE);
        }
    }
    // 4.
    if (bFailed)
        return ZdaSaveResult::Failed;
    // A failure in either group outranks a dropped one, and Saved is also the result when neither
    // group was marked modified.
    return bDropped ? ZdaSaveResult::Dropped : ZdaSaveResult::Saved;
}
