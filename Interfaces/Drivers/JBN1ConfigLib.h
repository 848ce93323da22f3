// JBN1Lib, configuration side: the interfaces and records of JBN1Cfg (one card and its ports), JBN1MonCfg
// (one port's monitoring plan and limit switches), JBN1MonEvnt (limit events and threshold statistics of
// the cards of one unit; the alarm server loads it in process too) and JBN1Service (card firmware).
//
// The interface ids are part of the library's contract and never change. IJBN1MonEvnt keeps the id the
// alarm server has always asked for; the others were drawn once as fresh random GUIDs:
//   IJBN1Cfg     {F79CCAAE-3CA8-4D4C-9304-5E4E64794EE6}
//   IJBN1MonCfg  {D7CE7E07-EA22-4174-80A5-8A30C8F9895B}
//   IJBN1MonEvnt {9CA302C3-5470-11D1-A51C-00C0F0031CAA}
//   IJBN1Service {3995A2FD-D5AE-48D5-86D9-51EC090F74DF}
#pragma once

#include "Com/Bstr.h"
#include "Com/Interfaces.h"

inline constexpr USHORT kJBN1MaxMeasurements = 250; // measurements of one plan, points of one threshold
inline constexpr USHORT kJBN1NumThresholds = 4;     // thresholds whose statistics a port keeps

// The revision of a port's monitoring plan.
struct JBN1MonPlanRevStc
{
    USHORT uMajorRevNo;
    USHORT uMinorRevNo;
};

// One of the four level limits of a measurement; the card and the plan editor give the codes their meaning.
struct JBN1MonMeasLimitStc
{
    SHORT nState;
    SHORT nRelationalOp;
    double dwLevel;
    ULONG ulTime;
    USHORT uNumViolations;
    ULONG ulResetTime;
};

// The limit on an archived statistic of a measurement (on the wire the level comes before the operator).
struct JBN1MonArchLimitStc
{
    SHORT nState;
    USHORT uStatID;
    SHORT nRelationalOp;
    double dwLevel;
};

// One measurement point of a plan. nPercentile is the plan editor's own: it never travels to the card,
// and a plan read back keeps the caller's value.
struct JBN1MonMeasStc
{
    USHORT uMeasID;
    SHORT nEnabled;
    SHORT nPercentile;
    double dwFreq;
    ULONG ulDwellTime;
    SHORT nRBW;
    SHORT nVBW;
    SHORT nDetMode;
    JBN1MonMeasLimitStc MeasLimit[4];
    JBN1MonArchLimitStc ArchLimit[1];
};

// The statistics window of one threshold (12 bytes).
struct JBN1TSStc
{
    ULONG ulStartTime; // seconds since 1 January 1970
    ULONG ulStopTime;
    USHORT usIndex;
    USHORT usNumScans;
};
static_assert(sizeof(JBN1TSStc) == 12, "JBN1TSStc is 12 bytes");

// The violation figures of one threshold at one measurement point (28 bytes); the card gives them their
// meaning, the driver copies them in order. ulValue6 and ulValue7 each hold a 16-bit value of the card.
struct JBN1TSPointStc
{
    USHORT usValue1;
    SHORT nValue2;
    USHORT usValue3;
    USHORT usValue4;
    USHORT usValue5;
    ULONG ulValue6;
    ULONG ulValue7;
    SHORT nValue8;
    SHORT nValue9;
    SHORT nValue10;
    USHORT usValue11;
};
static_assert(sizeof(JBN1TSPointStc) == 28, "JBN1TSPointStc is 28 bytes");

// One firmware file the unit holds for a card. bstrFileName belongs to whoever holds the record
// (SysFreeString).
struct JBN1FirmwareFileInfoStc
{
    BSTR bstrFileName;
    USHORT usMajorRev;
    USHORT usMinorRev;
    LONG DateTime; // seconds since 1 January 1970
    ULONG ulSize;  // bytes
};

