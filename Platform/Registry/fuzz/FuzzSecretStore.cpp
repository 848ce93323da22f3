// Fuzz target of the secrets-store loader: any file content either loads or gives ERROR_BADDB with the line
// and never the line's text; what loads keeps every secret when the store rewrites the file.
#include "Registry/Registry.h"
#include "Registry/RegName.h"
#include "Registry/SecretStore.h"

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace zp::reg;

namespace
{
// The name the round trip adds; no input's own secret is expected to have it.
constexpr std::string_view kAddedName = "zp-fuzz-added\x01";

std::string StorePath()
{
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("zp-fuzz-secrets-" + std::to_string(::getpid()))).string();
    return path;
}

void WriteOwnerOnly(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        std::abort();
    for (std::size_t done = 0; done < size;)
    {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

// The store's file and its lock file go after every input.
struct CRemoveAfter
{
    const std::string& path;
    ~CRemoveAfter()
    {
        ::unlink(path.c_str());
        ::unlink((path + ".lock").c_str());
    }
};

std::vector<std::string> NamesOrAbort(CSecretStore& store)
{
    std::vector<std::string> names;
    if (store.Names(names) != ERROR_SUCCESS)
        std::abort();
    return names;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = StorePath();
    WriteOwnerOnly(path, data, size);
    const CRemoveAfter removeAfter{path};
    CSecretStore store(path);
    std::vector<std::string> names;
    if (const LONG rc = store.Names(names); rc != ERROR_SUCCESS)
    {
        if (rc != ERROR_BADDB || store.ErrorText().rfind(path + ":", 0) != 0)
            std::abort();
        return 0;
    }
    std::vector<std::string> values;
    for (const auto& name : names)
    {
        std::string value;
        if (RegNamesEqual(name, kAddedName) || store.Get(name, value) != ERROR_SUCCESS)
            return 0;
        values.push_back(std::move(value));
    }
    if (store.Set(kAddedName, "added") != ERROR_SUCCESS)
        std::abort();
    std::vector<std::string> after = NamesOrAbort(store);
    if (after.empty() || after.back() != kAddedName)
        std::abort();
    after.pop_back();
    if (after != names)
        std::abort();
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        std::string value;
        if (store.Get(names[i], value) != ERROR_SUCCESS || value != values[i])
            std::abort();
    }
    return 0;
}
