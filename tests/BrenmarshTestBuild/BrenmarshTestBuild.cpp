// The test build of the central server: the same core as Brenmarsh, with the probe class beside its own.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshMain.h"

#include "ProbeClass.h"

int main(int argc, char* argv[])
{
    zp::server::test::add_filter_probe();
    return zp::server::brenmarsh_main(argc, argv);
}