struct IJBN1Cfg : IUnknown
{
    static constexpr IID kIID = MakeGuid("{F79CCAAE-3CA8-4D4C-9304-5E4E64794EE6}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT PutUID(ULONG ulUID) = 0;
    virtual HRESULT GetUID(ULONG* pulUID) = 0;
    virtual HRESULT GetModelNo(BSTR* pbstrModelNo) = 0;
    virtual HRESULT GetFreqRange(double* pdwMinFreq, double* pdwMaxFreq) = 0;
    virtual HRESULT GetSerialNo(BSTR* pbstrSerialNo) = 0;
    virtual HRESULT GetFirmwareRev(BSTR* pbstrFirmwareRev) = 0;
    virtual HRESULT GetFirmware3000Rev(SHORT sFwType, BSTR* pbstrFirmwareRev) = 0;
    virtual HRESULT PutPortState(USHORT uPortID, SHORT nState) = 0;
    virtual HRESULT GetPortState(USHORT uPortID, SHORT* pnState) = 0;
    virtual HRESULT PutPortLabel(USHORT uPortID, BSTR bstrPortLabel) = 0;
    virtual HRESULT GetPortLabel(USHORT uPortID, BSTR* pbstrPortLabel) = 0;
    virtual HRESULT PutPortNotes(USHORT uPortID, BSTR bstrPortNotes) = 0;
    virtual HRESULT GetPortNotes(USHORT uPortID, BSTR* pbstrPortNotes) = 0;
    virtual HRESULT PutPortTestPntComp(USHORT uPortID, double dwTestPntComp) = 0;
    virtual HRESULT GetPortTestPntComp(USHORT uPortID, double* dwTestPntComp) = 0;
    virtual HRESULT PutPortUID(USHORT unPortID, ULONG ulUID) = 0;
    virtual HRESULT GetPortUID(USHORT unPortID, ULONG* pulUID) = 0;
    virtual HRESULT PutState(SHORT nState) = 0;
    virtual HRESULT GetState(SHORT* pnState) = 0;
    virtual HRESULT GetCalibTime(LONG* pCalibTime) = 0;
    virtual HRESULT GetCalibDueTime(LONG* pCalibDueTime) = 0;
    virtual HRESULT PutLabel(BSTR bstrLabel) = 0;
    virtual HRESULT GetLabel(BSTR* pbstrLabel) = 0;
    virtual HRESULT PutNotes(BSTR bstrNotes) = 0;
    virtual HRESULT GetNotes(BSTR* pbstrNotes) = 0;
    virtual HRESULT GetNumPorts(USHORT* pusPorts) = 0;
    virtual HRESULT PutPortLocation(USHORT uPortID, BSTR bstrPortLocation) = 0;
    virtual HRESULT GetPortLocation(USHORT uPortID, BSTR* pbstrPortLocation) = 0;
    virtual HRESULT GetBootFirmwareRev(BSTR* pbstrBootFirmwareRev) = 0;
    virtual HRESULT PutPortMaxInputPower(USHORT uPortID, double dwMaxInputPower) = 0;
    virtual HRESULT GetPortMaxInputPower(USHORT uPortID, double* pdwMaxInputPower) = 0;
    virtual HRESULT SyncConfig() = 0;
    virtual HRESULT SyncPortConfig(USHORT uPortID) = 0;

protected:
    ~IJBN1Cfg() = default;
};

struct IJBN1MonCfg : IUnknown
{
    static constexpr IID kIID = MakeGuid("{D7CE7E07-EA22-4174-80A5-8A30C8F9895B}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT PutMonState(SHORT nState) = 0;
    virtual HRESULT GetMonState(SHORT* pnState) = 0;
    virtual HRESULT PutLimitState(SHORT nState) = 0;
    virtual HRESULT GetLimitState(SHORT* pnState) = 0;
    virtual HRESULT PutLimitType(USHORT uLimitID, SHORT nType) = 0;
    virtual HRESULT GetLimitType(USHORT uLimitID, SHORT* pnType) = 0;
    virtual HRESULT InitMeasConfig() = 0;
    // pMeas holds uNumMeas records (at most 250).
    virtual HRESULT PutMeasConfig(JBN1MonPlanRevStc MonPlanRev, USHORT uNumMeas, JBN1MonMeasStc* pMeas) = 0;
    // pMeas has room for every measurement the card returns: 250 records.
    virtual HRESULT GetMeasConfig(JBN1MonPlanRevStc* pMonPlanRev, USHORT* puNumMeas,
                                  JBN1MonMeasStc* pMeas) = 0;

protected:
    ~IJBN1MonCfg() = default;
};

struct IJBN1MonEvnt : IUnknown
{
    static constexpr IID kIID = MakeGuid("{9CA302C3-5470-11D1-A51C-00C0F0031CAA}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ReqLimitStatus() = 0;
    virtual HRESULT EnableLimitEvents() = 0;
    virtual HRESULT DisableLimitEvents() = 0;
    virtual HRESULT AckLimit(USHORT uJBNID, USHORT uPortID, USHORT uAlarmAck) = 0;
    virtual HRESULT AckAllLimits() = 0;
    // bReqThresh[4]: non-zero asks for that threshold. ThreshData[4] and PointData[4][250] receive the
    // thresholds in reply order; *pNumPoints holds for every threshold returned.
    virtual HRESULT ReqThresholdStats(USHORT usJBNID, USHORT usPortID, LONG* bReqThresh,
                                      JBN1MonPlanRevStc* pMonPlanRev, USHORT* pNumThresh, USHORT* pNumPoints,
                                      JBN1TSStc* ThreshData,
                                      JBN1TSPointStc (*PointData)[kJBN1MaxMeasurements]) = 0;

protected:
    ~IJBN1MonEvnt() = default;
};

struct IJBN1Service : IUnknown
{
    static constexpr IID kIID = MakeGuid("{3995A2FD-D5AE-48D5-86D9-51EC090F74DF}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT GetFirmwareRev(BSTR* pbstrFirmwareRev) = 0;
    virtual HRESULT GetBootFirmwareRev(BSTR* pbstrBootFirmwareRev) = 0;
    virtual HRESULT TransferFirmwareFile(BSTR bstrFileName) = 0;
    virtual HRESULT FindFirmwareFileFirst(JBN1FirmwareFileInfoStc* pFileInfo) = 0;
    virtual HRESULT FindFirmwareFileNext(JBN1FirmwareFileInfoStc* pFileInfo) = 0;
    virtual HRESULT InstallFirmware(JBN1FirmwareFileInfoStc FileInfo) = 0;
    virtual HRESULT TransferStatus(USHORT* pusStatus, USHORT* pusProgress) = 0;

protected:
    ~IJBN1Service() = default;
};

inline constexpr IID IID_IJBN1Cfg = IJBN1Cfg::kIID;
inline constexpr IID IID_IJBN1MonCfg = IJBN1MonCfg::kIID;
inline constexpr IID IID_IJBN1MonEvnt = IJBN1MonEvnt::kIID;
inline constexpr IID IID_IJBN1Service = IJBN1Service::kIID;
