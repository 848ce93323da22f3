// The card configuration group, version 1 (JBN1CFGSVR.x, JBN1EVTSVR.x, JBN1MONPLANSVR.x, JBN1SERVICESVR.x):
// one small function per procedure and one table per program, all served by one server thread. Every
// card- or port-addressed procedure checks its card id and port index first and answers
// DEVERR_BAD_ARGUMENT, changing nothing, when one is out of range; so does a limit index of 5 or more.
// Value fields of a failed read are left zero.
#include "Simulator/SimRpcProgram.h"

#include "Simulator/CBrackwaterDoc.h"
#include "Simulator/SimHandlerFields.h"
#include "Simulator/SimText.h"

#include "Interfaces/Device/DeviceStatus.h"
#include "Interfaces/Device/JBN1CFGSVR.h"
#include "Interfaces/Device/JBN1EVTSVR.h"
#include "Interfaces/Device/JBN1MONPLANSVR.h"
#include "Interfaces/Device/JBN1SERVICESVR.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using sim_handler::FillFileInfo;
using sim_handler::Status;

constexpr u_int kOk = 0;
// The status codes are signed HRESULT values, while the answers carry unsigned words. The cast
// keeps the bits, so 0x80041001 goes out unchanged.
const u_int kBad = static_cast<u_int>(DEVERR_BAD_ARGUMENT);
const u_int kTooMany = static_cast<u_int>(DEVERR_TOO_MANY_CONNECTIONS);

CJbn* Card(CBrackwaterDoc& d, u_short card)
{
    // Null means there is no such card, and each caller has to test for it. The pointer is into
    // the model, so it is used only while the handler runs and is not kept.
    return d.m_jbnMgr.GetCard(card);
}

CJbnPort* Port(CBrackwaterDoc& d, u_short card, u_short port)
{
    return d.m_jbnMgr.GetPort(card, port);
}

template <typename Res, std::size_t N> void Text(Res& r, const char (&field)[N])
{
    // The field comes in as a reference to an array, so its size N stays part of the type instead
    // of decaying to a bare pointer.
    r.ulReturn = kOk;
    CopyToField(r.szValue, FieldText(field));
}

// The card and port text getters, as the puts below: the field's text, or DEVERR_BAD_ARGUMENT for a card or
// port that is not there. A card's firmware revision is the first of its revisions (the running firmware).
template <auto Field, typename Res> void CardText(CBrackwaterDoc& d, const u_short& card, Res& r)
{
    // The member pointer is a template argument, so each instantiation is a plain function with
    // the signature the procedure tables need, and one body serves every text field of the card.
    const CJbn* c = Card(d, card);
    if (!c)
    {
        r.ulReturn = kBad;
        return;
    }
    const auto& field = c->*Field;
    // A rank of 2 means an array of texts, as for the firmware revisions, and the first row is
    // sent. A rank of 1 is a single text. The choice is made at compile time, so the branch that
    // would not fit the field's type is never instantiated.
    if constexpr (std::rank_v<std::remove_reference_t<decltype(field)>> == 2)
        Text(r, field[0]);
    else
        Text(r, field);
}
template <auto Field, typename Res> void PortText(CBrackwaterDoc& d, const JBN1PortIdStc& a, Res& r)
{
    if (const CJbnPort* p = Port(d, a.usJBNID, a.usPortID))
        Text(r, p->*Field);
    else
        r.ulReturn = kBad;
}

// A card program's connect and disconnect: one client at a time, its flag kept on the card.
template <bool CJbn::*Client> void CardConnect(CBrackwaterDoc& d, const u_short& card, u_int& r)
{
    // The flag is chosen by the template argument and lives on the card. A configuration client on
    // card 2 therefore blocks neither a service client on card 2 nor a configuration client on
    // card 3.
    CJbn* c = Card(d, card);
    if (!c)
        r = kBad;
    else if (c->*Client)
        r = kTooMany;
    else
    {
        c->*Client = true;
        r = kOk;
    }
}
template <bool CJbn::*Client> void CardDisconnect(CBrackwaterDoc& d, const u_short& card, u_int& r)
{
    // The caller is not matched with the client that connected. Disconnecting a card that has no
    // client also succeeds and still notifies the slot view.
    CJbn* c = Card(d, card);
    if (!c)
    {
        r = kBad;
        return;
    }
    c->*Client = false;
    d.m_jbnMgr.PostSlotView(WM_SIM_CLIENT_GONE);
    r = kOk;
}

