// The process's table of call bounds.
#include "Remote/CallBounds.h"

#include "Log/Log.h"

#include <Ice/Properties.h>
#include <Ice/Proxy.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <shared_mutex>
#include <utility>

namespace zp::remote
{
namespace
{
// Keeps time limits for remote calls, in milliseconds, by facet and operation, and tells which one
// applies. LoadCallBounds replaces the whole table from the settings, and SetCallBound changes one
// row. OperationCallBound looks up a single operation, while WithInterfaceBound puts a facet's
// largest value on a proxy. Readers share the table's lock; writers hold it alone.
constexpr const char* kBoundPrefix = "Zephrin.CallBound.";

struct BoundTable
{
    std::shared_mutex mutex;
    // (facet, operation) -> ms; an empty operation is the interface's row.
    std::map<std::pair<std::string, std::string>, int> rows;
};

// A local static is made at the first call, even when several threads arrive together.
BoundTable& Table()
{
    static BoundTable table;
    return table;
}

// "IQNBManagement.AddQNB" -> (IQNBManagement, AddQNB); "IQNBProperties" -> (IQNBProperties, "").
std::pair<std::string, std::string> SplitRowName(const std::string& name)
{
    // Splits at the first dot; a second one stays in the operation part, where LoadCallBounds
    // rejects it.
    const auto dot = name.find('.');
    if (dot == std::string::npos)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}
} // namespace

void LoadCallBounds(const std::shared_ptr<Ice::Properties>& properties)
{
    // Built aside and moved in at the end, so readers see the old rows or the new ones, not a mix.
    // Rows from SetCallBound go too, and null properties empty the table.
    std::map<std::pair<std::string, std::string>, int> rows;
    if (properties)
    {
        for (const auto& [name, value] : properties->getPropertiesForPrefix(kBoundPrefix))
        {
            int ms = 0;
            // The whole value must be a number above 0: for "500ms" the parse stops at the m and
            // the row is ignored.
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), ms);
            const auto row = SplitRowName(name.substr(std::char_traits<char>::length(kBoundPrefix)));
            if (error != std::errc() || end != value.data() + value.size() || ms <= 0 || row.first.empty() ||
                row.second.find('.') != std::string::npos)
            {
                zp::log::Write(zp::log::Level::Warning, "remote", "setting %s=%s is no call bound: ignored",
                               name.c_str(), value.c_str());
                continue;
            }
            rows[row] = ms;
        }
    }
    auto& table = Table();
    std::unique_lock lock(table.mutex);
    table.rows = std::move(rows);
}

void SetCallBound(const std::string& facet, const std::string& operation, int ms)
{
    auto& table = Table();
    std::unique_lock lock(table.mutex);
    // An operation without a row of its own falls back to the interface's.
    if (ms <= 0)
        table.rows.erase({facet, operation});
    else
        table.rows[{facet, operation}] = ms;
}

int OperationCallBound(const std::string& facet, const std::string& operation)
{
    auto& table = Table();
    std::shared_lock lock(table.mutex);
    if (table.rows.empty())
        return 0;
    if (auto it = table.rows.find({facet, operation}); it != table.rows.end())
        return it->second;
    if (auto it = table.rows.find({facet, std::string()}); it != table.rows.end())
        return it->second;
    return 0;
}

int InterfaceCallBound(const std::string& facet)
{
    auto& table = Table();
    std::shared_lock lock(table.mutex);
    int largest = 0;
    // The empty operation sorts first, so a facet's rows follow from here: 500 for the interface
    // and 2000 for one operation give 2000.
    for (auto it = table.rows.lower_bound({facet, std::string()});
         it != table.rows.end() && it->first.first == facet; ++it)
        largest = std::max(largest, it->second);
    return largest;
}

std::shared_ptr<Ice::ObjectPrx> WithInterfaceBound(const std::shared_ptr<Ice::ObjectPrx>& proxy,
                                                   const std::string& facet)
{
    if (!proxy)
        return proxy;
    const int bound = InterfaceCallBound(facet);
    // A row can only lengthen: 10000 with a bound of 30000 becomes 30000, while a bound of 5000
    // changes nothing.
    const int own = proxy->ice_getInvocationTimeout();
    // -1 and -2: no bound of the proxy's own (none, or the connection's), which a row must not shorten.
    if (bound <= 0 || own < 0 || bound <= own)
        return proxy;
    return proxy->ice_invocationTimeout(bound);
}
} // namespace zp::remote
