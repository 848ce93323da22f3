// The control unit's programs, version 1 (QNBCFGSVR.x, QNBEVTSVR.x, QNBCOMMSVR.x, QNBSERVICESVR.x,
// QNBRCYSVR.x): one small function per procedure and one table per program. Texts are kept as long as the
// result field that answers them holds. QNBCFGSVR procedures 44 and
// 45 are not served (PROC_UNAVAIL), as on the units this simulator plays.
#include "Simulator/SimRpcProgram.h"

#include "Interfaces/Device/DeviceFieldSizes.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/SimHandlerFields.h"
#include "Simulator/SimText.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/QNBCFGSVR.h"
#include "Interfaces/Device/QNBCOMMSVR.h"
#include "Interfaces/Device/QNBEVTSVR.h"
#include "Interfaces/Device/QNBRCYSVR.h"
#include "Interfaces/Device/QNBSERVICESVR.h"

#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace
{
using sim_handler::Arg;
using sim_handler::FillFileInfo;
using sim_handler::Status;
using sim_handler::Text;

// The unit's text getters: the field's text, cut to what the result holds.
template <auto Field, typename Res> void UnitText(CBrackwaterDoc& d, const NoArg&, Res& r)
{
    // Field is a pointer to a CQnb member fixed at compile time, so each table entry that names
    // one gets a getter of its own without a hand-written function. Text sets the status to 0, so
    // these getters report no failure.
    Text(r, d.m_qnb.*Field);
}

// QNBCFGSVR ------------------------------------------------------------------------------------------------
void PutSerialNo(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    // Cut on the way in to match the QNBRetString15Stc in which procedure 2 returns it. Arg turns
    // a null string into an empty one, so a null argument clears the serial number.
    d.m_qnb.m_strSerial = CutToField(Arg(a), 15);
    r = 0;
}
void GetNumHardDisk(CBrackwaterDoc& d, const NoArg&, QNBRetUShortStc& r)
{
    // Filled by position: the status first, then the value. The other single-value getters use the
    // same form.
    r = {0, d.m_qnb.m_usNumHardDisks};
}
void GetHardDiskInfo(CBrackwaterDoc& d, const u_short& disk, QNBRetHardDiskInfoStc& r)
{
    QnbHardDisk info;
    // Status changes only the type: a failing HRESULT such as 0x80070057 reaches the host as the
    // same 32 bits, unsigned.
    r.ulReturn = Status(d.m_qnb.GetHardDiskInfo(disk, info));
    // Any status but 0 leaves the three sizes at the zeros the result came with, so the host must
    // look at the status before it uses them.
    if (r.ulReturn == 0)
    {
        r.ulUsedSpace = info.ulUsedSpace;
        r.ulFreeSpace = info.ulFreeSpace;
        r.ulCapacity = info.ulCapacity;
    }
}
void PutLabel(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    // Procedure 12 returns the label in a QNBRetString40Stc, so kLabelField and that record have
    // to stay in step. The location has the same tie to procedure 14 and the notes to procedure
    // 16.
    d.m_qnb.m_strLabel = CutToField(Arg(a), zp::device::kLabelField);
    r = 0;
}
void PutLocation(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    d.m_qnb.m_strLocation = CutToField(Arg(a), zp::device::kLocationField);
    r = 0;
}
void PutNotes(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    d.m_qnb.m_strNotes = CutToField(Arg(a), zp::device::kNotesField);
    r = 0;
}
void PutUID(CBrackwaterDoc& d, const u_int& uid, u_int& r)
{
    d.m_qnb.PutUidFromHost(uid);
    r = 0;
}
void GetUID(CBrackwaterDoc& d, const NoArg&, QNBRetULongStc& r)
{
    r = {0, d.m_qnb.m_ulUID};
}
void GetNumSlots(CBrackwaterDoc& d, const NoArg&, QNBRetUShortStc& r)
{
    r = {0, d.m_qnb.m_usNumSlots};
}
void PutSlotInfo(CBrackwaterDoc& d, const QNBPutSlotInfoStc& a, u_int& r)
{
    // The members are set by position, so this order must follow the declaration of QnbSlot. A
    // swapped pair of the short values could still compile and would store them in the wrong
    // members.
    QnbSlot s{a.uSlotNo,           a.usDefaultVMECfg,   a.usVMEAddrMode, a.ulVMEAddr,
              a.usVMEIRQ,          a.usAutoDetect,      a.usState,       a.usStatus,
              a.usDevTypeDetected, a.usDevTypeAssigned, a.usDevId};
    // The model decides whether the slot is accepted, and its refusal goes back to the host as the
    // status.
    r = Status(d.m_qnb.PutSlotInfo(s));
}
void GetSlotInfo(CBrackwaterDoc& d, const u_short& slot, QNBRetSlotInfoStc& r)
{
    QnbSlot s;
    // The model fills a local slot first, and it is copied member by member only after success, so
    // a refused slot number returns the status and zeros.
    r.ulReturn = Status(d.m_qnb.GetSlotInfo(slot, s));
    if (r.ulReturn != 0)
        return;
    r.uSlotNo = s.uSlotNo;
    r.usDefaultVMECfg = s.usDefaultVMECfg;
    r.usVMEAddrMode = s.usVMEAddrMode;
    r.ulVMEAddr = s.ulVMEAddr;
    r.usVMEIRQ = s.usVMEIRQ;
    r.usAutoDetect = s.usAutoDetect;
    r.usState = s.usState;
    r.usStatus = s.usStatus;
    r.usDevTypeDetected = s.usDevTypeDetected;
    r.usDevTypeAssigned = s.usDevTypeAssigned;
    r.usDevId = s.usDevId;
}
void PutQNBPhoneAddr(CBrackwaterDoc& d, const QNBPhoneAddrStc& a, u_int& r)
{
    d.m_qnb.PutPhoneAddr(FieldText(a.szPhoneNo), FieldText(a.szIPAddr));
    r = 0;
}
void GetQNBPhoneAddr(CBrackwaterDoc& d, const NoArg&, QNBRetPhoneAddrStc& r)
{
    r.ulReturn = 0;
    // The unit's own phone entry is a single one, so its id is a constant 0. Ids select an entry
    // only in the SC phone procedures, 26 and 27.
    r.uPhoneID = 0;
    CopyToField(r.szPhoneNo, d.m_qnb.m_strPhoneNumber);
    CopyToField(r.szIPAddr, d.m_qnb.m_strPhoneIPAddr);
}
void PutQNBNetworkIPAddr(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    d.m_qnb.PutNetworkIPAddr(Arg(a));
    r = 0;
}
void PutSCPhoneAddr(CBrackwaterDoc& d, const QNBPhoneAddrStc& a, u_int& r)
{
    // Here uPhoneID picks the entry and the model may refuse it, while PutQNBPhoneAddr ignores
    // that member and always answers 0.
    r = Status(d.m_qnb.PutSCPhoneAddr(a.uPhoneID, FieldText(a.szPhoneNo), FieldText(a.szIPAddr)));
}
void GetSCPhoneAddr(CBrackwaterDoc& d, const u_short& id, QNBRetPhoneAddrStc& r)
{
    QnbScPhone entry;
    r.ulReturn = Status(d.m_qnb.GetSCPhoneAddr(id, entry));
    if (r.ulReturn != 0)
        return;
    // The id is echoed from the request; only the number and the address come from the entry
    // found.
    r.uPhoneID = id;
    CopyToField(r.szPhoneNo, entry.strNumber);
    CopyToField(r.szIPAddr, entry.strIPAddr);
}
void PutSCNetworkIPAddr(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    d.m_qnb.PutSCNetworkIPAddr(Arg(a));
    r = 0;
}
void PutSCGatewayIPAddr(CBrackwaterDoc& d, const DeviceString& a, u_int& r)
{
    d.m_qnb.PutSCGatewayIPAddr(Arg(a));
    r = 0;
}
void PutWatchDogState(CBrackwaterDoc& d, const short& state, u_int& r)
{
    // Set through the model's method and not by assigning m_nWatchDogState, so that whatever the
    // method does besides storing still happens. The interval below is a plain store.
    d.m_qnb.PutWatchDogState(state);
    r = 0;
}
void GetWatchDogState(CBrackwaterDoc& d, const NoArg&, QNBRetShortStc& r)
{
    r = {0, d.m_qnb.m_nWatchDogState};
}
void PutWatchDogInterval(CBrackwaterDoc& d, const u_int& seconds, u_int& r)
{
    d.m_qnb.m_ulWatchDogInterval = seconds;
    r = 0;
}
void GetWatchDogInterval(CBrackwaterDoc& d, const NoArg&, QNBRetULongStc& r)
{
    r = {0, d.m_qnb.m_ulWatchDogInterval};
}
void PutTime(CBrackwaterDoc& d, const u_int& seconds, u_int& r)
{
    // Changes the model's clock value only, not the clock of the computer the simulator runs on.
    // GetTime answers from the same member.
    d.m_qnb.m_ulClock = seconds;
    r = 0;
}
void GetTime(CBrackwaterDoc& d, const NoArg&, QNBRetULongStc& r)
{
    r = {0, d.m_qnb.m_ulClock};
}
void CfgConnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    // Connecting can be refused, and the host sees the model's status; CfgDisconnect answers 0 in
    // every case.
    r = Status(d.m_qnb.CfgConnect());
}
void CfgDisconnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_qnb.CfgDisconnect();
    r = 0;
}
void QnbSyncConfig(CBrackwaterDoc&, const NoArg&, u_int& r)
{
    // Acknowledged without touching the model.
    r = 0;
}
void PutIoPortInfo(CBrackwaterDoc& d, const QNBIoPortInfoXdrStc& a, u_int& r)
{
    // Set by position like the slot above, so the order must follow the declaration of QnbIoPort.
    QnbIoPort p{a.PortNo, a.usAutoDetect, a.usState, a.usStatus, a.usDevTypeDetected, a.usDevTypeAssigned,
                a.usDevId};
    r = Status(d.m_qnb.PutIoPortInfo(p));
}
void GetNumIoPorts(CBrackwaterDoc& d, const NoArg&, QNBRetUShortStc& r)
{
    r = {0, d.m_qnb.m_usNumIoPorts};
}
void GetIoPortInfo(CBrackwaterDoc& d, const u_short& portNo, QNBRetIoPortInfoStc& r)
{
    QnbIoPort p;
    r.ulReturn = Status(d.m_qnb.GetIoPortInfo(portNo, p));
    if (r.ulReturn != 0)
        return;
    // The port number is the one asked for, not p's own; the rest is copied from p, in the order
    // of the wire record.
    r.PortInfo = {portNo,   p.usAutoDetect, p.usState, p.usStatus, p.usDevTypeDetected, p.usDevTypeAssigned,
                  p.usDevId};
}