// The card puts: each tells the card dialog.
template <typename Arg, void (*Apply)(CJbn&, const Arg&)>
void CardPut(CBrackwaterDoc& d, const Arg& a, u_int& r)
{
    // The card is looked up once here, so the Apply functions get a valid reference and need no
    // test of their own. The dialog is told only after the change has been made.
    CJbn* c = Card(d, a.usJBNID);
    if (!c)
    {
        r = kBad;
        return;
    }
    Apply(*c, a);
    d.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
    r = kOk;
}

// The port puts; those with bNotify tell the card dialog.
template <typename Arg, void (*Apply)(CJbnPort&, const Arg&), bool bNotify>
void PortPut(CBrackwaterDoc& d, const Arg& a, u_int& r)
{
    // Works like CardPut for a port, where a bad card id and a bad port index give the same
    // answer. bNotify is fixed per procedure in the tables below.
    CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    if (!p)
    {
        r = kBad;
        return;
    }
    Apply(*p, a);
    if (bNotify)
        d.m_jbnMgr.PostCardDialog(WM_SIM_PORT_CHANGED);
    r = kOk;
}

// JBN1CFGSVR -----------------------------------------------------------------------------------------------
void ApplyCardState(CJbn& c, const JBN1PutStateStc& a)
{
    // The state is stored in 16 bits without a range check. GetState casts the same 16 bits back
    // to short, so a stored 65535 is read back as -1.
    c.m_usState = static_cast<std::uint16_t>(a.nState);
}
void GetState(CBrackwaterDoc& d, const u_short& card, JBN1RetShortStc& r)
{
    const CJbn* c = Card(d, card);
    // Assigning a whole record sets status and value together, so a failed read cannot leave an
    // old value in the answer.
    r = c ? JBN1RetShortStc{kOk, static_cast<short>(c->m_usState)} : JBN1RetShortStc{kBad, 0};
}
void ApplyCardLabel(CJbn& c, const JBN1LabelStc& a)
{
    // The label travels in 40-character fields: kept to 39 characters.
    CopyToField(c.m_szLabel, CutToField(FieldText(a.szLabel), 40));
}
void ApplyCardNotes(CJbn& c, const JBN1NotesStc& a)
{
    CopyToField(c.m_szNotes, FieldText(a.szNotes));
}
void GetFreqs(CBrackwaterDoc& d, const u_short& card, JBN1RetFreqRangeStc& r)
{
    const CJbn* c = Card(d, card);
    r = c ? JBN1RetFreqRangeStc{kOk, c->m_dFreqStart, c->m_dFreqStop} : JBN1RetFreqRangeStc{kBad, 0.0, 0.0};
}
void GetCalibTime(CBrackwaterDoc& d, const u_short& card, JBN1RetULongStc& r)
{
    // The card is checked separately because the manager's getter returns the bare time, which has
    // no room for an error.
    r = d.m_jbnMgr.IsValidCard(card) ? JBN1RetULongStc{kOk, d.m_jbnMgr.GetCalibTime(card)}
                                     : JBN1RetULongStc{kBad, 0};
}
void GetCalibDueTime(CBrackwaterDoc& d, const u_short& card, JBN1RetULongStc& r)
{
    r = d.m_jbnMgr.IsValidCard(card) ? JBN1RetULongStc{kOk, d.m_jbnMgr.GetCalibDueTime(card)}
                                     : JBN1RetULongStc{kBad, 0};
}
void ApplyCardUid(CJbn& c, const JBN1PutUIDStc& a)
{
    c.m_ulUID = a.ulUID;
}
void GetUid(CBrackwaterDoc& d, const u_short& card, JBN1RetULongStc& r)
{
    const CJbn* c = Card(d, card);
    r = c ? JBN1RetULongStc{kOk, c->m_ulUID} : JBN1RetULongStc{kBad, 0};
}
void GetNumPorts(CBrackwaterDoc& d, const u_short& card, JBN1RetUShortStc& r)
{
    const CJbn* c = Card(d, card);
    r = c ? JBN1RetUShortStc{kOk, c->m_usNumPorts} : JBN1RetUShortStc{kBad, 0};
}
void ApplyPortState(CJbnPort& p, const JBN1PortStateStc& a)
{
    p.m_usPortState = static_cast<std::uint16_t>(a.nState);
}
void GetPortState(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1RetShortStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    r = p ? JBN1RetShortStc{kOk, static_cast<short>(p->m_usPortState)} : JBN1RetShortStc{kBad, 0};
}
void ApplyLabel(CJbnPort& p, const JBN1PortLabelStc& a)
{
    CopyToField(p.m_szLabel, FieldText(a.szLabel));
}
void ApplyLocation(CJbnPort& p, const JBN1PortLocationStc& a)
{
    CopyToField(p.m_szLocation, FieldText(a.szLocation));
}
void ApplyNotes(CJbnPort& p, const JBN1PortNotesStc& a)
{
    CopyToField(p.m_szNotes, FieldText(a.szNotes));
}
void ApplyTestPntComp(CJbnPort& p, const JBN1PortDoubleStc& a)
{
    // The same argument record also serves the maximum input power. Only the procedure number
    // tells which of the two values a request means.
    p.m_dTestPntComp = a.dwValue;
}
void ApplyMaxInputPower(CJbnPort& p, const JBN1PortDoubleStc& a)
{
    p.m_dMaxInputPower = a.dwValue;
}
void ApplyUid(CJbnPort& p, const JBN1PortUIDStc& a)
{
    p.m_ulUID = a.ulUID;
}
void GetPortTestPntComp(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1RetDoubleStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    r = p ? JBN1RetDoubleStc{kOk, p->m_dTestPntComp} : JBN1RetDoubleStc{kBad, 0.0};
}
void GetPortMaxInputPower(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1RetDoubleStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    r = p ? JBN1RetDoubleStc{kOk, p->m_dMaxInputPower} : JBN1RetDoubleStc{kBad, 0.0};
}
void GetPortUid(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1RetULongStc& r)
{
    std::uint32_t uid = 0;
    // The manager reports a status here, so no port lookup is needed first. uid starts at 0, which
    // gives the answer a defined value on failure.
    r.ulReturn = Status(d.m_jbnMgr.GetPortUid(a.usJBNID, a.usPortID, uid));
    r.ulValue = uid;
}
void SyncConfig(CBrackwaterDoc&, const u_short&, u_int& r)
{
    r = kOk; // the card id is not looked at
}
void SyncPortConfig(CBrackwaterDoc&, const JBN1PortIdStc&, u_int& r)
{
    // The argument is unnamed and unused: every port id, even one out of range, is answered with
    // success.
    r = kOk;
}
void GetFirmwareJbn3Rev(CBrackwaterDoc& d, const JBN1FirmwareTypeStc& a, JBN1RetString10Stc& r)
{
    // A null pointer is the manager's only sign of failure, so a bad card and a bad firmware type
    // cannot be told apart in the answer.
    const char* revision = d.m_jbnMgr.GetFirmwareRev(a.usJBNID, a.nFwType);
    if (!revision)
    {
        r.ulReturn = kBad;
        return;
    }
    r.ulReturn = kOk;
    // The revision arrives as a bare pointer that has lost its array size, so the field length of
    // 10 has to be given explicitly.
    CopyToField(r.szValue, FieldText(revision, 10));
}

