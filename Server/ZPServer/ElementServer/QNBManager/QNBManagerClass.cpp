// QNBManager's object: one servant per interface of the class, each passing its methods on to the
// manager's methods.
#include "Server/ZPServer/ElementServer/QNBManager/QNBManager.h"
#include "Server/ZPServer/ElementServer/QNBManager/QNBManagerMethods.h"

#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"
#include "Server/ZPServer/ElementServer/ElementManagers/ManagerClasses.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/DeviceLabel.h"
#include "Server/ZPServer/ElementServer/ManagerFrame/TrustedCaller.h"
#include "Server/ZPServer/ElementServer/QNBManager/QNBBackupCfg.h"

#include "BRENMARSHLibUnits.h"

#include <Ice/Current.h>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

// Holds no state: a call turns the wire types into the manager's types and hands the method's
// HRESULT back as the return value, so failures arrive as a number and not as an exception.
class CQNBProperties final : public B::IQNBProperties
{
public:
    int GetAll(int token, int uid, B::QNBADVANCEDPROP& advanced, B::QNBCOMMPROP& comm,
               B::GENERALPROP& general, B::QNBHARDWAREPROP& hardware, B::NOTESPROP& notes,
               B::QNBSTATUSPROP& status, int& versionNumber, const Ice::Current&) override
    {
        // The manager's method wants a LONG reference while the interface has an int, hence the
        // local. It is copied back on failure too, and then carries 0 or whatever the method left
        // in it.
        LONG version = 0;
        const HRESULT hr = qnb_get_all(token, uid, advanced, comm, general, hardware, notes, status, version);
        versionNumber = version;
        return hr;
    }
    int SetAll(int token, int uid, B::QNBADVANCEDPROP advanced, B::QNBCOMMPROP comm, B::GENERALPROP general,
               B::NOTESPROP notes, B::QNBSTATUSPROP status, B::GENERALPROP& generalOut,
               const Ice::Current&) override
    {
        // The label is checked before the manager is called, so a bad one changes nothing in the
        // unit.
        if (const HRESULT bad = check_device_label(general.label); FAILED(bad))
        {
            generalOut = std::move(general); // the caller's record as it came
            return bad;
        }
        // Moved into the out record before the call because qnb_set_all takes the general
        // properties by non-const reference; what it changes there goes back to the client.
        // `general` must not be read after this.
        generalOut = std::move(general);
        return qnb_set_all(token, uid, nullptr, advanced, comm, generalOut, notes, status, nullptr);
    }
    int SetComm(int token, int uid, B::QNBCOMMPROP comm, const Ice::Current&) override
    {
        // The two null pointers select the form without a version test and without a last user to
        // report.
        return qnb_set_comm(token, uid, nullptr, comm, nullptr);
    }
    int VerifyAndSetAll(int token, int uid, int versionNumber, B::QNBADVANCEDPROP advanced,
                        B::QNBCOMMPROP comm, B::GENERALPROP general, B::NOTESPROP notes,
                        B::QNBSTATUSPROP status, B::GENERALPROP& generalOut, std::string& lastUser,
                        const Ice::Current&) override
    {
        if (const HRESULT bad = check_device_label(general.label); FAILED(bad))
        {
            generalOut = std::move(general); // the caller's record as it came
            return bad;
        }
        generalOut = std::move(general);
        // A pointer to the version is what turns on the version test in qnb_set_all, so the int is
        // copied into a LONG whose address can be passed. It needs to live only until the call
        // returns.
        const LONG version = versionNumber;
        return qnb_set_all(token, uid, &version, advanced, comm, generalOut, notes, status, &lastUser);
    }
    int VerifyAndSetComm(int token, int uid, int versionNumber, B::QNBCOMMPROP comm, std::string& lastUser,
                         const Ice::Current&) override
    {
        const LONG version = versionNumber;
        return qnb_set_comm(token, uid, &version, comm, &lastUser);
    }
    int GetVersionNumber(int token, int uid, int& versionNumber, const Ice::Current&) override
    {
        LONG version = 0;
        const HRESULT hr = qnb_get_version_number(token, uid, version);
        versionNumber = version;
        return hr;
    }
    // The telephone lists are not kept: nothing is touched.
    int GetPhoneList(int, int size, Zephrin::Types::StringSeq numbers, int& sizeOut,
                     Zephrin::Types::StringSeq& numbersOut, const Ice::Current&) override
    {
        // The input is echoed: a client that sends size 3 with its numbers gets 3 and the same
        // numbers back, which says nothing about the unit.
        sizeOut = size;
        numbersOut = std::move(numbers);
        return S_OK;
    }
    int SetPhoneList(int, int, Zephrin::Types::StringSeq, const Ice::Current&) override { return S_OK; }
    int GetPhoneListSize(int& size, const Ice::Current&) override
    {
        // Zero agrees with keeping no list: a client that sizes its request by this answer asks
        // for nothing.
        size = 0;
        return S_OK;
    }
    int SetHWProperties(int token, int uid, B::PORTHARDWAREPROP hardware, const Ice::Current&) override
    {
        return qnb_set_hw_properties(token, uid, hardware);
    }
    int GetLiveHWProperties(int token, int uid, B::QNBHARDWAREPROP& hardware, const Ice::Current&) override
    {
        return qnb_get_live_hw_properties(token, uid, hardware);
    }
};

