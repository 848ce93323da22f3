// JBN1Lib, data side: the interfaces and records of JBN1MonDat (live traces of up to eight ports of one
// unit), JBN1SA (the spectrum analyzer of one port), JBN3Demod (the QAM demodulator of one port of a
// third-generation card) and JBN1ArchDat (the archive of one port).
//
// The interface ids were drawn once as fresh random GUIDs for this library; they are part of its contract
// and never change:
//   IJBN1MonDat   {39403B4B-75AA-44B5-9BC3-93F78FCC098D}
//   IJBN1SA       {3F5295DC-A4D3-45B4-941E-9B4E77E2D393}
//   IJBN3Demod    {413ECD5B-E9E7-49CB-9AFC-9B2AFE104A73}
//   IJBN1ArchDat  {50AA6322-C4F4-448F-909B-40B4787E9886}
#pragma once

#include "Com/Bstr.h"
#include "Com/Interfaces.h"

#include "Interfaces/Drivers/JBN1ConfigLib.h" // JBN1MonPlanRevStc

inline constexpr USHORT kJBN1MaxMonPorts = 8;   // ports of one live-data connection
inline constexpr USHORT kJBN1MaxMonTraces = 9;  // the frequency trace and one per port
inline constexpr USHORT kJBN1PackedWords = 250; // packed words of one trace (500 points)
inline constexpr USHORT kJBN1MaxTracePoints = 500;
inline constexpr USHORT kJBN1MaxArchPoints = 500;
inline constexpr UINT kJBN3MaxConstellation = 512;
inline constexpr UINT kJBN3MaxFft = 512;
inline constexpr UINT kJBN3MaxEq = 64;

// ---- live monitoring data ----

// The (card, port) pairs of a live-data connection: entry i is element i of both arrays.
struct JBN1MonPortStc
{
    USHORT usNumPorts; // 1 to 8
    USHORT usJBNID[8];
    USHORT usPortID[8];
};

// One trace of a data set as ReadTrace gives it; card and port are 0 for the frequency trace.
struct JBN1MonDataInfoStc
{
    USHORT nNumDataPnts;
    USHORT usJBNID;
    USHORT usPortID;
    double dwTestPntComp;
    JBN1MonPlanRevStc MonPlanRev;
};

// Packed values (live traces and analyzer sweeps): two 16-bit codes per word, the earlier point in the
// low half; value = base + code x step; the code 65535 means no value at that point.
struct IJBN1MonDat : IUnknown
{
    static constexpr IID kIID = MakeGuid("{39403B4B-75AA-44B5-9BC3-93F78FCC098D}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, JBN1MonPortStc* pPort,
                            USHORT usQueueSize) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ReqSnglTrace() = 0;
    virtual HRESULT ReqMultTrace(ULONG ulIntervalTime) = 0;
    virtual HRESULT HaltMultTrace() = 0;
    // The caller gives room for 9 traces: 9 bases, 9 steps, 9 rows of 250 packed words, 9 info records.
    virtual HRESULT ReadTrace(USHORT* pusNumTrace, USHORT* pusNumPnts, double* pdwBase, double* pdwStep,
                              ULONG* ulPackedVals, JBN1MonDataInfoStc* pInfo, SHORT nReadMode,
                              USHORT* pusTracesInQue) = 0;

protected:
    ~IJBN1MonDat() = default;
};

// ---- spectrum analyzer ----

// The analyzer setting (frequencies in MHz).
struct JBN1SAConfigStc
{
    SHORT nTraceMode; // 0 frequency sweep, 1 zero span
    double dwCenterFreq;
    double dwFreqSpan;
    double dwStartFreq;
    double dwStopFreq;
    double dwRefLevel;
    SHORT nRBW;
    SHORT nVBW;
    SHORT nDetMode;
    ULONG ulDwellTime;
    SHORT nTrigMode;
    double dwTrigLevel;
    ULONG ulTrigDelay;
    ULONG ulTimeSpan;
};

// One analyzer trace as ReadTrace gives it.
struct _SAPackedTrace
{
    SHORT nDataValid; // 0 when the driver returns no trace
    SHORT nSync;      // 1 when measured with the setting now held
    SHORT bUncal;
    double dwTimeSpan;
    double dwTestPntComp;
    JBN1SAConfigStc Config;
    SHORT nNumDataPnts; // at most 500
    double dwXStart;
    double dwXStep;
    double dwXRes;
    double dwYBase;
    double dwYStep;
    ULONG ulPackedVals[250];
};

