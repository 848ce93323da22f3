// The text field sizes of the device records (QNBRecords.x, JBN1Records.x, ZDARecords.x): what a unit, a
// card or a modem keeps of a label, a location or notes. One home for the sizes that drivers check and the
// simulator cuts to; the asserts hold them to the generated records.
#pragma once

// Before any RPC header: those define TRUE and FALSE as macros, which the platform types declare as
// constants.
#include "Com/Types.h"

#include "Interfaces/Device/JBN1Records.h"
#include "Interfaces/Device/QNBRecords.h"
#include "Interfaces/Device/ZDARecords.h"

#include <cstddef>

namespace zp::device
{
inline constexpr std::size_t kLabelField = 40;     // labels (the ...String40 records)
inline constexpr std::size_t kLocationField = 255; // locations (the ...String255 records)
inline constexpr std::size_t kNotesField = 1024;   // notes (the ...String1024 records)

static_assert(sizeof QNBRetString40Stc{}.szValue == kLabelField &&
              sizeof JBN1LabelStc{}.szLabel == kLabelField &&
              sizeof JBN1PortLabelStc{}.szLabel == kLabelField &&
              sizeof ZDARetString40Stc{}.szValue == kLabelField);
static_assert(sizeof QNBRetString255Stc{}.szValue == kLocationField &&
              sizeof JBN1PortLocationStc{}.szLocation == kLocationField);
static_assert(sizeof QNBRetString1024Stc{}.szValue == kNotesField &&
              sizeof JBN1NotesStc{}.szNotes == kNotesField &&
              sizeof JBN1PortNotesStc{}.szNotes == kNotesField);
} // namespace zp::device
