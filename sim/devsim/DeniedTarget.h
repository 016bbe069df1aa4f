// What a /dev node of the test bed points at while its opening is denied: something that
// refuses open() for writing even to root, whom file modes do not stop. First a read-only
// sysfs attribute (nothing to undo), else an empty immutable file without permissions.
// Reached through an entry in the test bed's folder, where the preload library of this
// process leaves the path alone.
#pragma once

#include <string>

namespace kesto::devsim {

class DeniedTarget {
public:
    // Root may read it, but never open it for writing: sysfs checks the mode itself.
    static constexpr const char *ReadOnlyAttribute = "/sys/devices/system/cpu/online";

    // The entry is made in rootDir; attribute is tried first.
    explicit DeniedTarget(const std::string &rootDir, std::string attribute = ReadOnlyAttribute)
        : m_path(rootDir + "/denied"), m_attribute(std::move(attribute))
    {
    }
    // The test bed removes its folder: no immutable file may be left in it.
    ~DeniedTarget() { remove(); }
    DeniedTarget(const DeniedTarget &) = delete;
    DeniedTarget &operator=(const DeniedTarget &) = delete;

    // Makes the entry once; false with the reason when nothing here refuses this user.
    bool prepare(std::string *why);
    const std::string &path() const { return m_path; }

private:
    void remove();

    std::string m_path;
    std::string m_attribute;
    bool m_ready = false;
    bool m_immutable = false;
};

} // namespace kesto::devsim
