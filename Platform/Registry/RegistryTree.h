// Whole-tree access for the library's own tools (zp-reg export and import): one consistent snapshot of a
// key, and one atomic merge of a tree into a key, each under the rules of the Reg* calls.
#pragma once

#include "Registry.h"

namespace zp::reg
{
class CHiveKey;

// Copies the subkey lpSubKey of hKey (null: hKey itself) with everything below it into tree, as one read.
LONG SnapshotTree(HKEY hKey, const char* lpSubKey, CHiveKey& tree);

// Merges tree into hKey in one write of its hive: subkeys first, then values, replacing values of the
// same name. The tree's own name is not used.
LONG MergeTree(HKEY hKey, const CHiveKey& tree);
} // namespace zp::reg
