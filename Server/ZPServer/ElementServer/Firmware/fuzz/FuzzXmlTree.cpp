// Fuzz target: the release-notes reader over untrusted bytes. The first byte chooses a tag to look for in
// ranges of its own; the rest is the file. The reader may refuse with XmlTreeException and nothing else; it
// never reads outside the text, whatever the document range of a tiny or odd file.
#include "Server/ZPServer/ElementServer/Firmware/XmlTree.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

using zp::server::XmlTree;
using zp::server::XmlTreeException;

namespace
{
constexpr std::string_view kFuzzTags[] = {"PackageVersion", "ReleaseNotes", "Jbn3Filename", "a", ""};

void fuzz_ranges(const XmlTree& tree, const std::string& tag)
{
    const auto size = static_cast<XmlTree::Position>(tree.text().size());
    const XmlTree::Range scopes[] = {tree.document(), {0, size}, {size - 3, size + 3}, {-5, 2}, {4, -1}};
    for (const XmlTree::Range& scope : scopes)
    {
        try
        {
            XmlTree::Range found;
            std::string text;
            if (tree.find(scope, tag, found) == 0)
                tree.text_of(found, text);
            tree.get(scope, tag, text);
        }
        catch (const XmlTreeException&)
        {
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::string tag(kFuzzTags[data[0] % std::size(kFuzzTags)]);
    try
    {
        const XmlTree tree =
            XmlTree::from_text(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
        fuzz_ranges(tree, tag);
    }
    catch (const XmlTreeException&)
    {
    }
    return 0;
}
