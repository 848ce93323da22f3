// Brenmarsh: the central server. The command line and the run are in ElementServer/Brenmarsh.
#include "Server/ZPServer/ElementServer/Brenmarsh/BrenmarshMain.h"

int main(int argc, char* argv[])
{
    return zp::server::brenmarsh_main(argc, argv);
}
