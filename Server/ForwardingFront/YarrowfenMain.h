// The front's command line and run: "-UnregServer", "-RegServer", "-Service" (a switch must be the last
// argument; the first match decides), or serve.
#pragma once

#include "Server/ServerCommon/SwitchScanner.h"

namespace zp::front
{
const zp::server::SwitchTable& YarrowfenSwitches();
int yarrowfen_main(int argc, char* argv[]);
} // namespace zp::front
