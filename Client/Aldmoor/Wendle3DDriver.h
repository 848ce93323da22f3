// The client's driver of the 3D monitoring view's document ("Wendle3D.Document"): the stored 3D snapshots of
// either subtype and the launch over ports. No logic of its own; with no document attached a call does
// nothing.
#pragma once

#include "Common/AutomationDriver.h"

#include <string>

struct VARIANT;

class CWendle3DDriver : public CAutomationDriver
{
public:
    CWendle3DDriver();

    void FATMV3DHistorical(long lSnapshotUid, long lToken, const std::string& strServer);
    void FAPMV3DHistorical(long lSnapshotUid, long lToken, const std::string& strServer);
    // portNames: a 1-D array of BSTRs; cardUids and portUids 1-D arrays of longs, element i of each for port
    // i.
    void LaunchWendle3D(long lUid, const std::string& strServerClassId, const std::string& strServer,
                        long lToken, const VARIANT* portNames, const VARIANT* cardUids,
                        const VARIANT* portUids, short nPortCount, short nUnits);
};