// Maps each procedure number to its handler, with the argument and result types that SimProc uses
// for the record sizes. No entry sets bOwnLock, so these handlers run with the model lock already
// held and may use d.m_qnb directly; one that locked d.m_lock itself would lock it a second time.
constexpr SimProcedure kCfg[] = {
    SimProc<NoArg, QNBRetString40Stc, UnitText<&CQnb::m_strModel>>(1),
    SimProc<NoArg, QNBRetString15Stc, UnitText<&CQnb::m_strSerial>>(2),
    SimProc<DeviceString, u_int, PutSerialNo>(3),
    SimProc<NoArg, QNBRetString40Stc, UnitText<&CQnb::m_strSBCModel>>(4),
    SimProc<NoArg, QNBRetString10Stc, UnitText<&CQnb::m_strSBCFlashSize>>(5),
    SimProc<NoArg, QNBRetString10Stc, UnitText<&CQnb::m_strSBCDRAMSize>>(6),
    SimProc<NoArg, QNBRetString10Stc, UnitText<&CQnb::m_strSBCFirmwareRev>>(7),
    SimProc<NoArg, QNBRetString10Stc, UnitText<&CQnb::m_strSoftwareRev>>(8),
    SimProc<NoArg, QNBRetUShortStc, GetNumHardDisk>(9),
    SimProc<u_short, QNBRetHardDiskInfoStc, GetHardDiskInfo>(10),
    SimProc<DeviceString, u_int, PutLabel>(11),
    SimProc<NoArg, QNBRetString40Stc, UnitText<&CQnb::m_strLabel>>(12),
    SimProc<DeviceString, u_int, PutLocation>(13),
    SimProc<NoArg, QNBRetString255Stc, UnitText<&CQnb::m_strLocation>>(14),
    SimProc<DeviceString, u_int, PutNotes>(15),
    SimProc<NoArg, QNBRetString1024Stc, UnitText<&CQnb::m_strNotes>>(16),
    SimProc<u_int, u_int, PutUID>(17),
    SimProc<NoArg, QNBRetULongStc, GetUID>(18),
    SimProc<NoArg, QNBRetUShortStc, GetNumSlots>(19),
    SimProc<QNBPutSlotInfoStc, u_int, PutSlotInfo>(20),
    SimProc<u_short, QNBRetSlotInfoStc, GetSlotInfo>(21),
    SimProc<QNBPhoneAddrStc, u_int, PutQNBPhoneAddr>(22),
    SimProc<NoArg, QNBRetPhoneAddrStc, GetQNBPhoneAddr>(23),
    SimProc<DeviceString, u_int, PutQNBNetworkIPAddr>(24),
    SimProc<NoArg, QNBRetString20Stc, UnitText<&CQnb::m_strNetworkIPAddr>>(25),
    SimProc<QNBPhoneAddrStc, u_int, PutSCPhoneAddr>(26),
    SimProc<u_short, QNBRetPhoneAddrStc, GetSCPhoneAddr>(27),
    SimProc<DeviceString, u_int, PutSCNetworkIPAddr>(28),
    SimProc<NoArg, QNBRetString20Stc, UnitText<&CQnb::m_strSCNetworkIPAddr>>(29),
    SimProc<DeviceString, u_int, PutSCGatewayIPAddr>(30),
    SimProc<NoArg, QNBRetString20Stc, UnitText<&CQnb::m_strSCGatewayIPAddr>>(31),
    SimProc<short, u_int, PutWatchDogState>(32),
    SimProc<NoArg, QNBRetShortStc, GetWatchDogState>(33),
    SimProc<u_int, u_int, PutWatchDogInterval>(34),
    SimProc<NoArg, QNBRetULongStc, GetWatchDogInterval>(35),
    SimProc<u_int, u_int, PutTime>(36),
    SimProc<NoArg, QNBRetULongStc, GetTime>(37),
    SimProc<NoArg, u_int, CfgConnect>(38),
    SimProc<NoArg, u_int, CfgDisconnect>(39),
    SimProc<NoArg, u_int, QnbSyncConfig>(40),
    SimProc<QNBIoPortInfoXdrStc, u_int, PutIoPortInfo>(41),
    SimProc<NoArg, QNBRetUShortStc, GetNumIoPorts>(42),
    SimProc<u_short, QNBRetIoPortInfoStc, GetIoPortInfo>(43),
};

