/*
 * Recognises a register-only start; the size test comes first, so args[0] exists when read.
 */
#include "Client/Fellgrave/FellgraveCommandLine.h"

#include <strings.h>

bool EAIsRegisterOnly(const std::vector<std::string>& args)
{
    return args.size() == 1 &&
           (strcasecmp(args[0].c_str(), "/RegServer") == 0 || strcasecmp(args[0].c_str(), "-RegServer") == 0);
}
