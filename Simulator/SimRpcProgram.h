// A device program as the simulator serves it: one small function per procedure and a table that maps the
// procedure number to it. The argument and result records and their XDR routines come from the device
// protocol's procedure table, so a handler only reads its decoded argument and fills its zeroed result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

class CBrackwaterDoc;

struct SimProcedure
{
    std::uint32_t ulProc;
    // Fills *pResult from *pArgument. Runs with the model lock held unless bOwnLock is set (procedures
    // that send events take the lock themselves, only around their model work).
    void (*pfnHandler)(CBrackwaterDoc& doc, const void* pArgument, void* pResult);
    std::size_t cbArgument; // sizeof the argument record (0: none); checked against the protocol's table
    std::size_t cbResult;
    bool bOwnLock;
};

struct SimProgram
{
    const char* szName;        // "QNBCFGSVR"
    const char* szVersionName; // "QNBCFGSVRVERS", for the registration failure message
    std::uint32_t ulProgram;
    std::span<const SimProcedure> procedures;
};

// The control unit's five programs and the modem's three, in registration order; the card configuration
// group (JBN1CFGSVR, JBN1EVTSVR, JBN1MONPLANSVR, JBN1SERVICESVR); the monitoring data, the analyzer and
// demodulator, and the archive programs (one each, on threads of their own).
std::span<const SimProgram> QnbPrograms();
std::span<const SimProgram> ZdaPrograms();
std::span<const SimProgram> JbnCfgPrograms();
std::span<const SimProgram> JbnMonDataPrograms();
std::span<const SimProgram> JbnSaPrograms();
std::span<const SimProgram> JbnArchivePrograms();

// A typed handler turned into a table entry: Handler(doc, const Arg&, Res&). NoArg stands for a void
// argument.
struct NoArg
{
};

template <typename Arg, typename Res, void (*Fn)(CBrackwaterDoc&, const Arg&, Res&)>
void SimThunk(CBrackwaterDoc& doc, const void* pArgument, void* pResult)
{
    static const Arg none{};
    Fn(doc, pArgument ? *static_cast<const Arg*>(pArgument) : none, *static_cast<Res*>(pResult));
}

template <typename Arg, typename Res, void (*Fn)(CBrackwaterDoc&, const Arg&, Res&)>
constexpr SimProcedure SimProc(std::uint32_t ulProc, bool bOwnLock = false)
{
    return {ulProc, &SimThunk<Arg, Res, Fn>, std::is_same_v<Arg, NoArg> ? 0 : sizeof(Arg), sizeof(Res),
            bOwnLock};
}
