// How a side-server object asks the security server whether its caller may act. Each object makes one
// CPermissionCheck when it is constructed (SecurityPermissionCheck, interface ICheckPermission); without a
// security server it holds none, and every check that needs a right is refused while methods that need none
// work. The outcome of a check belongs to the call that asked: nothing is kept between checks, so a check
// that waits on the security server (a modal call, during which the apartment serves other calls) never
// changes what another call is told. A call to the security server whose object is gone (the security
// server restarted: the object went with its process) makes the object anew once and asks again.
#pragma once

#include "Com/Guid.h"
#include "Com/HResult.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Zephrin::Security
{
class ICheckPermissionPrx;
class ISecuritySessionPrx;
} // namespace Zephrin::Security

namespace zp::remote
{
class CRemoteObject;
}

namespace zp::server
{
// How the answer of CheckPermission is judged, as data.
struct PermissionRule
{
    bool callMustSucceed; // a failed call (negative HRESULT) refuses
    bool codeMustBeZero;  // a return code other than 0 refuses
    bool code30NotLogged; // code 30 is told apart: the session was logged off
};

// The frame's rule (event log, notification): the call succeeded, code 0 and granted non-zero; code 30 gives
// CALL_USER_NOT_LOGGED, anything else CALL_NO_PERMISSION.
inline constexpr PermissionRule kFramePermissionRule{true, true, true};
// The alarm and hierarchy servers': granted non-zero, whatever else came back.
inline constexpr PermissionRule kGrantedOnlyPermissionRule{false, false, false};
// The snapshot catalogue's: HRESULT not negative, code 0, granted non-zero; code 30 logged off.
inline constexpr PermissionRule kSnapshotPermissionRule{true, true, true};

enum class PermissionOutcome
{
    Granted,
    NotLogged, // the security server answered 30 (the rule tells it apart)
    Refused,
};

// CALL_OK, CALL_USER_NOT_LOGGED or CALL_NO_PERMISSION.
std::int32_t ReturnCodeOf(PermissionOutcome outcome);

// The bit that asks only whether the session is valid.
inline constexpr std::int32_t kSessionBit = 0;

// The central server's service account (the security server's kServiceUserName).
inline constexpr const char* kServiceAccountName = "zpserver";

class CPermissionCheck
{
public:
    // Creates the security server's permission object (a modal call on an apartment thread); clsid is for
    // tests that need a class nobody serves.
    CPermissionCheck();
    explicit CPermissionCheck(REFCLSID clsid);
    ~CPermissionCheck();
    CPermissionCheck(const CPermissionCheck&) = delete;
    CPermissionCheck& operator=(const CPermissionCheck&) = delete;

    // True when the object holds the interface.
    bool HasInterface() const { return Checker() != nullptr; }

    // Asks CheckPermission(token, bit) through Modal and judges the answer by the rule. Without the
    // interface: Refused.
    PermissionOutcome Check(std::int32_t token, std::int32_t bit, const PermissionRule& rule) const;
    // The session check: bit 0.
    PermissionOutcome CheckSession(std::int32_t token, const PermissionRule& rule) const
    {
        return Check(token, kSessionBit, rule);
    }

    // For the methods only the site's own servers call: Granted when the call comes from one of them (their
    // certificate, or this process itself), or when the token is a session of the service account (asked
    // through the security server's SecuritySession, made at the first such check); NotLogged for an
    // ended or unknown session; else Refused. The refused caller is logged with the operation.
    PermissionOutcome CheckSiteCaller(std::int32_t token, const char* operation) const;

    // The login name of the token's session (GetSessionInfo), empty when the session is unknown, ended or
    // the security server cannot be asked; *code (when given) gets the security server's code (-1: not
    // asked).
    std::string SessionUser(std::int32_t token, std::int32_t* code = nullptr) const;

private:
    std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> Checker() const;
    // After a failed call on `failed`: a new object of the security server, made once for every caller that
    // saw the same failure; null when none can be made.
    std::shared_ptr<Zephrin::Security::ICheckPermissionPrx>
    RenewChecker(const std::shared_ptr<Zephrin::Security::ICheckPermissionPrx>& failed) const;

    GUID m_clsid;
    mutable std::mutex m_checkMutex; // guards m_object and m_check; never held across a call
    mutable std::shared_ptr<zp::remote::CRemoteObject> m_object;
    mutable std::shared_ptr<Zephrin::Security::ICheckPermissionPrx> m_check;
    mutable std::mutex m_sessionMutex;
    mutable std::shared_ptr<zp::remote::CRemoteObject> m_sessionObject;
    mutable std::shared_ptr<Zephrin::Security::ISecuritySessionPrx> m_session;
};

// The judgement alone, for callers and tests that make the call themselves.
PermissionOutcome JudgePermission(HRESULT hr, std::int32_t granted, std::int32_t code,
                                  const PermissionRule& rule);
} // namespace zp::server