// Each entry binds an argument type, a result type and a handler to the procedure number in
// parentheses. Clients call by that number, so an entry must keep its number, and both types must
// stay those the interface gives the procedure.
constexpr SimProcedure kCfg[] = {
    SimProc<u_short, u_int, CardConnect<&CJbn::m_bCfgClient>>(1),
    SimProc<u_short, u_int, CardDisconnect<&CJbn::m_bCfgClient>>(2),
    SimProc<JBN1PutStateStc, u_int, CardPut<JBN1PutStateStc, ApplyCardState>>(3),
    SimProc<u_short, JBN1RetShortStc, GetState>(4),
    SimProc<u_short, JBN1RetString40Stc, CardText<&CJbn::m_szModelNo>>(5),
    SimProc<u_short, JBN1RetString15Stc, CardText<&CJbn::m_szSerialNo>>(6),
    SimProc<u_short, JBN1RetString10Stc, CardText<&CJbn::m_szFirmwareRev>>(7),
    SimProc<JBN1LabelStc, u_int, CardPut<JBN1LabelStc, ApplyCardLabel>>(8),
    SimProc<u_short, JBN1RetString40Stc, CardText<&CJbn::m_szLabel>>(9),
    SimProc<JBN1NotesStc, u_int, CardPut<JBN1NotesStc, ApplyCardNotes>>(10),
    SimProc<u_short, JBN1RetString1024Stc, CardText<&CJbn::m_szNotes>>(11),
    SimProc<u_short, JBN1RetFreqRangeStc, GetFreqs>(12),
    SimProc<u_short, JBN1RetULongStc, GetCalibTime>(13),
    SimProc<u_short, JBN1RetULongStc, GetCalibDueTime>(14),
    SimProc<JBN1PutUIDStc, u_int, CardPut<JBN1PutUIDStc, ApplyCardUid>>(15),
    SimProc<u_short, JBN1RetULongStc, GetUid>(16),
    SimProc<u_short, JBN1RetUShortStc, GetNumPorts>(17),
    SimProc<JBN1PortStateStc, u_int, PortPut<JBN1PortStateStc, ApplyPortState, false>>(18),
    SimProc<JBN1PortIdStc, JBN1RetShortStc, GetPortState>(19),
    SimProc<JBN1PortLabelStc, u_int, PortPut<JBN1PortLabelStc, ApplyLabel, true>>(20),
    SimProc<JBN1PortIdStc, JBN1RetString40Stc, PortText<&CJbnPort::m_szLabel>>(21),
    SimProc<JBN1PortLocationStc, u_int, PortPut<JBN1PortLocationStc, ApplyLocation, false>>(22),
    SimProc<JBN1PortIdStc, JBN1RetString255Stc, PortText<&CJbnPort::m_szLocation>>(23),
    SimProc<JBN1PortNotesStc, u_int, PortPut<JBN1PortNotesStc, ApplyNotes, true>>(24),
    SimProc<JBN1PortIdStc, JBN1RetString1024Stc, PortText<&CJbnPort::m_szNotes>>(25),
    SimProc<JBN1PortDoubleStc, u_int, PortPut<JBN1PortDoubleStc, ApplyTestPntComp, true>>(26),
    SimProc<JBN1PortIdStc, JBN1RetDoubleStc, GetPortTestPntComp>(27),
    SimProc<JBN1PortUIDStc, u_int, PortPut<JBN1PortUIDStc, ApplyUid, true>>(28),
    SimProc<JBN1PortIdStc, JBN1RetULongStc, GetPortUid>(29),
    SimProc<u_short, JBN1RetString10Stc, CardText<&CJbn::m_szBootFirmwareRev>>(30),
    SimProc<JBN1PortDoubleStc, u_int, PortPut<JBN1PortDoubleStc, ApplyMaxInputPower, true>>(31),
    SimProc<JBN1PortIdStc, JBN1RetDoubleStc, GetPortMaxInputPower>(32),
    SimProc<u_short, u_int, SyncConfig>(33),
    SimProc<JBN1PortIdStc, u_int, SyncPortConfig>(34),
    SimProc<JBN1FirmwareTypeStc, JBN1RetString10Stc, GetFirmwareJbn3Rev>(35),
};

