// The alarm setups of one element kind and their servant.
#include "Server/ZPServer/ElementServer/ElementManagers/ElementAlarmSetup.h"

#include "Server/ZPServer/ElementServer/NetworkElement/AlarmSetup.h"

#include "Server/ZPServer/ElementServer/ManagerFrame/InternalEvent.h"

#include "BRENMARSHLibAlarms.h"
#include "LATHMERELib.h"

#include <Ice/Current.h>
#include <Ice/Object.h>

#include <algorithm>

namespace zp::server
{
namespace
{
namespace B = Zephrin::Brenmarsh;

// Serves one element kind's alarm setups: the servant passes each remote call to a store, which
// runs the work as a transaction in the manager frame. A read fills a local copy and hands it back
// only on success. Both writes meet in write(), which raises the edit counter once the frame has
// succeeded. A client keeps the edit version from its read and passes it to the verified write,
// which refuses it after another write.
constexpr int kBeforeReadSeverity = 2;
constexpr int kFetchedSeverity = 3;
constexpr LONG kNoSource = -1;

// How many of the caller's records a count reaches: `size`, but no more than were passed.
std::size_t records_to_visit(LONG size, std::size_t passed)
{
    // The sign is tested before the cast, which would turn a negative size into a huge count. Size
    // 5 with 3 records passed gives 3; size -1 gives 0.
    return size <= 0 ? 0 : std::min(static_cast<std::size_t>(size), passed);
}

std::vector<B::ALARMSETUP> first_records(LONG size, const std::vector<B::ALARMSETUP>& setups)
{
    return {setups.begin(),
            setups.begin() + static_cast<std::ptrdiff_t>(records_to_visit(size, setups.size()))};
}

FrameCall call_for(LONG token, const DWORD& right, const TransactionLabel& label)
{
    // Holds the address of right, not a copy, so right must outlive the run_frame call; the
    // callers pass store members.
    return {true, token, {&right, 1}, label, true, {}};
}

class CAlarmSetupServant final : public B::IAlarmSetup
{
public:
    explicit CAlarmSetupServant(CAlarmSetupStore& store) : m_store(store) {}

    int GetAlarmSetup(int token, int size, B::AlarmSetupSeq setup, int& editVersion, int& sizeOut,
                      B::AlarmSetupSeq& setupOut, const Ice::Current&) override
    {
        LONG version = 0;
        const HRESULT hr = m_store.get(token, version, size, setup);
        editVersion = version;
        // The count goes back as it came, even when fewer records were filled: size 20 with 10
        // records returns 20.
        sizeOut = size;
        // After a failure this still holds the caller's own records, since the store changes them
        // only on success.
        setupOut = std::move(setup);
        return hr;
    }
    int SetAlarmSetup(int token, int size, B::AlarmSetupSeq setup, const Ice::Current&) override
    {
        return m_store.set(token, size, setup);
    }
    int VerifyAndSetAlarmSetup(int token, int editVersion, int size, B::AlarmSetupSeq setup,
                               const Ice::Current&) override
    {
        return m_store.verify_and_set(token, editVersion, size, setup);
    }

private:
    CAlarmSetupStore& m_store;
};
} // namespace

CAlarmSetupStore::CAlarmSetupStore(_ELEMENTTYPE kind, Labels labels, DWORD readRight, DWORD editRight)
    : m_kind(kind), m_labels(labels), m_readRight(readRight), m_editRight(editRight)
{
}

void CAlarmSetupStore::set_read_notes(std::string before, std::string fetched)
{
    m_beforeRead = std::move(before);
    m_fetched = std::move(fetched);
}

HRESULT CAlarmSetupStore::get(LONG token, LONG& editVersion, LONG size, std::vector<B::ALARMSETUP>& setups)
{
    editVersion = 0;
    // Logged ahead of the frame, so the note appears once, even when the frame then refuses the
    // call.
    if (!m_beforeRead.empty())
        (void)log_internal_event(m_beforeRead, kBeforeReadSeverity, Zephrin::Lathmere::EVENT_INTERNAL_EVENT,
                                 kNoSource);
    std::vector<B::ALARMSETUP> records;
    const HRESULT hr =
        run_frame(call_for(token, m_readRight, m_labels.get),
                  [&](Transaction& tx)
                  {
                      // A retried transaction starts again from the caller's records.
                      records = first_records(size, setups);
                      CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                      AlarmSetupArray* array = root ? root->setups_of(tx, m_kind) : nullptr;
                      // Inside the transaction, so a retry logs it again; it is also logged when
                      // no array was found.
                      if (!m_fetched.empty())
                          (void)log_internal_event(m_fetched, kFetchedSeverity,
                                                   Zephrin::Lathmere::EVENT_INTERNAL_EVENT, kNoSource);
                      read_alarm_setups(tx, array, records);
                      return S_OK;
                  });
    if (FAILED(hr))
        return hr;
    // records is never longer than setups, so the copy fits and the records past it keep their
    // values.
    std::copy(records.begin(), records.end(), setups.begin());
    editVersion = edit_version();
    return hr;
}

HRESULT CAlarmSetupStore::set(LONG token, LONG size, const std::vector<B::ALARMSETUP>& setups)
{
    return write(token, m_labels.set, size, setups, nullptr);
}

HRESULT CAlarmSetupStore::verify_and_set(LONG token, LONG editVersion, LONG size,
                                         const std::vector<B::ALARMSETUP>& setups)
{
    // Spares a stale call the frame. With 4 edits the version is 5; one more write makes it 6, and
    // a caller still holding 5 is refused.
    if (editVersion != edit_version())
        return ZPS_E_STALE_VERSION;
    return write(token, m_labels.verify, size, setups, &editVersion);
}

HRESULT CAlarmSetupStore::write(LONG token, const TransactionLabel& label, LONG size,
                                const std::vector<B::ALARMSETUP>& setups, const LONG* expectedVersion)
{
    // Taken once and const, so a retried transaction writes the same input again.
    const std::vector<B::ALARMSETUP> records = first_records(size, setups);
    const HRESULT hr =
        run_frame(call_for(token, m_editRight, label),
                  [&](Transaction& tx)
                  {
                      // A call let in while this one waited for its rights check may
                      // have written meanwhile.
                      if (expectedVersion && *expectedVersion != edit_version())
                          return ZPS_E_STALE_VERSION;
                      CAlarmSetupRoot* root = CAlarmSetupRoot::find(tx);
                      if (AlarmSetupArray* array = root ? root->setups_of(tx, m_kind) : nullptr)
                          write_alarm_setups(tx, array, records);
                      return S_OK;
                  });
    // Counted after the frame, not in the lambda, where a retried transaction would raise it
    // twice.
    if (SUCCEEDED(hr))
        ++m_edits;
    return hr;
}

std::shared_ptr<Ice::Object> make_alarm_setup_servant(CAlarmSetupStore& store)
{
    // Servants made over the same store share its edit counter, so their clients see the same
    // versions.
    return std::make_shared<CAlarmSetupServant>(store);
}
} // namespace zp::server
