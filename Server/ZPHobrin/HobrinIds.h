// The snapshot catalogue's identities: type library, AppID, the six classes and their ProgIDs, the database
// path value and the time-conversion log.
#pragma once

#include "Com/Guid.h"

namespace zp::hobrin
{
inline constexpr const char* kLibId = "{BA4B92A0-6665-11D1-8158-00E0290590D1}";
inline constexpr const char* kAppId = "{BA4B92A1-6665-11D1-8158-00E0290590D1}";

inline constexpr CLSID CLSID_WendleSnapshotLog = MakeGuid("{BA4B92AE-6665-11D1-8158-00E0290590D1}");
inline constexpr CLSID CLSID_ThreeDWendleFATSnapshotLog = MakeGuid("{BA4B92B0-6665-11D1-8158-00E0290590D1}");
inline constexpr CLSID CLSID_ThreeDWendleFAPSnapshotLog = MakeGuid("{8ECEE141-A6B1-11D1-AE1B-00A0C905D11B}");
inline constexpr CLSID CLSID_SpectrumAnalyzerSnapshotLog = MakeGuid("{BA4B92B2-6665-11D1-8158-00E0290590D1}");
inline constexpr CLSID CLSID_DemodAnalyzerSnapshotLog = MakeGuid("{0210A375-4718-4213-90FB-2E289EA9486F}");
inline constexpr CLSID CLSID_SnapshotHeaders = MakeGuid("{DBC08FC1-664D-11D1-8158-00E0290590D1}");

inline constexpr const char* kDatabaseValue = "ZPHobrinDatabase";
inline constexpr const char* kTimeConvertLog = "ZPHobrinTimeConvert.csv";
inline constexpr int kSchemaVersion = 1;

// The privileges of the snapshot logs.
inline constexpr int kBitMonitoring = 16; // live view and 3D views
inline constexpr int kBitSpectrum = 32;   // spectrum analyzer and demodulation analyzer
} // namespace zp::hobrin