// JBN1EVTSVR -----------------------------------------------------------------------------------------------
void EvtConnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    // One flag serves the whole card manager, so a single event client covers all cards, unlike
    // the per-card clients of the configuration program.
    if (d.m_jbnMgr.m_bEventClient)
    {
        r = kTooMany;
        return;
    }
    d.m_jbnMgr.m_bEventClient = true;
    r = kOk;
}
void EvtDisconnect(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    // Disconnecting without a client also succeeds. The enable flag for limit events is left as it
    // is.
    d.m_jbnMgr.m_bEventClient = false;
    r = kOk;
}
// Runs without the model lock: the events are made under it and sent with it released.
void EvtReqLimitStatus(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    std::vector<SimEvent> events;
    {
        std::lock_guard guard(d.m_lock);
        // The events are moved into a local list, so the sending loop touches no card data after
        // the guard has released the lock.
        events = d.m_jbnMgr.LimitStatusEvents();
    }
    for (const SimEvent& e : events)
        d.m_events.SendEvent(e);
    // The request is answered only after the last event was handed to SendEvent. The answer is 0
    // whatever became of the events.
    r = kOk;
}
void EvtEnableLimitEvents(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_jbnMgr.m_bLimitEventsEnabled = true;
    d.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
    r = kOk;
}
void EvtDisableLimitEvents(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    d.m_jbnMgr.m_bLimitEventsEnabled = false;
    d.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
    r = kOk;
}
void EvtAckLimit(CBrackwaterDoc& d, const JBN1PortIdStc& a, u_int& r)
{
    CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    if (!p)
    {
        r = kBad;
        return;
    }
    p->AckAllLimits(); // the violated ones become acknowledged
    d.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
    r = kOk;
}
void EvtAckAllLimits(CBrackwaterDoc& d, const NoArg&, u_int& r)
{
    // Card ids start at 1, so the loop runs up to and including kCards. Missing cards and ports
    // are null and are skipped, and the dialog is told once after the loop rather than once per
    // port.
    for (std::uint16_t c = 1; c <= CJbnMgr::kCards; ++c)
        if (CJbn* card = Card(d, c))
            for (auto& port : card->m_ports)
                if (port)
                    port->AckAllLimits();
    d.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
    r = kOk;
}
// The requested thresholds that keep statistics ("thresholdstats"), in threshold order, with the port's plan
// revision; none kept: an empty record. An unknown card still answers 0, a bad port of a known one not.
void EvtReqThresholdsStats(CBrackwaterDoc& d, const JBN1ThresholdStatsReqStc& a, JBN1RetThresholdStatsStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    // The && binds tighter than the conditional: a known card without that port gives kBad, while
    // an unknown card gives kOk and leaves through the next test with an empty record.
    r.ulReturn = d.m_jbnMgr.IsValidCard(a.usJBNID) && !p ? kBad : kOk;
    if (!p)
        return;
    // The record has 16-bit revision fields, so only the low 16 bits of the plan's revision are
    // sent.
    r.Stats.uMajorRevNo = static_cast<u_short>(p->m_ulPlanMajor);
    r.Stats.uMinorRevNo = static_cast<u_short>(p->m_ulPlanMinor);
    // The indices are collected first because their number sizes the array. If thresholds 0, 2 and
    // 5 are requested and only 2 and 5 have points, kept is {2, 5} and two records go out, with
    // usIndex 2 and 5.
    std::vector<int> kept;
    for (int k = 0; k < CJbnPort::kThresholds; ++k)
        if (a.ucReqThresh[k] != 0 && p->m_thresholdStats[k].usNumPoints > 0)
            kept.push_back(k);
    if (kept.empty())
        return;
    // Freed by the dispatcher with the result's XDR routine, which frees with free().
    auto* records =
        static_cast<JBN1PortThresholdStatsStc*>(std::calloc(kept.size(), sizeof(JBN1PortThresholdStatsStc)));
    if (!records)
    {
        r.ulReturn = static_cast<u_int>(DEVERR_NOT_READY);
        return;
    }
    // The array is attached before its records are filled, so an early return below still leaves
    // it reachable for the dispatcher to free. calloc zeroed it, so a record not reached yet has
    // length 0 and a null pointer, which free ignores.
    r.Stats.Thresholds.Thresholds_len = static_cast<u_int>(kept.size());
    r.Stats.Thresholds.Thresholds_val = records;
    for (std::size_t t = 0; t < kept.size(); ++t)
    {
        const SimThresholdStats& stats = p->m_thresholdStats[kept[t]];
        JBN1PortThresholdStatsStc& record = records[t];
        record.ulStartTime = stats.ulStartTime;
        record.ulStopTime = stats.ulStopTime;
        record.usIndex = static_cast<u_short>(kept[t]);
        record.usNumScans = stats.usNumScans;
        auto* points =
            static_cast<JBN1ThresholdStatStc*>(std::calloc(stats.usNumPoints, sizeof(JBN1ThresholdStatStc)));
        // Earlier records keep their points and go out with the error status; this record's point
        // list stays empty.
        if (!points)
        {
            r.ulReturn = static_cast<u_int>(DEVERR_NOT_READY);
            return;
        }
        // The length is set only once the points exist, so the XDR routine never walks a null
        // array.
        record.Points.Points_len = stats.usNumPoints;
        record.Points.Points_val = points;
        for (int i = 0; i < stats.usNumPoints; ++i)
        {
            // The points are not stored in the port: each is computed from its index and the
            // number of scans, and the stored statistics only say how many there are.
            const SimThresholdPoint v = CJbnPort::ThresholdStatPoint(i, stats.usNumScans);
            // The values are matched to the wire record by position, so their order must follow
            // the record's declaration.
            points[i] = {v.usFrequency, v.nThreshold, v.usStat1,  v.usStat2,  v.usStat3,   v.usDirection,
                         v.usViolated,  v.nMinimum,   v.nMaximum, v.nAverage, v.usExceeded};
        }
    }
}
void EvtAckLimitId(CBrackwaterDoc& d, const JBN1AckLimitStc& a, u_int& r)
{
    CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    // The port is tested first, so AckLimit never runs on a null pointer. Its false answer is
    // reported as a bad argument, and the dialog is then not told.
    if (!p || !p->AckLimit(a.usLimit))
    {
        r = kBad;
        return;
    }
    d.m_jbnMgr.PostCardDialog(WM_SIM_CARD_CHANGED);
    r = kOk;
}