// QNBEVTSVR
// --------------------------------------------------------------------------------------------------
void EvtConnect(CBrackwaterDoc& d, const QNBEventIfaceStc& a, u_int& r)
{
    // The host passes the address and port for its events, and a failed Connect comes back to it
    // as the status.
    r = Status(d.m_events.Connect(FieldText(a.szIPAddr), a.usPort, d.m_qnb.OwnAddress()));
}
void EvtDisconnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_events.Disconnect();
    r = 0;
}
// Runs without the model lock: it takes the lock to read the slots, then sends with the lock released.
void EnableEventTransfer(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    std::vector<SimEvent> events;
    // Switched on before the slot events go out, so that each of them is sent while transfer is
    // enabled.
    d.m_events.SetTransferEnabled(true);
    // Without a connection the vector stays empty, the loop below sends nothing, and the call
    // still succeeds.
    if (d.m_events.IsConnected())
    {
        std::lock_guard guard(d.m_lock);
        events = CEventManager::SlotPassEvents(d.m_qnb, d.m_jbnMgr);
    }
    // Works on the local vector, so the model may change during a slow send without disturbing the
    // loop.
    for (const SimEvent& e : events)
        d.m_events.SendEvent(e);
    r = 0;
}
void DisableEventTransfer(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    std::uint32_t uid = 0;
    {
        // The lock covers only the copy of the UID; the send below uses the copy and does not hold
        // up other users of the model.
        std::lock_guard guard(d.m_lock);
        uid = d.m_qnb.m_ulUID;
    }
    // The disable event has to go out before transfer is switched off, the reverse of the order in
    // EnableEventTransfer, so that the host still gets this last notice.
    d.m_events.SendEvent(CEventManager::DisableEvent(uid));
    d.m_events.SetTransferEnabled(false);
    r = 0;
}
void PutEventQueueNotifyMark(CBrackwaterDoc& d, const u_int& mark, u_int& r)
{
    d.m_events.SetNotifyMark(mark);
    r = 0;
}

