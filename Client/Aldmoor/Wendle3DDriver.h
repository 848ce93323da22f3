// The client's driver of the 3D monitoring view's document ("Wendle3D.Document"): the stored 3D snapshots of
// either subtype. No logic of its own; with no document attached a call does nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

class CWendle3DDriver : public CAutomationDriver
{
public:
    CWendle3DDriver();

    void FATMV3DHistorical(long lSnapshotUid, long lToken, const std::string& strServer);
    void FAPMV3DHistorical(long lSnapshotUid, long lToken, const std::string& strServer);
};