// The extra true on procedure 3 marks the handler that is called without the model lock because it
// takes the lock itself. The others rely on the lock being held for them.
constexpr SimProcedure kEvt[] = {
    SimProc<NoArg, u_int, EvtConnect>(1),
    SimProc<NoArg, u_int, EvtDisconnect>(2),
    SimProc<NoArg, u_int, EvtReqLimitStatus>(3, true),
    SimProc<NoArg, u_int, EvtEnableLimitEvents>(4),
    SimProc<NoArg, u_int, EvtDisableLimitEvents>(5),
    SimProc<JBN1PortIdStc, u_int, EvtAckLimit>(6),
    SimProc<NoArg, u_int, EvtAckAllLimits>(7),
    SimProc<JBN1ThresholdStatsReqStc, JBN1RetThresholdStatsStc, EvtReqThresholdsStats>(8),
    SimProc<JBN1AckLimitStc, u_int, EvtAckLimitId>(9),
};

// JBN1MONPLANSVR -------------------------------------------------------------------------------------------
void PlanConnect(CBrackwaterDoc& d, const JBN1PortIdStc& a, u_int& r)
{
    // The plan client is kept per port, so two clients can hold two ports of the same card at
    // once, while a second client on the same port is refused.
    CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    if (!p)
        r = kBad;
    else if (p->m_bPlanClient)
        r = kTooMany;
    else
    {
        p->m_bPlanClient = true;
        r = kOk;
    }
}
void PlanDisconnect(CBrackwaterDoc& d, const JBN1PortIdStc& a, u_int& r)
{
    CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    if (!p)
    {
        r = kBad;
        return;
    }
    // As with the cards, nobody checks which client is disconnecting, and a port without a client
    // answers success too.
    p->m_bPlanClient = false;
    d.m_jbnMgr.PostSlotView(WM_SIM_CLIENT_GONE);
    r = kOk;
}
void ApplyMonState(CJbnPort& p, const JBN1PortStateStc& a)
{
    p.m_usMonState = static_cast<std::uint16_t>(a.nState);
}
void GetMonState(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1RetShortStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    r = p ? JBN1RetShortStc{kOk, static_cast<short>(p->m_usMonState)} : JBN1RetShortStc{kBad, 0};
}
void ApplyLimitState(CJbnPort& p, const JBN1PortStateStc& a)
{
    p.m_usLimitState = static_cast<std::uint16_t>(a.nState);
}
void GetLimitState(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1RetShortStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    r = p ? JBN1RetShortStc{kOk, static_cast<short>(p->m_usLimitState)} : JBN1RetShortStc{kBad, 0};
}
void PutLimitType(CBrackwaterDoc& d, const JBN1LimitTypeStc& a, u_int& r)
{
    CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    // The limit index comes straight from the request and is used as an array index below, so it
    // must be checked before the store. The short-circuit also covers a missing port.
    if (!p || !CJbnPort::IsValidLimit(a.usLimitID))
    {
        r = kBad;
        return;
    }
    p->m_usLimitType[a.usLimitID] = static_cast<std::uint16_t>(a.nType);
    r = kOk;
}
void GetLimitType(CBrackwaterDoc& d, const JBN1LimitIdStc& a, JBN1RetShortStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    // The && is evaluated before the conditional, so the port is dereferenced only when it exists
    // and the limit index is valid.
    r = p && CJbnPort::IsValidLimit(a.usLimitID)
            ? JBN1RetShortStc{kOk, static_cast<short>(p->m_usLimitType[a.usLimitID])}
            : JBN1RetShortStc{kBad, 0};
}
void ApplyInitMeasConfig(CJbnPort& p, const JBN1PortIdStc&)
{
    // The request carries nothing beyond the port's address, so PortPut is instantiated with the
    // address record itself and the second parameter stays unused.
    p.InitPlan();
}
// Counterpart of ToWire: a field added to one must be added to the other, or a plan that is
// written and read back loses it.
SimMeasurement FromWire(const JBN1MonMeasXdrStc& w)
{
    SimMeasurement m;
    m.ulMeasId = w.uMeasID;
    m.nEnabled = w.nEnabled;
    m.dFreq = w.dwFreq;
    m.ulDwell = w.ulDwellTime;
    m.nRBW = w.nRBW;
    m.nVBW = w.nVBW;
    m.nDetMode = w.nDetMode;
    // Each limit is filled by position, in the order state, operator, level, time, violations,
    // reset time. The violation count is unsigned on the wire and signed in the model, and braces
    // reject that narrowing without the cast.
    for (int i = 0; i < 4; ++i)
        m.limits[i] = {w.MeasLimit[i].nState,
                       w.MeasLimit[i].nRelationalOp,
                       w.MeasLimit[i].dwLevel,
                       w.MeasLimit[i].ulTime,
                       static_cast<std::int32_t>(w.MeasLimit[i].uNumViolations),
                       w.MeasLimit[i].ulResetTime};
    // The archive limit has its own order, with the operator last instead of second, so the
    // pattern of the loop above cannot be copied here.
    m.archLimit = {w.ArchLimit[0].nState, static_cast<std::int32_t>(w.ArchLimit[0].uStatID),
                   w.ArchLimit[0].dwLevel, w.ArchLimit[0].nRelationalOp};
    return m;
}
JBN1MonMeasXdrStc ToWire(const SimMeasurement& m)
{
    // The braces zero the record, so a wire field without an assignment below goes out as 0.
    JBN1MonMeasXdrStc w{};
    w.uMeasID = m.ulMeasId;
    w.nEnabled = m.nEnabled;
    w.dwFreq = m.dFreq;
    w.ulDwellTime = m.ulDwell;
    w.nRBW = m.nRBW;
    w.nVBW = m.nVBW;
    w.nDetMode = m.nDetMode;
    for (int i = 0; i < 4; ++i)
        w.MeasLimit[i] = {m.limits[i].nState,
                          m.limits[i].nRelOp,
                          m.limits[i].dLevel,
                          m.limits[i].ulTime,
                          static_cast<u_int>(m.limits[i].nViolations),
                          m.limits[i].ulResetTime};
    // The cast reverses the one in FromWire bit for bit: a status id sent as 4294967295 is held as
    // -1 and goes out as 4294967295 again.
    w.ArchLimit[0] = {m.archLimit.nState, static_cast<u_int>(m.archLimit.nStatId), m.archLimit.dLevel,
                      m.archLimit.nRelOp};
    return w;
}
void PutMeasConfig(CBrackwaterDoc& d, const JBN1PutMeasConfigStc& a, u_int& r)
{
    CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    if (!p)
    {
        r = kBad;
        return;
    }
    // The whole list is converted before the port is touched, so PutPlan gets the plan in one
    // call. A request without measurements passes an empty list.
    std::vector<SimMeasurement> meas;
    meas.reserve(a.Meas.Meas_len);
    for (u_int i = 0; i < a.Meas.Meas_len; ++i)
        meas.push_back(FromWire(a.Meas.Meas_val[i]));
    // PutPlan's outcome is not looked at, so a request for an existing port is answered with
    // success. The card dialog is not told.
    p->PutPlan(a.MonPlanRev.uMajorRevNo, a.MonPlanRev.uMinorRevNo, meas);
    r = kOk;
}
void GetMeasConfig(CBrackwaterDoc& d, const JBN1PortIdStc& a, JBN1RetMeasConfigStc& r)
{
    const CJbnPort* p = Port(d, a.usJBNID, a.usPortID);
    if (!p)
    {
        r.ulReturn = kBad;
        return;
    }
    // The list holds pointers to the port's own measurements. They are copied into wire records
    // before the handler returns, so none of them outlives the model lock.
    const std::vector<const SimMeasurement*> plan = p->GetPlan();
    r.ulReturn = kOk;
    r.MonPlanRev = {p->m_ulPlanMajor, p->m_ulPlanMinor};
    // Freed by the dispatcher with the result's XDR routine, which frees with free().
    auto* meas = static_cast<JBN1MonMeasXdrStc*>(std::calloc(plan.size() + 1, sizeof(JBN1MonMeasXdrStc)));
    // Null has to mean out of memory here. calloc may also answer null for a size of 0, so one
    // element more than needed is requested, and an empty plan still succeeds.
    if (!meas)
    {
        r.ulReturn = static_cast<u_int>(DEVERR_NOT_READY);
        return;
    }
    for (std::size_t i = 0; i < plan.size(); ++i)
        meas[i] = ToWire(*plan[i]);
    // The length is the plan's real size and leaves out the spare element: three measurements
    // allocate four records and send three.
    r.Meas.Meas_len = static_cast<u_int>(plan.size());
    r.Meas.Meas_val = meas;
}

