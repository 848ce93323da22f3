// The hierarchy model's entries as element code changes them.
#include "Server/ZPServer/ElementServer/InterfaceCache/ServerInterfaceCache.h"
#include "Server/ZPServer/ElementServer/NetworkElement/DeviceEvent.h"
#include "Server/ZPServer/ElementServer/NetworkElement/ElementHierarchy.h"

#include "Remote/Modal.h"

#include "PIMBROOKLib.h"

#include <Ice/Proxy.h>

#include <mutex>

namespace zp::server
{
namespace
{
namespace P = Zephrin::Pimbrook;

// Reaches the hierarchy model through one of two routes. An IElementHierarchyUpdate installed by
// the setter is returned as it is; without one, the getter fetches the interface of
// SLOT_HIERARCHY_UPDATE and wraps it in an adapter that adds the element token to each call and
// runs it through Modal. The mutex guards only the installed pointer, not the calls made on it.
std::mutex g_updateMutex;
std::shared_ptr<IElementHierarchyUpdate> g_update;

// IHierarchyUpdate of slot 6 with the element token.
class CHierarchyModelUpdate final : public IElementHierarchyUpdate
{
public:
    explicit CHierarchyModelUpdate(std::shared_ptr<P::IHierarchyUpdatePrx> model) : m_model(std::move(model))
    {
    }

    HRESULT Add(const HierarchyEntry& e) override
    {
        // The token is read before Modal is entered, so the lambda only captures a finished value;
        // the other three calls do the same.
        const int token = get_element_token();
        return zp::remote::Modal(
            [&]
            {
                return m_model->Add(token, e.uid, e.parent, e.type, e.alarmState, e.online, e.connected,
                                    e.enabled, e.limitsEnabled, e.broadcast, e.name);
            });
    }
    HRESULT Delete(LONG uid) override
    {
        const int token = get_element_token();
        return zp::remote::Modal([&] { return m_model->Delete(token, uid); });
    }
    HRESULT UpdateName(LONG uid, const std::string& name) override
    {
        const int token = get_element_token();
        return zp::remote::Modal([&] { return m_model->UpdateName(token, uid, name); });
    }
    HRESULT UpdateState(const HierarchyEntry& e) override
    {
        const int token = get_element_token();
        return zp::remote::Modal(
            [&]
            {
                return m_model->UpdateState(token, e.uid, e.alarmState, e.online, e.connected, e.enabled,
                                            e.limitsEnabled, e.broadcast);
            });
    }

private:
    std::shared_ptr<P::IHierarchyUpdatePrx> m_model;
};
} // namespace

void set_element_hierarchy_update(std::shared_ptr<IElementHierarchyUpdate> update)
{
    std::lock_guard lock(g_updateMutex);
    g_update = std::move(update);
}

std::shared_ptr<IElementHierarchyUpdate> element_hierarchy_update(HRESULT* hr)
{
    {
        std::lock_guard lock(g_updateMutex);
        if (g_update)
        {
            if (hr)
                *hr = S_OK;
            // The caller gets its own shared_ptr, so the object stays alive even if another one is
            // installed meanwhile.
            return g_update;
        }
    }
    // The lock is already released here, so a slow interface lookup does not block the setter. The
    // result is not kept in g_update: the next call looks the slot up again.
    std::shared_ptr<Ice::ObjectPrx> itf;
    HRESULT result = get_interface(SLOT_HIERARCHY_UPDATE, itf);
    // A success without a proxy becomes a failure, so no adapter is ever built around null.
    if (SUCCEEDED(result) && !itf)
        result = E_UNEXPECTED;
    if (hr)
        *hr = result;
    if (FAILED(result))
        return nullptr;
    // uncheckedCast makes no remote call, so a proxy of another type would show up only at the
    // first operation.
    return std::make_shared<CHierarchyModelUpdate>(Ice::uncheckedCast<P::IHierarchyUpdatePrx>(itf));
}
} // namespace zp::server
