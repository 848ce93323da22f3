/*
 * Looks up device procedures and programs by scanning one constant table from the front. Where
 * several entries match, the first listed wins, so table order matters.
 */
#include "Interfaces/Device/DevicePrograms.h"

#include <string>

namespace zp::device
{
// Without extern, a const at namespace scope would be private to this source file and could not
// refer to the shared table.
extern const DeviceProcedure kDeviceProcedures[];
extern const std::size_t kDeviceProcedureCount;

std::span<const DeviceProcedure> DeviceProcedures()
{
    return {kDeviceProcedures, kDeviceProcedureCount};
}

const DeviceProcedure* FindDeviceProcedure(std::string_view program, std::uint32_t proc)
{
    for (const auto& entry : DeviceProcedures())
        if (entry.ulProc == proc && program == entry.szProgram)
            return &entry;
    // A pointer that was found refers into the table itself, so callers must not free it.
    return nullptr;
}

std::uint32_t DeviceProgramNumber(std::string_view program)
{
    for (const auto& entry : DeviceProcedures())
        if (program == entry.szProgram)
            return entry.ulProgram;
    return 0;
}

const char* DeviceProgramName(std::uint32_t ulProgram)
{
    for (const auto& entry : DeviceProcedures())
        if (entry.ulProgram == ulProgram)
            return entry.szProgram;
    return "unknown program";
}
} // namespace zp::device
