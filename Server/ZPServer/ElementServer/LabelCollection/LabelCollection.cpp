// The element labels.
#include "Server/ZPServer/ElementServer/LabelCollection/LabelCollection.h"

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseTransaction.h"
#include "Server/ZPServer/ElementServer/ServerUtilities/ServerSettings.h"

#include <algorithm>

namespace zp::server
{
// Walks both strings once and remembers only the latest "*", so no recursion is needed. Traced
// with "a*bc" on "abbc": "a" matches, the "*" first takes nothing, "b" matches, then "c" fails
// against the second "b". The "*" takes one "b", the match resumes at the second "b", and "bc"
// fits to the end.
bool match_pattern(std::string_view pattern, std::string_view text)
{
    std::size_t p = 0, t = 0;
    // Where to go on after the last "*": the pattern just after it and the text it has taken up to.
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size())
    {
        // This must be tested before the literal comparison: a "*" in the text would otherwise use
        // up the pattern's "*" as a plain character, and "*" would fail on "*a".
        if (p < pattern.size() && pattern[p] == '*')
        {
            starP = ++p;
            starT = t;
        }
        else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t]))
        {
            ++p;
            ++t;
        }
        else if (starP != std::string_view::npos)
        {
            // The last "*" takes one more character; earlier ones need never give any back.
            p = starP;
            t = ++starT;
        }
        else
            return false;
    }
    // The text is used up, so only stars, which may stand for nothing, can be left over: "ab**"
    // matches "ab", but "ab?" does not. An empty pattern matches only an empty text.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

// Reports no failure itself; the caller asks is_open afterwards. The methods take a null m_db as
// the mark of an empty collection.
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
                                               // The reference is looked up once here and resolved
                                               // again with tx.Get in each later transaction.
                                               m_labels = tx.RootRef<LabelDictionary>("elementLabels");
                                               found = tx.Get(m_labels) != nullptr;
                                           });
    // An open database without the root is closed again, so an open collection is one whose root
    // was found when it was constructed.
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
                                    // The pointer belongs to this transaction. The lines after the
                                    // null check use it unconditionally, so they depend on Abort
                                    // not returning.
                                    auto* labels = tx.Get(m_labels);
                                    if (!labels)
                                        tx.Abort();
                                    // The dictionary can hold several labels under one key, so
                                    // Insert alone would add a second one. Removal and insertion
                                    // share a transaction, so a failure between them cannot lose
                                    // the old label.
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
    // The body may have filled the text before the transaction failed, so the result decides
    // whether it is handed out.
    return SUCCEEDED(hr) ? text : std::string();
}

std::vector<std::string> LabelCollection::get_elements(const std::vector<LONG>& uids)
{
    // Sized before any early return: callers index the answer by the position of the UID, so it
    // needs one text per UID even when nothing can be read.
    std::vector<std::string> texts(uids.size());
    if (!m_db || uids.empty())
        return texts;
    const HRESULT hr = ZP_READ_TRANSACTION(*m_db, "get_elements",
                                           [&](Transaction& tx)
                                           {
                                               // Starts from empty texts inside the body too, so
                                               // that a repeated run would keep nothing from an
                                               // earlier one.
                                               std::fill(texts.begin(), texts.end(), std::string());
                                               auto* labels = tx.Get(m_labels);
                                               if (!labels)
                                                   return;
                                               // Every label in one statement.
                                               const auto found = labels->PickEach(uids);
                                               // The entries of found line up with uids by index,
                                               // so a UID asked for twice gets its label in both
                                               // places.
                                               for (std::size_t i = 0; i < uids.size(); ++i)
                                                   if (found[i])
                                                       texts[i] = found[i]->str();
                                           });
    if (FAILED(hr))
        std::fill(texts.begin(), texts.end(), std::string());
    return texts;
}

// Reads the whole dictionary and filters it here, so the cost grows with the number of stored
// labels, whatever the pattern.
std::vector<LONG> LabelCollection::search(std::string_view pattern)
{
    std::vector<LONG> found;
    if (!m_db)
        return found;
    (void)ZP_READ_TRANSACTION(*m_db, "search",
                              [&](Transaction& tx)
                              {
                                  found.clear();
                                  auto* labels = tx.Get(m_labels);
                                  if (!labels)
                                      return;
                                  const auto entries = labels->Entries(); // ascending UIDs
                                  found.reserve(entries.size());
                                  // Entries with equal UIDs are neighbours, so comparing with the
                                  // last UID found is enough to drop repeats: matching labels
                                  // under 3, 7 and 7 give 3 and 7. The UID is skipped only once it
                                  // has been added, so a second label can still match where the
                                  // first did not.
                                  for (const auto& [uid, label] : entries)
                                      if ((found.empty() || found.back() != uid) &&
                                          match_pattern(pattern, label.str()))
                                          found.push_back(uid);
                              });
    return found;
}

// Also runs from the destructor, so it has to cope with a database that was never opened or is
// already closed. The reference is dropped before the database it points into.
void LabelCollection::close()
{
    m_labels = {};
    close_database(m_db);
}
} // namespace zp::server
