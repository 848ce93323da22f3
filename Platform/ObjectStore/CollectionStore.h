// The SQL behind the collection classes, shared by every value type: entries travel as Values. Internal to
// the layer; Dictionary, List and RecordArray are the interface.
#pragma once

#include "ObjectStore/Persistent.h"
#include "ObjectStore/RecordLayout.h"
#include "ObjectStore/Value.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zp::objectstore
{
class Session;

namespace collection
{
// Dictionaries: zp_dictionary_entry (dict, key, seq, value, class); several values per key, in insertion
// order. `isReference`: the value is an object id, whose class the entry records.
void DictInsert(Session* s, ObjectId dict, std::int32_t key, const Value& value, bool isReference);
std::vector<Value> DictPick(Session* s, ObjectId dict, std::int32_t key, bool firstOnly);
std::int64_t DictCount(Session* s, ObjectId dict, const std::optional<std::int32_t>& key);
std::int64_t DictRemoveKey(Session* s, ObjectId dict, std::int32_t key);
bool DictRemovePair(Session* s, ObjectId dict, std::int32_t key, const Value& value);
std::vector<std::pair<std::int32_t, Value>> DictEntries(Session* s, ObjectId dict);
void DictClear(Session* s, ObjectId dict);

// Lists: zp_list_entry (list, pos, value), ordered by pos.
void ListInsert(Session* s, ObjectId list, const Value& value, bool first);
std::optional<Value> ListRemoveFirst(Session* s, ObjectId list);
std::vector<Value> ListTakeFirst(Session* s, ObjectId list, std::int64_t count);
std::optional<Value> ListAt(Session* s, ObjectId list, std::int64_t index);
bool ListReplace(Session* s, ObjectId list, std::int64_t index, const Value& value);
std::int64_t ListCount(Session* s, ObjectId list);
void ListClear(Session* s, ObjectId list);
std::vector<Value> ListValues(Session* s, ObjectId list);
std::int64_t ListRemoveValue(Session* s, ObjectId list, const Value& value);
bool ListContains(Session* s, ObjectId list, const Value& value);

// Record arrays: one table per record type, (array, idx, the record's columns).
void RecordsResize(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t size,
                   const Row& fill);
std::int64_t RecordsCount(Session* s, const RecordLayout& layout, ObjectId array);
std::optional<Row> RecordsGet(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index);
bool RecordsSet(Session* s, const RecordLayout& layout, ObjectId array, std::int64_t index, const Row& row);
std::vector<Row> RecordsAll(Session* s, const RecordLayout& layout, ObjectId array);
void RecordsClear(Session* s, const RecordLayout& layout, ObjectId array);

// Throws DatabaseError (Misuse) for a collection that is not stored or whose transaction has ended.
Session& Require(Session* s);
} // namespace collection
} // namespace zp::objectstore
