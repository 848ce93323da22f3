// The element labels: a dictionary of its own in the central database (root "elementLabels", Element UID to
// label text), apart from the elements, so that other servers find a label without opening elements. The
// central server is its only writer; the event server and the snapshot catalogue open it read-only (a
// multi-version reader that sees committed labels and never blocks the writer).
#pragma once

#include "Server/ZPServer/ElementServer/ObjectDatabase/DatabaseAccess.h"
#include "Server/ZPServer/ElementServer/ObjectDatabase/os_CString.h"

#include "Com/Types.h"
#include "ObjectStore/Dictionary.h"
#include "ObjectStore/Ref.h"

#include <string>
#include <string_view>
#include <vector>

namespace zp::server
{
using LabelDictionary = zp::objectstore::Dictionary<os_CString>;

// Whether the whole text matches the whole pattern: "*" stands for any run of characters (none too), "?" for
// exactly one, every other character for itself (case-sensitive, no escape). Linear in the text for each
// "*": a failed try goes back to the last "*" only.
bool match_pattern(std::string_view pattern, std::string_view text);

class LabelCollection
{
public:
    // Opens the database that the setting "database" names (for update, or read-only) and finds the root.
    // A missing database or root leaves the collection empty: it answers empty texts and stores nothing.
    explicit LabelCollection(bool readOnly);
    ~LabelCollection();
    LabelCollection(const LabelCollection&) = delete;
    LabelCollection& operator=(const LabelCollection&) = delete;

    // Transaction "insert_element": the label replaces every label stored under the UID. A read-only or
    // empty collection ignores it; a database error leaves the stored label as it was.
    void insert_element(LONG uid, const std::string& label);
    // Transaction "get_element": the UID's label; empty for an unknown UID, an empty collection or a
    // database error.
    std::string get_element(LONG uid);
    // Transaction "get_elements": the labels of several UIDs in one read transaction, in the order of `uids`
    // (each as get_element answers it). Every text empty for an empty collection or a database error.
    std::vector<std::string> get_elements(const std::vector<LONG>& uids);
    // Transaction "search": the UIDs of every label that matches the pattern (match_pattern), in ascending
    // order. Empty for an empty collection; a database error ends the search with the UIDs found so far.
    std::vector<LONG> search(std::string_view pattern);
    // Closes the database when open.
    void close();

    bool is_open() const { return m_db != nullptr; }
    bool read_only() const { return m_readOnly; }

private:
    zp::objectstore::Ref<LabelDictionary> m_labels; // stays valid across transactions
    DatabasePtr m_db;
    bool m_readOnly;
};
} // namespace zp::server
