// Yarrowfen, the forwarding front: remote programs create its classes; each object passes every call on to
// its twin in the central server on this machine.
#include "Server/ForwardingFront/YarrowfenMain.h"

int main(int argc, char* argv[])
{
    return zp::front::yarrowfen_main(argc, argv);
}
