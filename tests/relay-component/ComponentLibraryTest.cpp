// The shared library a host loads: it exports the two entry points and the record, nothing else,
// links no Qt, and works when loaded with dlopen.

#include "relay-component/host/ComponentHost.h"
#include "relay-component/peerline_component.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

// Captures the command's standard output through a shell and drops its exit status. A command that
// cannot start gives an empty string, so a caller has to check for something that must be present,
// not only for something absent.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer;
        size_t got;
        while ((got = fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
            output.append(buffer.data(), got);
        pclose(pipe);
    }
    return output;
}

} // namespace

TEST(ComponentLibrary, ExportsOnlyTheEntryPointsAndTheRecordAndLinksNoQt)
{
    const std::string symbols = run(std::string("nm -D --defined-only ") + PEERLINE_LIBRARY_PATH);
    std::set<std::string> names;
    std::istringstream lines(symbols);
    std::string address, kind, name;
    // Each nm line holds three fields, address, kind and name, so one round takes one symbol.
    // Comparing whole sets then fails on an extra export as well as on a missing one.
    while (lines >> address >> kind >> name)
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"PeerlineComponentRecord", "SoftCodec_ComponentDispatch", "SoftVout_ComponentDispatch"}))
        << symbols;
    const std::string needed = run(std::string("readelf -d ") + PEERLINE_LIBRARY_PATH);
    // Proves that readelf printed a dynamic section at all; on empty output the search for Qt
    // below would pass without having checked anything.
    EXPECT_NE(needed.find("NEEDED"), std::string::npos);
    EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
}

TEST(ComponentLibrary, LoadsAndOpensThroughItsRecord)
{
    // RTLD_NOW resolves function references during the load, so an undefined one fails here and
    // not at a later call.
    void* library = dlopen(PEERLINE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(library) << dlerror();
    auto* record = static_cast<const PLComponentRecord*>(dlsym(library, "PeerlineComponentRecord"));
    ASSERT_TRUE(record);
    ASSERT_EQ(record->componentCount, 2u);
    {
        // The host is handed a record and function pointers that live inside the library, so this
        // scope ends its life before dlclose can unmap them.
        orvane::relay::ComponentHost host;
        auto output = reinterpret_cast<PLDispatch>(dlsym(library, record->components[0].entryPoint));
        auto codec = reinterpret_cast<PLDispatch>(dlsym(library, record->components[1].entryPoint));
        ASSERT_TRUE(host.registerLibrary(*record, output, codec));
        PLInstance instance = nullptr;
        ASSERT_EQ(host.open(host.find(record->components[0].type, record->components[0].subtype, record->components[0].manufacturer),
                      &instance),
            plNoErr);
        EXPECT_EQ(host.call(instance, plSelectVersion), int32_t(record->components[0].version));
        EXPECT_EQ(host.close(instance), plNoErr);
    }
    dlclose(library);
}
