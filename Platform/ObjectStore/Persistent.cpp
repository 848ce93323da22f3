// Default removal code of persistent objects.
#include "ObjectStore/Persistent.h"

namespace zp::objectstore
{
void Persistent::OnPersistentDelete(Transaction&) {}
} // namespace zp::objectstore
