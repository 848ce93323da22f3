// The element labels.
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

namespace zp::server
{
LabelCollection::LabelCollection(bool readOnly) : m_readOnly(readOnly)
{
    std::string name;
    if (read_server_text(kDatabaseValue, name) != 0 || name.empty())
        return;
    if (FAILED(open_database(name, readOnly, m_db)))
        return;
    bool found = false;
    const HRESULT hr = ZP_READ_TRANSACTION(*m_db, "initialize",
                                           [&](Transaction& tx)
                                           {
                                               m_labels = tx.RootRef<LabelDictionary>("elementLabels");
                                               found = tx.Get(m_labels) != nullptr;
                                           });
    if (FAILED(hr) || !found)
    {
        m_labels = {};
        close_database(m_db);
    }
}

LabelCollection::~LabelCollection()
{
    close();
}

void LabelCollection::insert_element(LONG uid, const std::string& label)
{
    if (m_readOnly || !m_db)
        return;
    (void)ZP_UPDATE_TRANSACTION(*m_db, "insert_element",
                                [&](Transaction& tx)
                                {
                                    auto* labels = tx.Get(m_labels);
                                    if (!labels)
                                        tx.Abort();
                                    labels->RemoveAll(uid);
                                    labels->Insert(uid, os_CString(label));
                                });
}

std::string LabelCollection::get_element(LONG uid)
{
    if (!m_db)
        return {};
    std::string text;
    const HRESULT hr = ZP_READ_TRANSACTION(*m_db, "get_element",
                                           [&](Transaction& tx)
                                           {
                                               if (auto* labels = tx.Get(m_labels))
                                                   if (auto label = labels->Pick(uid))
                                                       text = label->str();
                                           });
    return SUCCEEDED(hr) ? text : std::string();
}

void LabelCollection::close()
{
    m_labels = {};
    close_database(m_db);
}
} // namespace zp::server
