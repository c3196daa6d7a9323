#pragma once
// Each test runs with its own empty XDG_RUNTIME_DIR, so sockets and endpoints of other tests or of
// a real session never meet it.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::test {

class FreshRuntimeDir {
public:
    FreshRuntimeDir()
    {
        char pattern[] = "/tmp/orvane-ipc-test-XXXXXX";
        m_path = mkdtemp(pattern);
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old)
            m_old = old;
        m_hadOld = old != nullptr;
        setenv("XDG_RUNTIME_DIR", m_path.c_str(), 1);
    }
    ~FreshRuntimeDir()
    {
        if (m_hadOld)
            setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
    std::string m_old;
    bool m_hadOld = false;
};

} // namespace orvane::test