// Every entry sets bOwnLock, so the handlers start without the model lock, and those that send
// take it just for their model work. Dropping the flag from procedure 3 or 4 would make its
// handler lock d.m_lock while it is already held.
constexpr SimProcedure kEvt[] = {
    SimProc<QNBEventIfaceStc, u_int, EvtConnect>(1, true),
    SimProc<NoArg, u_int, EvtDisconnect>(2, true),
    SimProc<NoArg, u_int, EnableEventTransfer>(3, true),
    SimProc<NoArg, u_int, DisableEventTransfer>(4, true),
    SimProc<u_int, u_int, PutEventQueueNotifyMark>(5, true),
};

// QNBCOMMSVR
// -------------------------------------------------------------------------------------------------
void ResetConnections(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    // The event connection is reset first, before the lock is taken; the model's flags follow
    // under the lock, and the card data connections are ended last.
    d.m_events.ResetConnection();
    {
        std::lock_guard guard(d.m_lock);
        d.m_qnb.ResetConnections(d.m_jbnMgr); // unit flags, the modem's flags, the cards' flags and data
    }
    d.ReapConnections(); // the card data connections end without the model lock
    r = 0;
}
void ResetQNB(CBrackwaterDoc&, const u_int&, u_int& r)
{
    // The argument is ignored and nothing restarts; the host just gets a success.
    r = 0;
}