struct IJBN1SA : IUnknown
{
    static constexpr IID kIID = MakeGuid("{3F5295DC-A4D3-45B4-941E-9B4E77E2D393}");

    virtual HRESULT PutCenterFreq(double dwCenterFreq) = 0;
    virtual HRESULT GetCenterFreq(double* pdwCenterFreq) = 0;
    virtual HRESULT PutFreqSpan(double dwFreqSpan) = 0;
    virtual HRESULT GetFreqSpan(double* pdwFreqSpan) = 0;
    virtual HRESULT PutStartFreq(double dwStartFreq) = 0;
    virtual HRESULT GetStartFreq(double* pdwStartFreq) = 0;
    virtual HRESULT PutStopFreq(double dwStopFreq) = 0;
    virtual HRESULT GetStopFreq(double* pdwStopFreq) = 0;
    virtual HRESULT PutRBW(SHORT nRBW) = 0;
    virtual HRESULT GetRBW(SHORT* pnRBW) = 0;
    virtual HRESULT PutVBW(SHORT nVBW) = 0;
    virtual HRESULT GetVBW(SHORT* pnVBW) = 0;
    virtual HRESULT PutDetMode(SHORT nDetMode) = 0;
    virtual HRESULT GetDetMode(SHORT* pnDetMode) = 0;
    virtual HRESULT PutDwellTime(ULONG ulDwellTime) = 0;
    virtual HRESULT GetDwellTime(ULONG* pulDwellTime) = 0;
    virtual HRESULT ReqSnglTrace() = 0;
    virtual HRESULT ReqMultTrace(ULONG ulIntervalTime) = 0;
    virtual HRESULT HaltMultTrace() = 0;
    virtual HRESULT ReadTrace(_SAPackedTrace* pTrace, SHORT nReadMode, USHORT* pusTracesInQue) = 0;
    virtual HRESULT GetConfig(JBN1SAConfigStc* pConfig) = 0;
    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID,
                            USHORT ulQueueSize) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT SetFreqRange(double dMinFreq, double dMaxFreq) = 0;
    virtual HRESULT SetModelNumber(BSTR bstrModelNumber) = 0;
    virtual HRESULT PutTraceMode(SHORT nTraceMode) = 0;
    virtual HRESULT GetTraceMode(SHORT* pnTraceMode) = 0;
    virtual HRESULT PutTrigMode(SHORT nTrigMode) = 0;
    virtual HRESULT GetTrigMode(SHORT* pnTrigMode) = 0;
    virtual HRESULT PutTrigLevel(double dwTrigLevel) = 0;
    virtual HRESULT GetTrigLevel(double* pdwTrigLevel) = 0;
    virtual HRESULT PutTrigDelay(ULONG ulTrigDelayTime) = 0;
    virtual HRESULT GetTrigDelay(ULONG* pulTrigDelayTime) = 0;
    virtual HRESULT PutTimeSpan(ULONG ulTimeSpan) = 0;
    virtual HRESULT GetTimeSpan(ULONG* pulTimeSpan) = 0;
    virtual HRESULT AbortSnglTrace() = 0;
    virtual HRESULT GetRefLevel(double* pdwRefLevel) = 0;
    virtual HRESULT PutRefLevel(double dwRefLevel) = 0;

protected:
    ~IJBN1SA() = default;
};

// ---- demodulator ----

// The demodulator settings; card, port and socket port are not kept up to date in the driver's copy.
struct Jbn3DemodReqStc
{
    USHORT usJBNID;
    USHORT usPortID;
    USHORT usSocketPort;
    ULONG ulRequestId;
    ULONG frequency;    // carrier frequency in Hz
    SHORT carrierLevel; // -1500 to 6000
    USHORT symbolRate;
    USHORT attenuation; // 0 to 50, or 65535
    USHORT mode;
    ULONG timeout;
    ULONG interval;
};

struct ConstellationReturnDataStc
{
    SHORT numErredSymbols;
    UINT dataLength; // at most 512
    LONG constellationData[512];
};

