// The steps the port's data families (live, analyzer, demodulator, archive) share, so that no update
// transaction is open while the unit is called: the connect of a readied connect step, and a call on a
// connection's driver object (found in a committed transaction, a retired object made anew first, the call
// outside any transaction, its answer mapped after). Each family hands in its own port functions; the
// frame that runs a step in a transaction is the caller's (a manager's method frame, or the caller's own
// transaction for element code that runs inside one).
#pragma once

#include "Server/ZPServer/ElementServer/JBNServer/JBNPort.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"

#include <functional>

namespace zp::server::data_steps
{
// One step on the port inside a transaction.
using PortStep = std::function<HRESULT(Transaction&, CJBNPort&)>;
// Runs a step in a transaction: whether a failure aborts it, and its kind.
using PortFrame = std::function<HRESULT(const PortStep& step, bool abortOnFailure, TransactionKind kind)>;

// The unit's part of each family's connect step and the undo after its end.
template <class Step> struct ConnectHooks;
template <> struct ConnectHooks<CJBNPort::LiveConnect>
{
    static void unit(CJBNPort::LiveConnect& s) { CJBNPort::live_connect_unit(s); }
    static void undo(CJBNPort::LiveConnect& s, HRESULT ended) { CJBNPort::live_connect_undo(s, ended); }
};
template <> struct ConnectHooks<CJBNPort::SaConnect>
{
    static void unit(CJBNPort::SaConnect& s) { CJBNPort::sa_connect_unit(s); }
    static void undo(CJBNPort::SaConnect& s, HRESULT ended) { CJBNPort::sa_connect_undo(s, ended); }
};
template <> struct ConnectHooks<CJBNPort::DemodConnect>
{
    static void unit(CJBNPort::DemodConnect& s) { CJBNPort::demod_connect_unit(s); }
    static void undo(CJBNPort::DemodConnect& s, HRESULT ended) { CJBNPort::demod_connect_undo(s, ended); }
};
template <> struct ConnectHooks<CJBNPort::ArchConnect>
{
    static void unit(CJBNPort::ArchConnect& s) { CJBNPort::archive_connect_unit(s); }
    static void undo(CJBNPort::ArchConnect& s, HRESULT ended) { CJBNPort::archive_connect_undo(s, ended); }
};

// A readied connect step (S_OK at once without its object): the unit's connect, then `end` (the family's
// end step, in a transaction of its own or the caller's), then the undo of what the end did not keep. The
// end's result.
template <class Step, class End> HRESULT connect(Step& step, End&& end)
{
    if (!step.object)
        return S_OK;
    ConnectHooks<Step>::unit(step);
    const HRESULT hr = end();
    ConnectHooks<Step>::undo(step, hr);
    return hr;
}

// A connect inside the caller's transaction: `ready` readies a new step (the slot reserved), then the unit's
// connect and `end` on the step as above. The readying's failure, or its result when there is nothing to
// connect (the step without its object), else the end's result.
template <class Step, class Ready, class End> HRESULT connect_inside(Ready&& ready, End&& end)
{
    Step step;
    const HRESULT hr = ready(step);
    if (FAILED(hr) || !step.object)
        return hr;
    return connect(step, [&] { return end(step); });
}

// The same with the end step in a transaction of the frame's own, committed also when the end answers a
// failure (a failed connect leaves its slot free for good).
template <class Step> HRESULT connect(const PortFrame& frame, Step& step, const PortStep& end)
{
    return connect(step, [&] { return frame(end, false, TransactionKind::Update); });
}

// A renewal's end once the end of its connect answered `ended`: on success the connection's driver object
// (`open()`, asked after that end) handed out, 0x80044311 when it has none; else `ended`.
template <class I, class Open>
HRESULT hand_out_renewed(HRESULT ended, zp::com::ComPtr<I>& driver, Open&& open)
{
    driver = nullptr;
    if (FAILED(ended))
        return ended;
    driver = zp::com::ComPtr<I>(open());
    return driver ? S_OK : kLiveNoConnection;
}

// A retired object's renewal: its connect step, and the settings put back on the new object.
inline CJBNPort::LiveConnect& connect_of(CJBNPort::LiveConnect& r)
{
    return r;
}
inline CJBNPort::ArchConnect& connect_of(CJBNPort::ArchConnect& r)
{
    return r;
}
inline CJBNPort::SaConnect& connect_of(CJBNPort::SaRenewStep& r)
{
    return r.connect;
}
inline CJBNPort::DemodConnect& connect_of(CJBNPort::DemodRenewStep& r)
{
    return r.connect;
}
inline void put_back(IJBN1MonDat&, const CJBNPort::LiveConnect&) {}
inline void put_back(IJBN1ArchDat&, const CJBNPort::ArchConnect&) {}
inline void put_back(IJBN1SA& driver, const CJBNPort::SaRenewStep& r)
{
    CJBNPort::sa_put_settings(driver, r.settings);
}
inline void put_back(IJBN3Demod& driver, const CJBNPort::DemodRenewStep& r)
{
    CJBNPort::demod_put_settings(driver, r.settings);
}

// A family's steps of a call on one connection.
template <class Driver, class Renewal> struct CallSteps
{
    // The first transaction: the connection's driver object, or a retired one's renewal readied.
    std::function<HRESULT(Transaction&, CJBNPort&, zp::com::ComPtr<Driver>&, Renewal&)> begin;
    // The renewal's own transaction: the new object entered and handed out.
    std::function<HRESULT(Transaction&, CJBNPort&, Renewal&, zp::com::ComPtr<Driver>&)> renewed;
    // Whether a failure aborts the first transaction.
    bool abortOnFailure = true;
};

// Each family's steps on connection `id` (the archive's one connection has none).
inline CallSteps<IJBN1MonDat, CJBNPort::LiveConnect> live_steps(ULONG id)
{
    return {[id](Transaction& tx, CJBNPort& port, auto& driver, auto& renewal)
            { return port.mv_request_begin(tx, id, true, driver, renewal); },
            [id](Transaction& tx, CJBNPort& port, auto& renewal, auto& driver)
            { return port.live_renew_end(tx, id, renewal, driver); }};
}
inline CallSteps<IJBN1SA, CJBNPort::SaRenewStep> analyzer_steps(ULONG id, bool portCheck, bool halt,
                                                                bool abortOnFailure)
{
    return {[=](Transaction& tx, CJBNPort& port, auto& driver, auto& renewal)
            { return port.sa_request_begin(tx, id, portCheck, halt, driver, renewal); },
            [id](Transaction& tx, CJBNPort& port, auto& renewal, auto& driver)
            { return port.sa_renew_end(tx, id, renewal, driver); },
            abortOnFailure};
}
inline CallSteps<IJBN3Demod, CJBNPort::DemodRenewStep> demod_steps(ULONG id, bool portCheck)
{
    return {[=](Transaction& tx, CJBNPort& port, auto& driver, auto& renewal)
            { return port.demod_request_begin(tx, id, portCheck, driver, renewal); },
            [id](Transaction& tx, CJBNPort& port, auto& renewal, auto& driver)
            { return port.demod_renew_end(tx, id, renewal, driver); }};
}
inline CallSteps<IJBN1ArchDat, CJBNPort::ArchConnect> archive_steps()
{
    return {[](Transaction& tx, CJBNPort& port, auto& driver, auto& renewal)
            { return port.arch_request_begin(tx, driver, renewal); },
            [](Transaction& tx, CJBNPort& port, auto& renewal, auto& driver)
            { return port.arch_renew_end(tx, renewal, driver); }};
}

// A call: `begin` in a transaction that is committed before the unit is called; a renewal's connect and
// its settings outside any transaction, its end in a transaction of its own (committed also when it fails);
// `request` on the driver object outside any transaction; `finish` maps its answer. A failure of a step, or
// its result when there is no object to call (a retired object's halt), is the result.
template <class Driver, class Renewal>
HRESULT run_call(const PortFrame& frame, const CallSteps<Driver, Renewal>& steps,
                 const std::function<HRESULT(Driver&)>& request,
                 const std::function<HRESULT(Driver*, HRESULT)>& finish)
{
    zp::com::ComPtr<Driver> driver;
    Renewal renewal;
    HRESULT hr =
        frame([&](Transaction& tx, CJBNPort& port) { return steps.begin(tx, port, driver, renewal); },
              steps.abortOnFailure, TransactionKind::Update);
    if (FAILED(hr))
        return hr;
    const bool renewing = connect_of(renewal).object != nullptr;
    if (renewing)
        hr = connect(frame, connect_of(renewal),
                     [&](Transaction& tx, CJBNPort& port)
                     { return steps.renewed(tx, port, renewal, driver); });
    if (FAILED(hr) || !driver)
        return hr;
    if (renewing)
        put_back(*driver, renewal);
    return finish(driver.Get(), request(*driver));
}

// The archive purge's entry in the event log: S_OK, else the event server's failure. Written once the frame
// that recorded the purge has closed, so that the call never holds the database's write lock.
HRESULT log_archive_purge(LONG uid);
// Whether the purge of `step` reached the card's archive and so owes its entry in the event log.
inline bool archive_purge_owes_log(const CJBNPort::ArchPurge& step)
{
    return SUCCEEDED(step.ready) && SUCCEEDED(step.connected) && SUCCEEDED(step.purged);
}

// The frame of element code that runs inside the caller's transaction: every step runs in it.
inline PortFrame inside(Transaction& tx, CJBNPort& port)
{
    return [&tx, &port](const PortStep& step, bool, TransactionKind) { return step(tx, port); };
}
} // namespace zp::server::data_steps