// Procedures 3 and 5 notify the card dialog through PortPut, while 9 passes false and changes the
// plan silently. As above, the numbers are part of the protocol.
constexpr SimProcedure kPlan[] = {
    SimProc<JBN1PortIdStc, u_int, PlanConnect>(1),
    SimProc<JBN1PortIdStc, u_int, PlanDisconnect>(2),
    SimProc<JBN1PortStateStc, u_int, PortPut<JBN1PortStateStc, ApplyMonState, true>>(3),
    SimProc<JBN1PortIdStc, JBN1RetShortStc, GetMonState>(4),
    SimProc<JBN1PortStateStc, u_int, PortPut<JBN1PortStateStc, ApplyLimitState, true>>(5),
    SimProc<JBN1PortIdStc, JBN1RetShortStc, GetLimitState>(6),
    SimProc<JBN1LimitTypeStc, u_int, PutLimitType>(7),
    SimProc<JBN1LimitIdStc, JBN1RetShortStc, GetLimitType>(8),
    SimProc<JBN1PortIdStc, u_int, PortPut<JBN1PortIdStc, ApplyInitMeasConfig, false>>(9),
    SimProc<JBN1PutMeasConfigStc, u_int, PutMeasConfig>(10),
    SimProc<JBN1PortIdStc, JBN1RetMeasConfigStc, GetMeasConfig>(11),
};

