// The manager method frame.
#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"

#include "Server/ZPServer/ElementServer/ElementManager/ElementManager.h"
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/NetworkElement.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Outside/SecurityServer/SecurityCodes.h"
#include "Remote/Modal.h"
#include "Server/ServerCommon/TokenGate.h"
#include "ZPSecurity.h"

#include <Ice/Proxy.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace zp::server
{
namespace
{
// Atomic because check_rights may set it on one thread while refusal_code takes it on another.
std::atomic<bool> g_loggedOff{false};

// The typed proxy of the cache entry's proxy, made once per entry: a proxy keeps the link (or the local
// object) it found for its calls, which a fresh cast at every call would look up again.
std::shared_ptr<Zephrin::Security::ICheckPermissionPrx>
typed_permission_proxy(const std::shared_ptr<Ice::ObjectPrx>& itf)
{
    static std::mutex mutex;
    // Weak, so that this function does not keep a replaced cache entry alive. Once the entry is
    // gone lock() gives null, so a new proxy that happens to get the old address is not mistaken
    // for it.
    static std::weak_ptr<Ice::ObjectPrx> entry;
    static std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> typed;
    std::lock_guard lock(mutex);
    if (!typed || entry.lock() != itf)
    {
        typed = Ice::uncheckedCast<Zephrin::Security::ICheckPermissionPrx>(itf);
        entry = itf;
    }
    return typed;
}

HRESULT ask_security_server(LONG token, DWORD permission, int& granted, int& code)
{
    std::shared_ptr<Ice::ObjectPrx> itf;
    // An empty slot returns before granted and code are touched, so the caller's starting values
    // must already mean a refusal.
    if (FAILED(get_interface(SLOT_CHECK_PERMISSION, itf)) || !itf)
        return E_UNEXPECTED;
    const auto check = typed_permission_proxy(itf);
    const int bit = static_cast<int>(permission);
    // A permission object that this apartment serves itself (a test's or a benchmark's) is called inline;
    // the security server is asked asynchronously, its reply ending the apartment's wait.
    return zp::remote::ModalAsync(
        check, [&] { return check->CheckPermission(token, bit, granted, code); },
        [&]<template <class> class P>() { return check->CheckPermissionAsync<P>(token, bit); },
        [&](Zephrin::Security::ICheckPermission::CheckPermissionResult&& answer)
        {
            // The asynchronous reply brings its values in a struct; copying them here gives the
            // caller the same outputs as the inline call, which fills them by reference.
            granted = answer.granted;
            code = answer.code;
            return static_cast<HRESULT>(answer.returnValue);
        });
}
} // namespace

int check_rights(LONG token, DWORD permission)
{
    // Through the process's gate: a client's run of unknown tokens is answered there, so that the apartment
    // never waits on it (the security server answers this server at once, whoever sent the token).
    const SecurityAnswer answer =
        CTokenGate::Process().Check(token, static_cast<std::int32_t>(permission),
                                    [](std::int32_t t, std::int32_t bit)
                                    {
                                        // Starts as a failure with nothing granted, and
                                        // ask_security_server's outputs start at 0 and -1, so a
                                        // call that never reached the server cannot read as a
                                        // grant.
                                        SecurityAnswer a{E_FAIL, 0, -1};
                                        int granted = 0, code = -1;
                                        a.hr = ask_security_server(t, static_cast<DWORD>(bit), granted, code);
                                        a.granted = granted;
                                        a.code = code;
                                        return a;
                                    });
    const HRESULT hr = answer.hr;
    const int granted = answer.granted;
    const int code = answer.code;
    // A successful HRESULT only says that the call was made; the code and the grant must agree as
    // well. S_OK with CALL_USER_NOT_LOGGED gives 0 and sets the flag below.
    if (SUCCEEDED(hr) && code == CALL_OK && granted != 0)
        return 1;
    // A later grant does not clear the flag: it stays until refusal_code takes it or
    // set_logged_off_flag resets it.
    if (SUCCEEDED(hr) && code == CALL_USER_NOT_LOGGED)
        g_loggedOff = true;
    return 0;
}

bool logged_off_flag()
{
    return g_loggedOff.load();
}

void set_logged_off_flag(bool set)
{
    g_loggedOff = set;
}

HRESULT refusal_code()
{
    // Read and cleared in one atomic step, so one setting of the flag gives ZPS_E_USER_LOGGED_OFF
    // to a single refusal even when two threads refuse at once.
    return g_loggedOff.exchange(false) ? ZPS_E_USER_LOGGED_OFF : ZPS_E_NO_PERMISSION;
}

CNetworkElement* find_element(LONG uid)
{
    ElementManager* manager = get_element_manager();
    return manager ? manager->find_element(uid) : nullptr;
}

int get_data_connection_count()
{
    ElementManager* manager = get_element_manager();
    return manager ? manager->has_data_connections() : 0;
}

HRESULT lookup_element(LONG uid, const std::function<bool(CNetworkElement&)>& isKind,
                       CNetworkElement*& element)
{
    element = find_element(uid);
    if (!element || (isKind && !isKind(*element)))
    {
        // Cleared for an element of the wrong kind too, so the caller is never left with a pointer
        // it must not use.
        element = nullptr;
        return ZPS_E_NO_SUCH_ELEMENT;
    }
    return S_OK;
}

HRESULT run_frame(const FrameCall& call, const std::function<HRESULT(Transaction&)>& body)
{
    // A lock that fails ends the method with its own code, before any right is asked or the
    // database opened.
    if (call.backupLock)
        if (const HRESULT locked = call.backupLock(); FAILED(locked))
            return locked;
    // Asked before this frame opens its transaction, since the check may wait on the security
    // server. The first permission not granted ends the loop.
    if (call.checkRights)
        for (const DWORD permission : call.permissions)
            if (!check_rights(call.token, permission))
                return refusal_code();
    const char* name = get_database_name();
    if (!name)
        return ZPS_E_DATABASE_OPEN;
    DatabasePtr db;
    if (const HRESULT opened = open_database(name, false, db); FAILED(opened))
        return opened;
    // Lives outside the lambda so that the body's answer outlasts the transaction, also when that
    // is aborted.
    HRESULT result = E_UNEXPECTED;
    const HRESULT tx = run_transaction(*db, call.label, call.kind,
                                       [&](Transaction& t)
                                       {
                                           // A retried transaction starts again from the lookup.
                                           result = E_UNEXPECTED;
                                           result = body(t);
                                           if (FAILED(result) && call.abortOnFailure)
                                               t.Abort();
                                       });
    close_database(db);
    // S_FALSE is taken as an aborted transaction. A body that failed with ZPS_E_NO_SUCH_ELEMENT
    // gets that code back; if the body had succeeded, E_UNEXPECTED keeps undone work from being
    // reported as done. A failure of the transaction itself outranks the body's result.
    if (tx == S_FALSE)
        return FAILED(result) ? result : E_UNEXPECTED;
    return FAILED(tx) ? tx : result;
}

HRESULT run_element_frame(const FrameCall& call, const ElementTarget& target,
                          const std::function<HRESULT(Transaction&, CNetworkElement&)>& op)
{
    // Cleared ahead of the frame, so a refusal by the backup lock, the rights or the database
    // leaves 0.
    if (target.version)
        *target.version = 0;
    return run_frame(call,
                     [&](Transaction& tx)
                     {
                         // Looked up inside the body, so a retry fetches the element again instead
                         // of using a pointer from the attempt before.
                         CNetworkElement* element = find_element(tx, target.uid);
                         if (!element || (target.isKind && !target.isKind(*element)))
                             return ZPS_E_NO_SUCH_ELEMENT;
                         // Compared with S_OK, not tested with FAILED, so a success code such as
                         // S_FALSE also stops the operation. Under OwnStatus that S_FALSE is the
                         // answer, and as it is no failure run_frame does not abort for it.
                         if (target.status != StatusCheck::Off)
                             if (const HRESULT status = element->get_connection_status(); status != S_OK)
                                 return target.status == StatusCheck::OwnStatus ? status
                                                                                : ZPS_E_WAITING_ON_PARENT;
                         // The result is held back so that the version is read after the
                         // operation, still inside the transaction, whether it worked or not.
                         const HRESULT hr = op(tx, *element);
                         if (target.version)
                             *target.version = element->get_version_number();
                         return hr;
                     });
}

HRESULT run_manager_method(LONG token, DWORD permission, const TransactionLabel& label,
                           const std::function<HRESULT(Transaction&)>& body,
                           const std::function<HRESULT()>& backupLock)
{
    // The call's span points into this local array, which outlives it because run_frame finishes
    // before the return.
    const DWORD permissions[] = {permission};
    // Filled by position, so it depends on the order of FrameCall's fields; kind is left out and
    // stays Update.
    return run_frame({true, token, permissions, label, true, backupLock}, body);
}
} // namespace zp::server
