// zp-reg: reads and writes the site's registry and secrets for people and tests.
//
//   zp-reg query KEY [NAME]                      the key (values, then subkeys) or one value, as hive text
//   zp-reg set [--no-terminator] KEY NAME TYPE DATA
//                                                TYPE sz | expand_sz | dword | qword | binary; sz and
//                                                expand_sz are stored with their terminator unless told
//   zp-reg delete KEY [NAME]                     one value, or the key with everything below it
//   zp-reg export KEY [FILE]                     the key's tree as hive text ("-" or none: stdout)
//   zp-reg import [FILE]                         hive text ("-" or none: stdin), all of it or nothing
//   zp-reg secret set NAME                       the value comes from stdin, never from the command line
//   zp-reg secret list                           the names only
//   zp-reg secret property NAME PROPERTY FILE    FILE (mode 0600) holds PROPERTY=value, for a program that
//                                                reads its password from a settings file
//
// KEY is ROOT\path with ROOT one of HKLM, HKCU, HKCR or their long names. NAME "" or "@" is the default
// value. Exit status 0 on success, 1 on failure with the reason on stderr.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace zp::reg
{
class CZpRegTool
{
public:
    CZpRegTool(std::istream& in, std::ostream& out, std::ostream& err) : m_in(in), m_out(out), m_err(err) {}

    // args without the program name. Returns the exit status.
    int Run(const std::vector<std::string>& args);

private:
    int Query(const std::vector<std::string>& args);
    int Set(const std::vector<std::string>& args);
    int Delete(const std::vector<std::string>& args);
    int Export(const std::vector<std::string>& args);
    int Import(const std::vector<std::string>& args);
    int Secret(const std::vector<std::string>& args);
    int Usage();
    int Fail(const std::string& what, long code);

    std::istream& m_in;
    std::ostream& m_out;
    std::ostream& m_err;
};
} // namespace zp::reg
