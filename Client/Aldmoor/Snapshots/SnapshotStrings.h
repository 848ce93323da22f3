// The string ids of the Snapshots dialog and its filter dialog, and the texts the client's table holds for
// them (added once by either dialog).
#pragma once

#include "Com/Types.h"

inline constexpr UINT IDS_SNAPSHOT_NO_CONNECT = 46001;
inline constexpr UINT IDS_SNAPSHOT_COL_LABEL = 42762;
inline constexpr UINT IDS_SNAPSHOT_COL_TYPE = 42763;
inline constexpr UINT IDS_SNAPSHOT_COL_SOURCE = 42764;
inline constexpr UINT IDS_SNAPSHOT_COL_TIME = 42765;
inline constexpr UINT IDS_SNAPSHOT_COL_USER = 42766;
inline constexpr UINT IDS_SNAPSHOT_QUERY_FAILED = 42855;
inline constexpr UINT IDS_FILTER_LINE_END = 46206;
inline constexpr UINT IDS_KIND_MONITORING_VIEW = 46208;
inline constexpr UINT IDS_KIND_SPECTRUM_ANALYZER = 46209;
inline constexpr UINT IDS_KIND_3D_VIEW = 46210;
inline constexpr UINT IDS_FILTER_AFTER_NOT_BEFORE = 46214;
inline constexpr UINT IDS_WENDLE3D_DOCUMENT = 46216;
inline constexpr UINT IDS_SPECTRUM_ANALYZER_DOCUMENT = 46217;
inline constexpr UINT IDS_WENDLE_DOCUMENT = 46218;
inline constexpr UINT IDS_DEMOD_SNAPSHOT_DOCUMENT = 61461;
inline constexpr UINT IDS_KIND_DEMOD_ANALYZER = 61462;

void AddSnapshotStrings();