struct FftReturnDataStc
{
    ULONG startFreq;
    ULONG stepFreq;
    UINT dataLength; // at most 512
    LONG fftData[512];
};

struct EqReturnDataStc
{
    UINT dataLength; // at most 64
    LONG eqData[64];
};

// One demodulation result; array places beyond each dataLength are 0.
struct Jbn3DemodReturnStc
{
    ULONG ulMsgSeqNum;
    ULONG timeStamp;
    Jbn3DemodReqStc Config;
    SHORT status;
    SHORT carrierLevel;
    SHORT carrierOffset;
    SHORT symbolOffset;
    SHORT mer;
    SHORT mode;
    ULONG macAddressLow;
    ULONG macAddressHigh;
    ConstellationReturnDataStc constellationData;
    FftReturnDataStc fftData;
    EqReturnDataStc eqData;
};

struct IJBN3Demod : IUnknown
{
    static constexpr IID kIID = MakeGuid("{413ECD5B-E9E7-49CB-9AFC-9B2AFE104A73}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID,
                            USHORT ulQueueSize) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT GetFrequency(ULONG* pFrequency) = 0;
    virtual HRESULT PutFrequency(ULONG frequency) = 0;
    virtual HRESULT GetCarrierLevel(SHORT* pCarrierLevel) = 0;
    virtual HRESULT PutCarrierLevel(SHORT carrierLevel) = 0;
    virtual HRESULT GetSymbolRate(USHORT* pSymbolRate) = 0;
    virtual HRESULT PutSymbolRate(USHORT symbolRate) = 0;
    virtual HRESULT GetAttenuation(USHORT* pAttenuation) = 0;
    virtual HRESULT PutAttenuation(USHORT attenuation) = 0;
    virtual HRESULT ReqSnglTrace() = 0;
    virtual HRESULT GetMode(USHORT* pMode) = 0;
    virtual HRESULT PutMode(USHORT mode) = 0;
    virtual HRESULT ReadTrace(Jbn3DemodReturnStc* pTrace, SHORT readMode, USHORT* pTracesInQueue) = 0;
    virtual HRESULT ReqMultTrace(ULONG ulIntervalTime) = 0;
    virtual HRESULT HaltMultiTrace() = 0;
    virtual HRESULT AbortSnglTrace() = 0;
    virtual HRESULT GetConfig(Jbn3DemodReqStc* pConfig) = 0;

protected:
    ~IJBN3Demod() = default;
};

// ---- archive ----
// Times are 32-bit seconds as the card counts them, frequencies in MHz, statistic ids 0 to 7.

struct JBN1ArchDirInfoStc
{
    LONG Reserved; // the card's position of the entry, handed back by FindDirInfoNext
    SHORT nDataValid;
    LONG BeginTime;
    LONG EndTime;
    USHORT uBeginMonPlanMajRev;
    USHORT uEndMonPlanMajRev;
    ULONG ulIntervalTime;
    USHORT uNumDataPnts;
};

struct JBN1ArchSumTraceStc
{
    SHORT nDataValid;
    LONG StartTime;
    LONG StopTime;
    ULONG ulNumJBNScans;
    USHORT uStartMonPlanMajRev;
    USHORT uStopMonPlanMajRev;
    SHORT nStatID;
    USHORT uNumDataPnts;
    double dwStat[500];
    double dwFreq[500];
};

struct JBN1ArchTimeTraceStc
{
    SHORT nDataValid;
    LONG StartTime;
    LONG StopTime;
    ULONG ulNumJBNScans;
    ULONG ulIntervalTime;
    USHORT uStartMonPlanMajRev;
    USHORT uStopMonPlanMajRev;
    SHORT nStatID;
    double dwFreq;
    USHORT uNumDataPnts;
    double dwStat[500];
    LONG dwTime[500];
};

struct JBN1ArchMultTraceStc
{
    SHORT nDataValid;
    USHORT uTraceNo;
    USHORT uNumTraces;
    LONG StartTime;
    LONG StopTime;
    ULONG ulNumJBNScans;
    ULONG ulIntervalTime;
    USHORT uStartMonPlanMajRev;
    USHORT uStopMonPlanMajRev;
    SHORT nStatID;
    USHORT uNumDataPnts;
    double dwStat[500];
    double dwFreq[500];
};

