// zp-test-helpers: the helper programs of the process tests (recorders, test clients, fake servers and
// stand-ins) as roles of one program. build/bin holds a symbolic link to it under each former program's name,
// and the name it was started as chooses the role; an unknown name exits 2 and lists the roles. Each role's
// Main is its former main (tests/Helpers/README.md). Test code only.
#include <cstdio>
#include <cstring>
#include <string_view>

// The roles that the folders add (zp_add_test_helper): ZP_TEST_HELPER_ROLE(program name, namespace).
#define ZP_TEST_HELPER_ROLE(name, space)                                                                     \
    namespace helper::space                                                                                  \
    {                                                                                                        \
    int Main(int argc, char* argv[]);                                                                        \
    }
#include "TestHelperRoles.inc"
#undef ZP_TEST_HELPER_ROLE

namespace
{
struct HelperRole
{
    const char* name;
    int (*main)(int argc, char* argv[]);
};

#define ZP_TEST_HELPER_ROLE(name, space) HelperRole{#name, &helper::space::Main},
constexpr HelperRole kHelperRoles[] = {
#include "TestHelperRoles.inc"
};
#undef ZP_TEST_HELPER_ROLE

std::string_view BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}
} // namespace

int main(int argc, char* argv[])
{
    const std::string_view started = argc > 0 && argv[0] ? BaseName(argv[0]) : std::string_view();
    for (const HelperRole& role : kHelperRoles)
        if (started == role.name)
            return role.main(argc, argv);
    std::fprintf(
        stderr,
        "zp-test-helpers: no role is named \"%.*s\"; it runs as one of these (a link of that name in its "
        "folder):\n",
        static_cast<int>(started.size()), started.data());
    for (const HelperRole& role : kHelperRoles)
        std::fprintf(stderr, "  %s\n", role.name);
    return 2;
}
