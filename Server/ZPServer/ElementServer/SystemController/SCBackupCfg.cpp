// The system controller's backup configuration and its two methods.
#include "Server/ZPServer/ElementServer/SystemController/SCBackupCfg.h"
#include "Server/ZPServer/ElementServer/SystemController/SCBackup.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/PasswordSeal.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerGlobals.h"

#include "Log/Log.h"

#include "BRENMARSHLibRecords.h"

namespace zp::server
{
ZP_REGISTER_PERSISTENT(CSCBackupCfg)

namespace
{
namespace B = Zephrin::Brenmarsh;

// The values are given by position, so the order matters: the day of the week comes before the day
// of the month. The wire fields are signed and the stored ones unsigned, and the casts keep the 16
// bits, so -1 becomes 65535 and to_wire_time turns it back into -1.
SYSTEMTIME from_wire_time(const B::SYSTEMTIME& t)
{
    return SYSTEMTIME{static_cast<WORD>(t.wYear),      static_cast<WORD>(t.wMonth),
                      static_cast<WORD>(t.wDayOfWeek), static_cast<WORD>(t.wDay),
                      static_cast<WORD>(t.wHour),      static_cast<WORD>(t.wMinute),
                      static_cast<WORD>(t.wSecond),    static_cast<WORD>(t.wMilliseconds)};
}

B::SYSTEMTIME to_wire_time(const SYSTEMTIME& t)
{
    return B::SYSTEMTIME{static_cast<short>(t.wYear),      static_cast<short>(t.wMonth),
                         static_cast<short>(t.wDayOfWeek), static_cast<short>(t.wDay),
                         static_cast<short>(t.wHour),      static_cast<short>(t.wMinute),
                         static_cast<short>(t.wSecond),    static_cast<short>(t.wMilliseconds)};
}

// Runs the body in one update transaction of the central database: S_OK when it committed, S_FALSE when it
// aborted, ZPS_E_SC_BACKUP_DATABASE when the database cannot be opened or the frame fails.
HRESULT in_central_update(const TransactionLabel& label, const std::function<void(Transaction&)>& body)
{
    // The name is null until the server globals are initialised, so a call made too early fails
    // here without opening anything.
    const char* name = get_database_name();
    if (!name)
        return ZPS_E_SC_BACKUP_DATABASE;
    DatabasePtr db;
    if (FAILED(open_database(name, false, db)))
        return ZPS_E_SC_BACKUP_DATABASE;
    const HRESULT hr = run_transaction(*db, label, TransactionKind::Update, body);
    // Closed before the result is looked at, so a failed transaction does not leave the database
    // open.
    close_database(db);
    // S_FALSE is not a failure code, so an aborted transaction passes through and the caller has
    // to tell it from a commit.
    return FAILED(hr) ? ZPS_E_SC_BACKUP_DATABASE : hr;
}
} // namespace

// Gives null when the database has no configuration yet; both public functions then call create in
// the same transaction.
CSCBackupCfg* CSCBackupCfg::find(Transaction& tx)
{
    return tx.Get(tx.RootRef<CSCBackupCfg>(kSCConfigRoot));
}

// Does not look for an existing configuration and would put a new one in its place under the root,
// so find has to come first.
CSCBackupCfg* CSCBackupCfg::create(Transaction& tx)
{
    auto* cfg = tx.New<CSCBackupCfg>();
    tx.SetRoot(kSCConfigRoot, zp::objectstore::Ref<CSCBackupCfg>(cfg));
    return cfg;
}

// Seals a copy of the password and assigns the members only once that has worked, so a false
// result leaves the stored account as it was.
bool CSCBackupCfg::set_network_account(const std::string& user, const std::string& domain,
                                       const std::string& password, LONG used)
{
    std::string sealed = password;
    // The plain length is taken before sealing, which changes the text in place. It is stored
    // beside the sealed bytes because get_network_account needs it to open them.
    const auto length = static_cast<DWORD>(password.size());
    if (!encrypt_password(sealed, length))
        return false;
    m_netAccountPwd.m_bytes = std::move(sealed);
    m_pwdLength = static_cast<LONG>(length);
    m_netAccountUser = user;
    m_netAccountDomain = domain;
    m_bNetAccountUsed = used;
    return true;
}

bool CSCBackupCfg::get_network_account(std::string& user, std::string& domain, std::string& password,
                                       LONG& used) const
{
    // User, domain and the flag are set before the password is opened, so they are valid even when
    // the result is false.
    user = m_netAccountUser.str();
    domain = m_netAccountDomain.str();
    used = m_bNetAccountUsed;
    password = m_netAccountPwd.m_bytes;
    // A length of zero means that there is no password: the answer is an empty text and success,
    // without any attempt to decrypt.
    if (m_pwdLength <= 0)
    {
        password.clear();
        return true;
    }
    return decrypt_password(password, static_cast<DWORD>(m_pwdLength));
}

// Fills the whole record in any case; a false result says only that the stored password could not
// be opened.
bool CSCBackupCfg::to_record(SCBACKUPCFGPROP& record) const
{
    record.m_bEnableScheduledBackup = m_bEnableScheduledBackup;
    // Without this, a record used for a second read would hold both sets of schedules, and
    // set_sc_backup_cfg would refuse it for its count.
    record.m_WeekDaySchedules.clear();
    for (const CSCBackupSchedule& day : m_schedules)
        record.m_WeekDaySchedules.push_back(B::BACKUPSCHEDULE{
            to_wire_time(day.m_scheduleTime), day.m_script.str(), day.m_bEnableScheduledBackup});
    record.m_bstrDefaultBackupImagePath = m_defaultBackupImagePath.str();
    record.m_bstrSCDBBackupImagePath = m_scdbBackupImagePath.str();
    LONG used = 0;
    const bool opened = get_network_account(record.m_bstrNetAccountUser, record.m_bstrNetAccountDomain,
                                            record.m_bstrNetAccountPwd, used);
    record.m_bNetAccountUsed = used;
    return opened;
}

bool CSCBackupCfg::from_record(const SCBACKUPCFGPROP& record)
{
    // The seal first: when it fails nothing else is changed either.
    if (!set_network_account(record.m_bstrNetAccountUser, record.m_bstrNetAccountDomain,
                             record.m_bstrNetAccountPwd, record.m_bNetAccountUsed))
        return false;
    m_bEnableScheduledBackup = record.m_bEnableScheduledBackup;
    // Bounded by both sizes, so a shorter record would leave the remaining days unchanged.
    // set_sc_backup_cfg rules that out by checking the count beforehand.
    for (std::size_t i = 0; i < m_schedules.size() && i < record.m_WeekDaySchedules.size(); ++i)
    {
        const B::BACKUPSCHEDULE& in = record.m_WeekDaySchedules[i];
        m_schedules[i].m_scheduleTime = from_wire_time(in.m_ScheduleTime);
        m_schedules[i].m_script = in.m_bstrScript;
        m_schedules[i].m_bEnableScheduledBackup = in.m_bEnableScheduledBackup;
    }
    m_defaultBackupImagePath = record.m_bstrDefaultBackupImagePath;
    m_scdbBackupImagePath = record.m_bstrSCDBBackupImagePath;
    return true;
}

// Needs an update transaction although it reads, because the first call on a database stores a
// configuration with its initial values.
HRESULT get_sc_backup_cfg(B::SCBACKUPCFGPROP& cfg)
{
    // Set inside the transaction body and read after it, because a password that does not open is
    // no reason to abort: a configuration just created must still be committed.
    bool opened = true;
    const HRESULT hr = in_central_update(ZP_TX_LABEL("get_sc_backup_cfg"),
                                         [&](Transaction& tx)
                                         {
                                             CSCBackupCfg* stored = CSCBackupCfg::find(tx);
                                             if (!stored)
                                                 stored = CSCBackupCfg::create(tx);
                                             opened = stored->to_record(cfg);
                                         });
    if (FAILED(hr))
        return hr;
    // The rest of the configuration is still worth reading; the password has to be set again.
    if (!opened)
        zp::log::Write(
            zp::log::Level::Error, "system controller",
            "the stored password of the backup account does not open under the site's key; it reads "
            "as empty until it is set again");
    return S_OK;
}

HRESULT set_sc_backup_cfg(const B::SCBACKUPCFGPROP& cfg)
{
    // Checked before the database is opened, so a record with a wrong number of schedules changes
    // nothing, not even by creating the configuration.
    if (cfg.m_WeekDaySchedules.size() != kWeekDayCount)
        return E_INVALIDARG;
    bool sealed = true;
    const HRESULT hr = in_central_update(ZP_TX_LABEL("set_sc_backup_cfg"),
                                         [&](Transaction& tx)
                                         {
                                             // A database that never answered a read gets the configuration
                                             // made here, then the given values.
                                             CSCBackupCfg* stored = CSCBackupCfg::find(tx);
                                             if (!stored)
                                                 stored = CSCBackupCfg::create(tx);
                                             sealed = stored->from_record(cfg);
                                             // The abort also takes back a configuration that
                                             // create made a moment ago in this transaction, so a
                                             // failed seal leaves no trace in the database.
                                             if (!sealed)
                                                 tx.Abort();
                                         });
    if (FAILED(hr))
        return hr;
    // An abort comes back as S_FALSE, which the failure check above lets through, so this flag is
    // what keeps an unsealed password from being reported as stored.
    if (!sealed)
    {
        zp::log::Write(
            zp::log::Level::Error, "system controller",
            "the backup configuration was not stored: the site has no valid key to seal its password");
        return E_UNEXPECTED;
    }
    return S_OK;
}
} // namespace zp::server