// Only procedure 1 manages the lock itself. ResetQNB touches no model data, so the default does
// for it.
constexpr SimProcedure kComm[] = {
    SimProc<NoArg, u_int, ResetConnections>(1, true),
    SimProc<u_int, u_int, ResetQNB>(2),
};

// QNBSERVICESVR
// ----------------------------------------------------------------------------------------------
void SvcConnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    r = Status(d.m_qnb.SvcConnect());
}
void SvcDisconnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_qnb.SvcDisconnect();
    r = 0;
}
void FindSWFileFirst(CBrackwaterDoc& d, const NoArg&, QNBRetSoftwareFileInfoStc& r)
{
    CFirmwareFolder::FileInfo info;
    // info is passed by reference, so FillFileInfo reads what the find call stored while the
    // arguments were evaluated. On failure it returns just the status.
    FillFileInfo(d.m_qnb.FindSWFileFirst(info), info, r);
}
void FindSWFileNext(CBrackwaterDoc& d, const NoArg&, QNBRetSoftwareFileInfoStc& r)
{
    CFirmwareFolder::FileInfo info;
    // The request carries no position, so the model's side keeps the place in the listing that
    // FindSWFileFirst began.
    FillFileInfo(d.m_qnb.FindSWFileNext(info), info, r);
}
void InstallSoftware(CBrackwaterDoc& d, const QNBSoftwareFileNameStc& a, u_int& r)
{
    // A name that fills the whole field has no terminator: over-long, refused like any other bad name.
    const std::size_t n = ::strnlen(a.szFileName, sizeof a.szFileName);
    // strnlen gives the full field size when it finds no zero byte, so the longest name accepted
    // is one character shorter than the field. An over-long name is refused and not cut, since a
    // cut name could denote a different file.
    r = n >= sizeof a.szFileName ? Status(DEVERR_BAD_ARGUMENT)
                                 : Status(d.m_qnb.InstallSoftware(std::string(a.szFileName, n)));
}
void QnbClean(CBrackwaterDoc&, const DeviceString&, u_int& r)
{
    // The string is ignored and nothing is deleted.
    r = 0;
}

