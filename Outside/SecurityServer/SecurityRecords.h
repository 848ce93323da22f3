// The persistent records of the security database: one CSecUser per account, one CSecGroup per group, one
// CSecThrottle per account or address with failed logins in a row. Sessions are not stored: they live in
// the server's memory and end with it.
#pragma once

#include "ObjectStore/PersistentClass.h"

#include <cstdint>
#include <string>

namespace zp::security
{
// Who created an account: the database initialisation's accounts cannot be deleted or disabled.
enum class AccountKind : std::int32_t
{
    Ordinary = 0,
    SystemUser = 1,     // the system's administrator account
    ServiceAccount = 2, // the central server's own account
};

class CSecUser : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CSecUser, zp::objectstore::Persistent)
public:
    std::string m_strUserName; // lower case [a-z0-9]+, unique
    std::string m_strFullName;
    std::string m_strNotes;
    std::string m_strEmail;
    std::int32_t m_lAccessEnabled = 1;
    std::int32_t m_nGroupId = 0;
    std::string m_strPasswordHash; // empty: no usable password
    std::int32_t m_lKind = 0;      // AccountKind

    template <class B> static void Describe(B& b)
    {
        b.Field("m_strUserName", &CSecUser::m_strUserName);
        b.Field("m_strFullName", &CSecUser::m_strFullName);
        b.Field("m_strNotes", &CSecUser::m_strNotes);
        b.Field("m_strEmail", &CSecUser::m_strEmail);
        b.Field("m_lAccessEnabled", &CSecUser::m_lAccessEnabled);
        b.Field("m_nGroupId", &CSecUser::m_nGroupId);
        b.Field("m_strPasswordHash", &CSecUser::m_strPasswordHash);
        b.Field("m_lKind", &CSecUser::m_lKind);
    }
};

class CSecGroup : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CSecGroup, zp::objectstore::Persistent)
public:
    std::int32_t m_nGroupId = 0;
    std::string m_strName;
    std::string m_strDescription;
    std::int32_t m_lMask = 0;
    std::int32_t m_lPassThrough = 1;
    std::string m_strHiddenUnits; // the hidden control units' uids, in decimal, separated by blanks

    template <class B> static void Describe(B& b)
    {
        b.Field("m_nGroupId", &CSecGroup::m_nGroupId);
        b.Field("m_strName", &CSecGroup::m_strName);
        b.Field("m_strDescription", &CSecGroup::m_strDescription);
        b.Field("m_lMask", &CSecGroup::m_lMask);
        b.Field("m_lPassThrough", &CSecGroup::m_lPassThrough);
        b.Field("m_strHiddenUnits", &CSecGroup::m_strHiddenUnits);
    }
};
// Failed logins in a row of an account ("account NAME") or an address ("peer ADDRESS"), so that a restart
// of the server keeps their delays; the time of the last failure in seconds since 1970 (UTC).
class CSecThrottle : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CSecThrottle, zp::objectstore::Persistent)
public:
    std::string m_strKey;
    std::int32_t m_lFailures = 0;
    double m_dLastFailure = 0;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_strKey", &CSecThrottle::m_strKey);
        b.Field("m_lFailures", &CSecThrottle::m_lFailures);
        b.Field("m_dLastFailure", &CSecThrottle::m_dLastFailure);
    }
};
} // namespace zp::security
