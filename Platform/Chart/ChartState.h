// The charts' state as bytes: magic "ZPCH", a version, the kind (2D chart, 3D chart or one 2D group's data)
// and the compressed payload of counts, doubles and texts. Reading checks every count against the bytes that
// are left before it allocates, so bytes from outside (snapshots) either give a whole model or an error.
#pragma once

#include "Chart/Chart2DModel.h"
#include "Chart/Chart3DModel.h"

#include <QByteArray>

#include <string>

namespace zp::chart
{
// 2: the 2D legend's top and the chart area given by its size only; states of version 1 still read.
inline constexpr quint16 kStateVersion = 2;
// Largest uncompressed payload read back (a 15-series chart of 65,536 points is far below).
inline constexpr quint32 kMaxStatePayload = 64u << 20;

QByteArray SaveState(const Chart2DModel& model);
QByteArray SaveState(const Chart3DModel& model);
QByteArray SaveGroupData(const Group2D& group);

// Each fills `out` only when the bytes are a whole state of that kind; otherwise returns false with a reason.
bool LoadState(const QByteArray& bytes, Chart2DModel& out, std::string* error = nullptr);
bool LoadState(const QByteArray& bytes, Chart3DModel& out, std::string* error = nullptr);
bool LoadGroupData(const QByteArray& bytes, Group2D& out, std::string* error = nullptr);

// Whole files; false when the file cannot be read or written (or, loading, is not a state).
bool WriteFileBytes(const std::string& path, const QByteArray& bytes);
bool ReadFileBytes(const std::string& path, QByteArray& bytes);
} // namespace zp::chart
