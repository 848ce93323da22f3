// The shared limits of the security server's objects and their log lines.
#include "Outside/SecurityServer/SecurityGuard.h"

#include "Log/Log.h"
#include "Outside/SecurityServer/SecurityCodes.h"
#include "Outside/SecurityServer/SecurityStore.h"
#include "Remote/PeerIdentity.h"

#include <Ice/Connection.h>
#include <Ice/Current.h>
#include <Ice/LocalException.h>

#include <algorithm>
#include <cctype>
#include <compare>
#include <optional>
#include <type_traits>
#include <utility>

namespace zp::security
{
namespace
{
constexpr const char* kArea = "security";

// The account a login names, as the store looks it up; empty when no account can have that name.
std::string AccountOf(const std::string& user)
{
    std::string name = user;
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return CSecurityStore::IsValidUserName(name) && name.size() <= kMaxNameLength ? name : std::string();
}
} // namespace

CSecurityGuard::CSecurityGuard(std::shared_ptr<CSecurityStore> store) : m_store(std::move(store))
{
    if (!m_store)
        return;
    // The failures in a row outlive the server: a restart gives no guesser a fresh start.
    using Wall = std::chrono::system_clock;
    const auto toSeconds = [](Wall::time_point t)
    { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
    const double now = toSeconds(Wall::now());
    const auto steadyNow = CLoginThrottle::Clock::now();
    for (const auto& r :
         m_store->LoadThrottle(now, std::chrono::duration<double>(kFailuresForgotten).count()))
        m_throttle.Restore(r.key, r.failures,
                           std::chrono::duration_cast<CLoginThrottle::Clock::duration>(
                               std::chrono::duration<double>(now - r.lastFailure)),
                           steadyNow);
    m_throttle.SetPersist(
        [store = m_store, toSeconds](const std::string& key, int failures, Wall::time_point last) {
            store->SaveThrottle({key, failures, toSeconds(last)});
        });
}

CSecurityGuard::~CSecurityGuard() = default;

std::string CSecurityGuard::PeerAddress(const Ice::Current& current)
{
    if (!current.con)
        return "in process";
    try
    {
        for (auto info = current.con->getInfo(); info; info = info->underlying)
            if (auto ip = std::dynamic_pointer_cast<Ice::IPConnectionInfo>(info))
                return ip->remoteAddress;
    }
    catch (const Ice::LocalException&)
    {
        // a connection closing meanwhile: no address to give
    }
    return "an unknown address";
}

void CSecurityGuard::AnswerTokenCall(const Ice::Current& current, std::int32_t token, std::int32_t code,
                                     std::function<void()> answer)
{
    // The site's servers relay every user's tokens on one connection each: a penalty there would stall every
    // user's checks, so they keep the budget per client themselves (Server/ServerCommon/TokenGate.h).
    if (code != CALL_NO_PERMISSION || !current.con || !m_store || !m_store->IsUnknownToken(token) ||
        zp::remote::IsSiteServerPeer(current.con))
    {
        answer();
        return;
    }
    const Ice::ConnectionPtr connection = current.con;
    // The address is taken before the verdict: a closed connection tells none, and another pool thread may
    // close this one at any moment once its guesses pass the limit.
    const std::string peer = PeerAddress(current);
    const auto verdict = m_limiter.Unknown(connection, CTokenGuessLimiter::Clock::now(), peer);
    if (verdict.m_close)
    {
        // No answer: the call dies with the connection. Requests that arrive after the first close were
        // read before it and are refused alike, without another line; none of them waits.
        connection->close(Ice::ConnectionClose::Forcefully);
        if (verdict.m_closeBegins)
        {
            zp::log::Write(
                zp::log::Level::Warning, kArea,
                "closed the connection from %s: %d unknown session tokens beyond the budget of %d a minute",
                peer.c_str(), verdict.m_excess, kTokenBudgetPerMinute);
            // Its waiting answers go out now, into the closed connection, so that it and its requests are
            // freed rather than kept until the last delay ends.
            m_delays.Hasten(connection.get());
        }
        return;
    }
    if (!verdict.m_delayed)
    {
        answer();
        return;
    }
    if (verdict.m_burstBegins)
        zp::log::Write(
            zp::log::Level::Warning, kArea,
            "unknown session tokens from %s beyond %d a minute (a guess?): their answers are delayed",
            peer.c_str(), kTokenBudgetPerMinute);
    const void* key = connection.get();
    m_delays.Post(
        verdict.m_answerAt,
        [this, key, answer = std::move(answer)]
        {
            m_limiter.Answered(key);
            answer();
        },
        key);
}

void CSecurityGuard::Login(const Ice::Current& current, const std::string& user, const std::string& password,
                           const std::string* clientVersion,
                           std::function<void(std::int32_t code, std::int32_t token)> done)
{
    if (!m_store)
    {
        done(CALL_NO_DATABASE_EXISTS, 0);
        return;
    }
    const std::string peer = PeerAddress(current);
    const std::string account = AccountOf(user);
    const auto now = CLoginThrottle::Clock::now();
    CLoginThrottle::Clock::time_point at;
    if (!m_throttle.Admit(account, peer, now, at, !account.empty() && m_store->HasUser(account)))
    {
        const auto second = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
        if (m_lastFloodLine.exchange(second) != second)
            zp::log::Write(zp::log::Level::Warning, kArea,
                           "logins from %s refused unchecked: too many attempts of that address wait",
                           peer.c_str());
        // Said as what it is: the password was not looked at.
        done(CALL_TOO_MANY_LOGINS, 0);
        return;
    }
    auto check =
        [this, peer, account, user, password,
         version = clientVersion ? std::optional<std::string>(*clientVersion) : std::optional<std::string>(),
         done = std::move(done)]
    {
        std::string serverVersion;
        std::int32_t token = 0;
        const std::int32_t code =
            m_store->Login(user, password, version ? &*version : nullptr, serverVersion, token);
        // Failures: a wrong password (or none set) on an account, or a name no account has.
        const bool failed = code == CALL_NO_PERMISSION || code == CALL_NO_USER_EXISTS;
        int accountFailures = 0, peerFailures = 0;
        m_throttle.Done(code == CALL_NO_USER_EXISTS ? std::string() : account, peer, failed,
                        CLoginThrottle::Clock::now(), &accountFailures, &peerFailures);
        const char* name = account.empty() ? "(an invalid user name)" : account.c_str();
        switch (code)
        {
        case CALL_OK:
            zp::log::Write(zp::log::Level::Info, kArea, "login of %s from %s accepted", name, peer.c_str());
            break;
        case CALL_NO_PERMISSION:
            zp::log::Write(
                zp::log::Level::Warning, kArea,
                "login of %s from %s refused: wrong password (%d failures in a row for the account, %d "
                "for the address)",
                name, peer.c_str(), accountFailures, peerFailures);
            break;
        case CALL_NO_USER_EXISTS:
            zp::log::Write(zp::log::Level::Warning, kArea,
                           "login of %s from %s refused: no such account (%d failures "
                           "in a row for the address)",
                           name, peer.c_str(), peerFailures);
            break;
        default:
            zp::log::Write(zp::log::Level::Warning, kArea, "login of %s from %s refused: %s", name,
                           peer.c_str(), ReturnCodeName(code));
            break;
        }
        done(code, token);
    };
    if (at <= now)
        m_hashes.Post(std::move(check));
    else
        m_delays.Post(at, [this, check = std::move(check)]() mutable { m_hashes.Post(std::move(check)); });
}

void CSecurityGuard::Hash(std::function<void()> work)
{
    m_hashes.Post(std::move(work));
}

void CSecurityGuard::Audit(const std::string& peer, const std::string& actor, const std::string& what,
                           std::int32_t code)
{
    if (actor.empty())
        return;
    if (code == CALL_OK)
        zp::log::Write(zp::log::Level::Info, kArea, "%s by %s from %s: done", what.c_str(), actor.c_str(),
                       peer.c_str());
    else
        zp::log::Write(zp::log::Level::Warning, kArea, "%s by %s from %s: refused (%s)", what.c_str(),
                       actor.c_str(), peer.c_str(), ReturnCodeName(code));
}
} // namespace zp::security