// Adds to the manager's methods only what belongs to the interface: the label check for a new
// card, the caller check of the two lock methods, and the conversion of UIDs and sizes. Rights and
// the backup lock of a unit are tested in the manager's methods.
class CQNBManagement final : public B::IQNBManagement
{
public:
    int AddQNB(int token, B::QNBCOMMPROP actualComm, int& uid, const Ice::Current&) override
    {
        return with_uid(uid, [&](LONG& made) { return qnb_add_qnb(token, actualComm, made); });
    }
    int AddZDA(int token, int parentId, int& uid, const Ice::Current&) override
    {
        return with_uid(uid, [&](LONG& made) { return qnb_add_zda(token, parentId, made); });
    }
    int AddJBN(int token, int parentId, short slotNumber, std::string label, int& uid,
               const Ice::Current&) override
    {
        // Cleared here because a refused label returns before with_uid, which would otherwise set
        // it.
        uid = 0;
        if (const HRESULT bad = check_device_label(label); FAILED(bad))
            return bad;
        return with_uid(uid,
                        [&](LONG& made) { return qnb_add_jbn(token, parentId, slotNumber, label, made); });
    }
    int DeleteZDA(int token, int qnbId, int zdaId, const Ice::Current&) override
    {
        return qnb_delete_zda(token, qnbId, zdaId);
    }
    int DeleteJBN(int token, int qnbId, int jbnId, const Ice::Current&) override
    {
        return qnb_delete_jbn(token, qnbId, jbnId);
    }
    int RemoveQNB(int token, int uid, const Ice::Current&) override { return qnb_remove_qnb(token, uid); }
    int SetTime(int token, int uid, const Ice::Current&) override { return qnb_set_time(token, uid); }
    int IsInitialized(int uid, const Ice::Current&) override { return qnb_is_initialized(uid); }
    // The size and table that the client sends in are ignored; the answer is built afresh in the
    // out parameters.
    int GetSlotTable(int token, int uid, short, B::SlotTableSeq, short& sizeOut, B::SlotTableSeq& tableOut,
                     const Ice::Current&) override
    {
        // The manager counts in USHORT and the interface in short. Sizes up to 32767 pass through
        // the cast unchanged. On failure the size is still copied out, as the method clears it
        // before it does anything else.
        USHORT size = 0;
        const HRESULT hr = qnb_get_slot_table(token, uid, size, tableOut);
        sizeOut = static_cast<short>(size);
        return hr;
    }
    int ResetQNB(int token, int uid, const Ice::Current&) override { return qnb_reset_qnb(token, uid); }
    // The two lock methods take no token: only the server's own threads and the backup client call them.
    int UnlockForBackup(int uid, const Ice::Current& current) override
    {
        // With no token there are no rights to test, so this check has to come first; a refused
        // caller gets its code and the lock stays as it was.
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return qnb_unlock_for_backup(uid);
    }
    int LockForBackup(int uid, const Ice::Current& current) override
    {
        // The same group of callers as for unlocking, so whoever may take the lock may also
        // release it.
        if (const HRESULT hr = check_trusted_caller(current, TrustedCallers::OwnThreadsOrBackupClient);
            FAILED(hr))
            return hr;
        return qnb_lock_for_backup(uid);
    }
    int AddVirtualZDA(int token, int slaveId, int masterId, int& uid, const Ice::Current&) override
    {
        return with_uid(uid, [&](LONG& made) { return qnb_add_virtual_zda(token, slaveId, masterId, made); });
    }

private:
    // Bridges the int of the interface and the LONG reference of the manager. `made` starts at 0
    // and is copied out whether or not the call succeeded, so a method that fails before it makes
    // anything yields uid 0, not the value the client sent.
    template <class F> static HRESULT with_uid(int& uid, const F& call)
    {
        LONG made = 0;
        const HRESULT hr = call(made);
        uid = made;
        return hr;
    }
};

class CQNBPropertiesEx final : public B::IQNBPropertiesEx
{
public:
    int GetModelNumber(int token, int uid, std::string& modelNumber, const Ice::Current&) override
    {
        return qnb_get_model_number(token, uid, modelNumber);
    }
};

