// The one skip the test main lets stand: what this machine itself cannot run (network namespaces without
// root), never a component of ours that is missing, which fails. The text says which.
#pragma once

#include <gtest/gtest.h>

#define ZP_MACHINE_CANNOT_PREFIX "this machine cannot run it: "
#define ZP_SKIP_MACHINE_CANNOT(why) GTEST_SKIP() << ZP_MACHINE_CANNOT_PREFIX << why
