// zp-dbbackup: the object databases' backup tool, run on the server machine.
//
//   zp-dbbackup -f IMAGE [--] DATABASE...              one image holding an online backup of each database
//                                                      (a database that does not exist is skipped and named
//                                                      on stderr); an earlier IMAGE stays until the new one
//                                                      is complete
//   zp-dbbackup -t IMAGE                               checks the image and lists its databases, one a line
//   zp-dbbackup -x IMAGE -C FOLDER [--] [DATABASE...]  writes the databases of the image (or the named ones)
//                                                      into FOLDER, each under the last part of its name;
//                                                      existing files are never replaced
//
// Exit status 0 on success; 1 when a database could not be copied or written, the image is damaged, or the
// command line is wrong.
#include "Outside/DbBackup/DbBackupImage.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace zp::dbbackup;

int usage(const char* why)
{
    std::fprintf(stderr,
                 "zp-dbbackup: %s\n"
                 "usage: zp-dbbackup -f IMAGE [--] DATABASE...\n"
                 "       zp-dbbackup -t IMAGE\n"
                 "       zp-dbbackup -x IMAGE -C FOLDER [--] [DATABASE...]\n",
                 why);
    return 1;
}

int backup(const std::string& image, const std::vector<std::string>& databases)
{
    const BackupResult result = write_image(image, databases,
                                            [](const std::string& line)
                                            {
                                                std::printf("%s\n", line.c_str());
                                                std::fflush(stdout);
                                            });
    for (const std::string& name : result.m_skipped)
        std::fprintf(stderr, "zp-dbbackup: \"%s\" does not exist: skipped\n", name.c_str());
    if (!result.m_ok)
    {
        std::fprintf(stderr, "zp-dbbackup: %s; %s was not written\n", result.m_error.c_str(), image.c_str());
        return 1;
    }
    return 0;
}

int list(const std::string& image)
{
    std::vector<ImageEntry> entries;
    std::string error;
    if (!read_image(image, entries, error))
    {
        std::fprintf(stderr, "zp-dbbackup: %s: %s\n", image.c_str(), error.c_str());
        return 1;
    }
    for (const ImageEntry& entry : entries)
        std::printf("%s\n", entry.m_name.c_str());
    return 0;
}

int extract(const std::string& image, const std::string& folder, const std::vector<std::string>& wanted)
{
    std::vector<ImageEntry> entries;
    std::string error;
    if (!read_image(image, entries, error))
    {
        std::fprintf(stderr, "zp-dbbackup: %s: %s\n", image.c_str(), error.c_str());
        return 1;
    }
    // Everything is checked before the first file is written: a wrong name leaves the folder as it was.
    std::vector<const ImageEntry*> chosen;
    std::set<std::string> names(wanted.begin(), wanted.end());
    for (const ImageEntry& entry : entries)
        if (wanted.empty() || names.erase(entry.m_name) > 0)
            chosen.push_back(&entry);
    if (!names.empty())
    {
        std::fprintf(stderr, "zp-dbbackup: %s holds no database \"%s\"\n", image.c_str(),
                     names.begin()->c_str());
        return 1;
    }
    std::map<std::string, std::string> files;
    for (const ImageEntry* entry : chosen)
    {
        const std::string file = entry_file_name(entry->m_name);
        if (file.empty())
        {
            std::fprintf(stderr, "zp-dbbackup: \"%s\" names no file to write\n", entry->m_name.c_str());
            return 1;
        }
        if (auto [at, added] = files.emplace(file, entry->m_name); !added)
        {
            std::fprintf(stderr,
                         "zp-dbbackup: \"%s\" and \"%s\" would both be written as %s; name one of them\n",
                         at->second.c_str(), entry->m_name.c_str(), file.c_str());
            return 1;
        }
        if (std::filesystem::exists(std::filesystem::path(folder) / file))
        {
            std::fprintf(stderr, "zp-dbbackup: %s exists already in %s\n", file.c_str(), folder.c_str());
            return 1;
        }
    }
    for (const ImageEntry* entry : chosen)
    {
        const std::filesystem::path target = std::filesystem::path(folder) / entry_file_name(entry->m_name);
        if (!extract_entry(image, *entry, target, error))
        {
            std::fprintf(stderr, "zp-dbbackup: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", target.c_str());
    }
    return 0;
}
} // namespace

int main(int argc, char* argv[])
{
    char mode = 0;
    std::string image, folder;
    std::vector<std::string> names;
    bool optionsEnd = false;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (!optionsEnd && arg == "--")
            optionsEnd = true;
        else if (!optionsEnd && (arg == "-f" || arg == "-t" || arg == "-x"))
        {
            if (mode != 0)
                return usage("only one of -f, -t and -x");
            if (i + 1 >= argc)
                return usage(("an image after " + arg).c_str());
            mode = arg[1];
            image = argv[++i];
        }
        else if (!optionsEnd && arg == "-C")
        {
            if (i + 1 >= argc)
                return usage("a folder after -C");
            folder = argv[++i];
        }
        else if (!optionsEnd && arg.size() > 1 && arg[0] == '-')
            return usage(("unknown option " + arg).c_str());
        else
            names.push_back(arg);
    }
    if (image.empty())
        return usage("no image named");
    switch (mode)
    {
    case 'f':
        if (names.empty())
            return usage("no database named");
        if (!folder.empty())
            return usage("-C goes with -x");
        return backup(image, names);
    case 't':
        if (!names.empty() || !folder.empty())
            return usage("-t takes the image alone");
        return list(image);
    case 'x':
        if (folder.empty())
            return usage("-x needs -C FOLDER");
        return extract(image, folder, names);
    default:
        return usage("one of -f, -t and -x");
    }
}
