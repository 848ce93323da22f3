// The system controller's backup configuration, the value of the central database's root "scConfigRoot": a
// weekly schedule (one entry per day of the week, Sunday first), two image paths, the scheduled-backup flag
// and the network account a backup image is written elsewhere with. The account's password is stored sealed
// under the site's key (ServerUtilities/PasswordSeal.h) with its length beside it; everything else in plain.
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "Com/Types.h"
#include "ObjectStore/PersistentClass.h"
#include "ObjectStore/Transaction.h"
#include "Time/TimeTypes.h"

#include <array>
#include <string>
#include <vector>

namespace Zephrin::Brenmarsh
{
struct SCBACKUPCFGPROP;
} // namespace Zephrin::Brenmarsh

// The calendar parts of a schedule time as columns of their own.
template <> struct zp::objectstore::RecordTraits<SYSTEMTIME>
{
    static constexpr const char* kName = "SYSTEMTIME";
    template <class B> static void Describe(B& b)
    {
        b.Field("wYear", &SYSTEMTIME::wYear);
        b.Field("wMonth", &SYSTEMTIME::wMonth);
        b.Field("wDayOfWeek", &SYSTEMTIME::wDayOfWeek);
        b.Field("wDay", &SYSTEMTIME::wDay);
        b.Field("wHour", &SYSTEMTIME::wHour);
        b.Field("wMinute", &SYSTEMTIME::wMinute);
        b.Field("wSecond", &SYSTEMTIME::wSecond);
        b.Field("wMilliseconds", &SYSTEMTIME::wMilliseconds);
    }
};

namespace zp::server
{
using zp::objectstore::Transaction;

inline constexpr const char* kSCConfigRoot = "scConfigRoot";
inline constexpr std::size_t kWeekDayCount = 7;

// The sealed password's bytes: binary, so a BLOB column.
struct CSealedText
{
    std::string m_bytes;
};

} // namespace zp::server

template <> struct zp::objectstore::FieldTraits<zp::server::CSealedText>
{
    static constexpr ColumnType kType = ColumnType::Blob;
    static Value Write(const zp::server::CSealedText& s) { return Value::Blob(s.m_bytes); }
    static void Read(zp::server::CSealedText& s, const Value& v)
    {
        s.m_bytes = v.m_kind == Value::Kind::Null ? std::string() : v.m_text;
    }
};

namespace zp::server
{
struct CSCBackupSchedule
{
    SYSTEMTIME m_scheduleTime{};
    os_CString m_script;
    LONG m_bEnableScheduledBackup = 0;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_ScheduleTime", &CSCBackupSchedule::m_scheduleTime);
        b.Field("m_bstrScript", &CSCBackupSchedule::m_script);
        b.Field("m_bEnableScheduledBackup", &CSCBackupSchedule::m_bEnableScheduledBackup);
    }
};

class CSCBackupCfg : public zp::objectstore::Persistent
{
    ZP_PERSISTENT(CSCBackupCfg, zp::objectstore::Persistent)
public:
    using SCBACKUPCFGPROP = ::Zephrin::Brenmarsh::SCBACKUPCFGPROP;

    // The root's value, or null.
    static CSCBackupCfg* find(Transaction& tx);
    // A configuration with the initial values (no schedule enabled, empty texts, flags 0, no account),
    // stored as the root's value.
    static CSCBackupCfg* create(Transaction& tx);

    // The record's fields from the configuration; false when the stored password does not open under the
    // site's key (the record then carries an empty password, everything else as stored).
    bool to_record(SCBACKUPCFGPROP& record) const;
    // The configuration from the record, which holds kWeekDayCount schedules. False, with nothing changed,
    // when the password cannot be sealed (the site has no valid key).
    bool from_record(const SCBACKUPCFGPROP& record);

    // The account; the password sealed (false when that fails: nothing changed) or opened (false when it
    // does not open: `password` empty).
    bool set_network_account(const std::string& user, const std::string& domain, const std::string& password,
                             LONG used);
    bool get_network_account(std::string& user, std::string& domain, std::string& password, LONG& used) const;

    std::array<CSCBackupSchedule, kWeekDayCount> m_schedules{};
    os_CString m_defaultBackupImagePath;
    LONG m_bEnableScheduledBackup = 0;
    os_CString m_scdbBackupImagePath;
    os_CString m_netAccountUser;
    os_CString m_netAccountDomain;
    CSealedText m_netAccountPwd;
    LONG m_pwdLength = 0; // characters (bytes) of the password, not of its seal
    LONG m_bNetAccountUsed = 0;

    template <class B> static void Describe(B& b)
    {
        b.Field("m_WeekDaySchedules", &CSCBackupCfg::m_schedules);
        b.Field("m_bstrDefaultBackupImagePath", &CSCBackupCfg::m_defaultBackupImagePath);
        b.Field("m_bEnableScheduledBackup", &CSCBackupCfg::m_bEnableScheduledBackup);
        b.Field("m_bstrSCDBBackupImagePath", &CSCBackupCfg::m_scdbBackupImagePath);
        b.Field("m_bstrNetAccountUser", &CSCBackupCfg::m_netAccountUser);
        b.Field("m_bstrNetAccountDomain", &CSCBackupCfg::m_netAccountDomain);
        b.Field("m_bstrNetAccountPwd", &CSCBackupCfg::m_netAccountPwd);
        b.Field("m_pwdLength", &CSCBackupCfg::m_pwdLength);
        b.Field("m_bNetAccountUsed", &CSCBackupCfg::m_bNetAccountUsed);
    }
};
} // namespace zp::server
