// A package build loaded the way the program loads one: by path, exports looked up by name.
#pragma once

#include "PackagePaths.h"
#include "kfwInterface.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

class PackageModule {
public:
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at
    // the first call; RTLD_LOCAL keeps each build's identically named exports from binding to
    // another loaded build.
    explicit PackageModule(const char *path) : m_handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        // When the load fails, all three pointers stay null and dlerror gives the reason.
        if (!m_handle)
            return;
        GetVersInfo = reinterpret_cast<kesto::TGetVersInfo>(dlsym(m_handle, kesto::GetVersInfoExport));
        GetVersString = reinterpret_cast<kesto::TGetVersString>(dlsym(m_handle, kesto::GetVersStringExport));
        GetData = reinterpret_cast<kesto::TGetData>(dlsym(m_handle, kesto::GetDataExport));
    }
    ~PackageModule()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    // A copy would dlclose the same handle a second time.
    PackageModule(const PackageModule &) = delete;
    PackageModule &operator=(const PackageModule &) = delete;

    // True only when the library and all three exports were found.
    bool loaded() const { return m_handle && GetVersInfo && GetVersString && GetData; }
    void *handle() const { return m_handle; }

    kesto::TGetVersInfo GetVersInfo = nullptr;
    kesto::TGetVersString GetVersString = nullptr;
    kesto::TGetData GetData = nullptr;

private:
    void *m_handle;
};

inline std::vector<std::uint8_t> readFile(const std::string &path)
{
    // If the file cannot be opened, the result is empty, which size checks then catch.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
