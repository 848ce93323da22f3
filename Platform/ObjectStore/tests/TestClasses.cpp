// Registration of the test classes, so that loading by the type column finds them.
#include "TestClasses.h"

namespace zp::objectstore::testing
{
ZP_REGISTER_PERSISTENT(CTestUnit)
ZP_REGISTER_PERSISTENT(CTestCard)
ZP_REGISTER_PERSISTENT(CCounter)
} // namespace zp::objectstore::testing