// JBN1SERVICESVR -------------------------------------------------------------------------------------------
void FindSWFileFirst(CBrackwaterDoc& d, const u_short&, JBN1RetFirmwareFileInfoStc& r)
{
    // The card id is ignored, because the listing belongs to the card manager as a whole.
    // FillFileInfo turns both the status and the file data into the answer.
    CFirmwareFolder::FileInfo info;
    FillFileInfo(d.m_jbnMgr.FindSWFileFirst(info), info, r);
}
void FindSWFileNext(CBrackwaterDoc& d, const u_short&, JBN1RetFirmwareFileInfoStc& r)
{
    // No position is kept here: the manager continues the listing that FindSWFileFirst began, so
    // that procedure has to be called first.
    CFirmwareFolder::FileInfo info;
    FillFileInfo(d.m_jbnMgr.FindSWFileNext(info), info, r);
}
void InstallSoftware(CBrackwaterDoc& d, const JBN1InstallFirmwareStc& a, u_int& r)
{
    // A name that fills the whole field has no terminator: refused like any other bad name.
    const std::size_t n = ::strnlen(a.szFileName, sizeof a.szFileName);
    // strnlen stops at the end of the field, so n equals the field size only when no terminator
    // was found. The card id is not checked here; the manager's result decides the answer.
    r = n >= sizeof a.szFileName
            ? kBad
            : Status(d.m_jbnMgr.InstallSoftware(a.usJBNID, std::string(a.szFileName, n)));
}