struct JBN1ArchMultDTWTraceStc
{
    SHORT nDataValid;
    USHORT uTraceNo;
    USHORT uNumTraces;
    LONG StartTime;
    LONG StopTime;
    ULONG ulWindowOpen;
    ULONG ulWindowClose;
    ULONG ulNumJBNScans;
    USHORT uStartMonPlanMajRev;
    USHORT uStopMonPlanMajRev;
    SHORT nStatID;
    USHORT uNumDataPnts;
    double dwStat[500];
    double dwFreq[500];
};

struct JBN1ArchMultFreqTimeTraceStc
{
    SHORT nDataValid;
    USHORT uTraceNo;
    USHORT uNumTraces;
    LONG StartTime;
    LONG StopTime;
    ULONG ulNumJBNScans;
    USHORT uStartMonPlanMajRev;
    USHORT uStopMonPlanMajRev;
    SHORT nStatID;
    double dStartFreq;
    double dStopFreq;
    ULONG ulIntervalTime;
    USHORT uNumDataPnts;
    double dwStat[500];
    LONG dwTime[500];
};

// A request returns a handle at once; the card pushes the trace later and the read with that handle
// takes it. Summary, time and the three multiple kinds each have one slot (the multiple kinds share one).
struct IJBN1ArchDat : IUnknown
{
    static constexpr IID kIID = MakeGuid("{50AA6322-C4F4-448F-909B-40B4787E9886}");

    virtual HRESULT Connect(BSTR bstrSCIPAddr, BSTR bstrQNBIPAddr, USHORT uJBNID, USHORT uPortID) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT SetFreqRange(double dMinFreq, double dMaxFreq) = 0;
    virtual HRESULT FindDirInfoFirst(LONG Time, JBN1ArchDirInfoStc* pDirInfo) = 0;
    virtual HRESULT FindDirInfoNext(JBN1ArchDirInfoStc* pDirInfo) = 0;
    virtual HRESULT ReqSumTrace(LONG StartTime, LONG StopTime, SHORT nStatID, SHORT* pnHandle) = 0;
    virtual HRESULT ReadSumTrace(SHORT nHandle, JBN1ArchSumTraceStc* pTrace) = 0;
    virtual HRESULT ReqTimeTrace(LONG StartTime, LONG StopTime, ULONG ulIntervalTime, SHORT nStatID,
                                 double dwFreq, SHORT* pnHandle) = 0;
    virtual HRESULT ReadTimeTrace(SHORT nHandle, JBN1ArchTimeTraceStc* pTrace) = 0;
    virtual HRESULT ReqMultTrace(LONG StartTime, LONG StopTime, ULONG ulIntervalTime, SHORT nStatID,
                                 SHORT* pnHandle) = 0;
    virtual HRESULT ReqMultTraceNext(SHORT* pnHandle) = 0;
    virtual HRESULT ReadMultTrace(SHORT nHandle, JBN1ArchMultTraceStc* pTrace) = 0;
    virtual HRESULT Purge() = 0;
    virtual HRESULT AbortMultTrace() = 0;
    virtual HRESULT ReqMultDayTimeWindowTrace(LONG StartTime, LONG StopTime, ULONG ulWindowOpen,
                                              ULONG ulWindowClose, SHORT nStatID, SHORT* pnHandle) = 0;
    virtual HRESULT ReqMultFreqTimeTrace(LONG StartTime, LONG StopTime, ULONG ulInterval, SHORT nStatID,
                                         double dStartFreq, double dStopFreq, SHORT* pnHandle) = 0;
    virtual HRESULT ReadMultDayTimeWindow(SHORT nHandle, JBN1ArchMultDTWTraceStc* pTrace) = 0;
    virtual HRESULT ReadMultFreqTimeTrace(SHORT nHandle, JBN1ArchMultFreqTimeTraceStc* pTrace) = 0;

protected:
    ~IJBN1ArchDat() = default;
};

inline constexpr IID IID_IJBN1MonDat = IJBN1MonDat::kIID;
inline constexpr IID IID_IJBN1SA = IJBN1SA::kIID;
inline constexpr IID IID_IJBN3Demod = IJBN3Demod::kIID;
inline constexpr IID IID_IJBN1ArchDat = IJBN1ArchDat::kIID;
