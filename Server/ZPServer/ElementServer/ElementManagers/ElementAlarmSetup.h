// The alarm setups of one element kind as its manager serves them through IAlarmSetup: the kind's array of
// the root "alarmSetups", the manager's three transaction labels and its edit counter (0 at every start of
// the process, never stored; the version clients see is the counter plus 1, raised by each successful
// write). The store is the whole of the pattern, so that every manager that serves an array (cards, ports,
// modems, and the same way the control units and the system controller) is one store of its own.
//
// Counts: a size or pSize is bounded by the records the caller passed and by the array's ten setups;
// records beyond either stay as the caller passed them, and the answer is S_OK.
#pragma once

#include "Server/ZPServer/ElementServer/ManagerFrame/ManagerFrame.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementTypes.h"

#include "Com/HResult.h"
#include "Com/Types.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace Ice
{
class Object;
}

namespace Zephrin::Brenmarsh
{
struct ALARMSETUP;
}

namespace zp::server
{
inline constexpr HRESULT ZPS_E_STALE_VERSION = static_cast<HRESULT>(0x80044021u);

class CAlarmSetupStore
{
public:
    struct Labels
    {
        TransactionLabel get;
        TransactionLabel set;
        TransactionLabel verify;
    };
    // The array of `kind` (CAlarmSetupRoot::setups_of); read asks `readRight`, the writes `editRight`.
    CAlarmSetupStore(_ELEMENTTYPE kind, Labels labels, DWORD readRight = 0, DWORD editRight = 0x200);

    LONG edit_version() const { return m_edits.load() + 1; }
    // Internal events of a read (the control units' setups have them): `before` as the read begins
    // (severity 2), `fetched` once the kind's array was taken from the root (severity 3). Empty: none.
    void set_read_notes(std::string before, std::string fetched);

    // The first `size` setups into the records (editVersion 0 unless S_OK).
    HRESULT get(LONG token, LONG& editVersion, LONG size,
                std::vector<Zephrin::Brenmarsh::ALARMSETUP>& setups);
    // The first `size` setups replaced from the records; the counter moves on.
    HRESULT set(LONG token, LONG size, const std::vector<Zephrin::Brenmarsh::ALARMSETUP>& setups);
    // As set, but 0x80044021 when editVersion is not the current one, before the rights check.
    HRESULT verify_and_set(LONG token, LONG editVersion, LONG size,
                           const std::vector<Zephrin::Brenmarsh::ALARMSETUP>& setups);

private:
    HRESULT write(LONG token, const TransactionLabel& label, LONG size,
                  const std::vector<Zephrin::Brenmarsh::ALARMSETUP>& setups, const LONG* expectedVersion);

    _ELEMENTTYPE m_kind;
    Labels m_labels;
    DWORD m_readRight;
    DWORD m_editRight;
    std::atomic<LONG> m_edits{0};
    std::string m_beforeRead;
    std::string m_fetched;
};

// The IAlarmSetup servant over a store (which outlives it).
std::shared_ptr<Ice::Object> make_alarm_setup_servant(CAlarmSetupStore& store);
} // namespace zp::server