// The listing is gathered anew for each request and nothing is kept between calls, so the size
// from one call and the list from the next can differ if the versions change in between.
class CFirmwareUpdate final : public B::IFirmwareUpdate
{
public:
    int GetVersionNumbersSize(int token, int uid, int& size, const Ice::Current&) override
    {
        // Asking for the size runs the full listing and counts it, so it costs as much as fetching
        // the versions and can fail in the same ways.
        std::vector<double> versions;
        const HRESULT hr = qnb_get_version_numbers(token, uid, versions);
        size = static_cast<int>(versions.size());
        return hr;
    }
    // The versions travel in a sequence of the server's size: the size passed in is not used.
    int GetVersionNumbers(int token, int uid, int, int& sizeOut, B::VersionSeq& versions,
                          const Ice::Current&) override
    {
        const HRESULT hr = qnb_get_version_numbers(token, uid, versions);
        // Counted from the sequence returned by this very call, so the size and the list agree
        // even when an earlier GetVersionNumbersSize said something else.
        sizeOut = static_cast<int>(versions.size());
        return hr;
    }
    int SetFirmwareVersion(int token, int uid, double revision, int transferFile,
                           const Ice::Current&) override
    {
        return qnb_set_firmware_version(token, uid, revision, transferFile);
    }
    int GetCurrentVersionNumber(int token, int uid, double& currentVersion, const Ice::Current&) override
    {
        return qnb_get_current_version_number(token, uid, currentVersion);
    }
};

class CQNBRestore final : public B::IQNBRestore
{
public:
    int Restore(int token, int uid, const Ice::Current&) override { return qnb_restore(token, uid); }
};

// The newest package is asked for with a token alone, without a unit; installing one names both
// the unit and the package.
class CPackageFirmwareUpdate final : public B::IPackageFirmwareUpdate
{
public:
    int GetLatestFirmwarePackageProps(int token, B::FIRMWAREPACKAGEPROP& props, const Ice::Current&) override
    {
        return qnb_get_latest_firmware_package_props(token, props);
    }
    int SetFirmwarePackage(int token, int uid, std::string package, const Ice::Current&) override
    {
        return qnb_set_firmware_package(token, uid, package);
    }
};

class CPackageFirmwareUpdate2 final : public B::IPackageFirmwareUpdate2
{
public:
    int GetQNB2FirmwareVersion(int token, std::string& version, const Ice::Current&) override
    {
        return qnb_get_qnb2_firmware_version(token, version);
    }
};
} // namespace

// One store for the whole process: each manager object made by make_qnb_manager gets a servant
// over this same store, so they share its edit counter.
CAlarmSetupStore& qnb_alarm_setups()
{
    // Two statics are nested so that creating the store and setting its notes form a single
    // initialisation. C++ runs it once even when several threads arrive together, and nobody can
    // get the store before its notes are set.
    static CAlarmSetupStore& store = []() -> CAlarmSetupStore&
    {
        // The labels are told apart by position alone: reading, setting, then setting with the
        // version test. Static storage also keeps the store alive for servants that refer to it.
        static CAlarmSetupStore setups(ELEMENT_QNB,
                                       {ZP_TX_LABEL("get_alarm_setup_qnb_mgr"),
                                        ZP_TX_LABEL("set_alarm_setup_qnb_mgr"),
                                        ZP_TX_LABEL("verify_set_alarm_setup_qnb_mgr")},
                                       0, 0x200);
        setups.set_read_notes("Getting QNB Alarm Setups", "Got alarm setup array");
        return setups;
    }();
    return store;
}

// Fills in the object's facets under the interface names that clients ask for; a changed or
// misspelt key makes that interface unreachable although the code still compiles. The servants of
// this file have no fields, so making new ones for another object loses nothing.
HRESULT make_qnb_manager(zp::remote::CObjectFacets& made)
{
    made.facets["IQNBProperties"] = std::make_shared<CQNBProperties>();
    made.facets["IQNBManagement"] = std::make_shared<CQNBManagement>();
    // This servant works on the shared store and is not self-contained like the ones defined
    // above.
    made.facets["IAlarmSetup"] = make_alarm_setup_servant(qnb_alarm_setups());
    made.facets["IFirmwareUpdate"] = std::make_shared<CFirmwareUpdate>();
    made.facets["IQNBBackupCfg"] = make_qnb_backup_cfg_servant();
    made.facets["IZephrinPingZP"] = make_ping_servant();
    made.facets["IQNBRestore"] = std::make_shared<CQNBRestore>();
    made.facets["IPackageFirmwareUpdate"] = std::make_shared<CPackageFirmwareUpdate>();
    made.facets["IQNBPropertiesEx"] = std::make_shared<CQNBPropertiesEx>();
    made.facets["IPackageFirmwareUpdate2"] = std::make_shared<CPackageFirmwareUpdate2>();
    return S_OK;
}
} // namespace zp::server