// Procedure 3 reads the same member as procedure 8 of QNBCFGSVR, so both programs report one
// software revision.
constexpr SimProcedure kService[] = {
    SimProc<NoArg, u_int, SvcConnect>(1),
    SimProc<NoArg, u_int, SvcDisconnect>(2),
    SimProc<NoArg, QNBRetString10Stc, UnitText<&CQnb::m_strSoftwareRev>>(3),
    SimProc<NoArg, QNBRetSoftwareFileInfoStc, FindSWFileFirst>(4),
    SimProc<NoArg, QNBRetSoftwareFileInfoStc, FindSWFileNext>(5),
    SimProc<QNBSoftwareFileNameStc, u_int, InstallSoftware>(6),
    SimProc<DeviceString, u_int, QnbClean>(7),
};

// QNBRCYSVR: the simulator keeps no backup data -------------------------------------------------------------
void Zero(CBrackwaterDoc&, const NoArg&, u_int& r)
{
    r = 0;
}
void ZeroCookie(CBrackwaterDoc&, const u_int&, u_int& r)
{
    r = 0;
}
void BeginQNBBackup(CBrackwaterDoc&, const NoArg&, QNBRetBackupBeginStc& r)
{
    // Success with both other values 0; no backup state is created, so later calls have nothing to
    // check a cookie against.
    r = {0, 0, 0};
}
void BeginQNBRestore(CBrackwaterDoc&, const NoArg&, QNBRetCookieStc& r)
{
    r = {0, 0};
}
void BackupFile(CBrackwaterDoc&, const NoArg&, QNBRetBackupFileInfoStc& r)
{
    // Every call gives this same fixed record, and no file is looked up or read.
    r.ulReturn = 0;
    CopyToField(r.FileInfo.szPath, "/DOS1/PerfHistory");
    CopyToField(r.FileInfo.szFileName, "Default.dat");
    r.FileInfo.usFlag = 0;
}
void RestoreFile(CBrackwaterDoc&, const QNBBackupFileStc&, u_int& r)
{
    r = 0;
}

// Zero and ZeroCookie each serve several numbers, because a handler is not told which procedure
// was called and these answers do not differ.
constexpr SimProcedure kRecovery[] = {
    SimProc<NoArg, u_int, Zero>(1),
    SimProc<NoArg, u_int, Zero>(2),
    SimProc<NoArg, u_int, Zero>(3),
    SimProc<NoArg, QNBRetBackupBeginStc, BeginQNBBackup>(4),
    SimProc<u_int, u_int, ZeroCookie>(5),
    SimProc<u_int, u_int, ZeroCookie>(6),
    SimProc<NoArg, QNBRetCookieStc, BeginQNBRestore>(7),
    SimProc<u_int, u_int, ZeroCookie>(8),
    SimProc<u_int, u_int, ZeroCookie>(9),
    SimProc<NoArg, QNBRetBackupFileInfoStc, BackupFile>(10),
    SimProc<QNBBackupFileStc, u_int, RestoreFile>(11),
};

// Each row refers to its procedure table through a span, without copying it, so the tables must
// have static storage as they do here. The rows stand in registration order.
const SimProgram kPrograms[] = {
    {"QNBCFGSVR", "QNBCFGSVRVERS", QNBCFGSVR, kCfg},
    {"QNBEVTSVR", "QNBEVTSVRVERS", QNBEVTSVR, kEvt},
    {"QNBCOMMSVR", "QNBCOMMSVRVERS", QNBCOMMSVR, kComm},
    {"QNBSERVICESVR", "QNBSERVICESVRVERS", QNBSERVICESVR, kService},
    {"QNBRCYSVR", "QNBRCYSVRSERS", QNBRCYSVR, kRecovery},
};
} // namespace

// Returns a view of the static table, valid for the whole run; the caller owns nothing.
std::span<const SimProgram> QnbPrograms()
{
    return kPrograms;
}
