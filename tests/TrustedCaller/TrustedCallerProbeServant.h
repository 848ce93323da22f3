// The trusted-caller probe's servant: its methods answer what the trusted-caller check answers for their
// caller. Served by the trusted-caller test server and by the central server's test build. Test code only.
#pragma once

#include "Remote/ServerObjects.h"

namespace zp::server::test
{
// Makes one probe object (the facet "ITrustedCallerProbe").
HRESULT make_trusted_caller_probe(zp::remote::CObjectFacets& made);
} // namespace zp::server::test