// Procedures 3 and 4 use the same handlers as 7 and 30 of the configuration program, so both
// programs report the same revisions. The client flag is a separate one.
constexpr SimProcedure kService[] = {
    SimProc<u_short, u_int, CardConnect<&CJbn::m_bServiceClient>>(1),
    SimProc<u_short, u_int, CardDisconnect<&CJbn::m_bServiceClient>>(2),
    SimProc<u_short, JBN1RetString10Stc, CardText<&CJbn::m_szFirmwareRev>>(3),
    SimProc<u_short, JBN1RetString10Stc, CardText<&CJbn::m_szBootFirmwareRev>>(4),
    SimProc<u_short, JBN1RetFirmwareFileInfoStc, FindSWFileFirst>(5),
    SimProc<u_short, JBN1RetFirmwareFileInfoStc, FindSWFileNext>(6),
    SimProc<JBN1InstallFirmwareStc, u_int, InstallSoftware>(7),
};

// Each row gives a program's name, version name, program number and procedure table. A new
// procedure only needs an entry in its table, but a new program needs a row here to be served.
const SimProgram kPrograms[] = {
    {"JBN1CFGSVR", "JBN1CFGSVRVERS", JBN1CFGSVR, kCfg},
    {"JBN1EVTSVR", "JBN1EVTSVRVERS", JBN1EVTSVR, kEvt},
    {"JBN1MONPLANSVR", "JBN1MONPLANSVRVERS", JBN1MONPLANSVR, kPlan},
    {"JBN1SERVICESVR", "JBN1SERVICESVRVERS", JBN1SERVICESVR, kService},
};
} // namespace

std::span<const SimProgram> JbnCfgPrograms()
{
    // The span only refers to the array. It stays valid after the return because the array has
    // static storage.
    return kPrograms;
}
