// The save shared by the modem's property sheet and the New modem wizard: the telemetry (Hardware page,
// physical modems only) and the general group (General, Status and Notes pages), each written only when
// modified and each guarded by its own version number; a change by another user meanwhile (0x80044021)
// asks whether to overwrite it. GUI thread.
#pragma once

class QWidget;
class IZdaPropertiesCalls;
class CZdaGeneralPropertiesDlg;
class CZdaStatusPropertiesDlg;
class CZdaNotesPropertiesDlg;
class CZdaHardwarePropertiesDlg;
struct CZdaRecords;

struct CZdaSavePages
{
    CZdaGeneralPropertiesDlg* general = nullptr;
    CZdaStatusPropertiesDlg* status = nullptr; // null for a virtual modem
    CZdaNotesPropertiesDlg* notes = nullptr;
    CZdaHardwarePropertiesDlg* hardware = nullptr; // null for a virtual modem
};

enum class ZdaSaveResult
{
    Saved,   // every modified group written
    Failed,  // a write was refused (its message shown)
    Dropped, // the user chose to keep another user's change (No to 46049)
};

// records: as read (the base of the write, and the version numbers); updated to what was written.
// pSentModifyDate receives the modification date sent.
ZdaSaveResult SaveZdaPages(IZdaPropertiesCalls* pProperties, long lToken, long lUid, CZdaRecords& records,
                           const CZdaSavePages& pages, bool bHardwareModified, bool bGeneralModified,
                           QWidget* parent, double* pSentModifyDate = nullptr);
