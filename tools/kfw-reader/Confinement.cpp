#include "Confinement.h"

#include <seccomp.h>

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace kesto::kfwreader {

namespace {

void tell(const char *measure, const char *what, int error)
{
    std::fprintf(stderr, "not confined by %s: %s: %s\n", measure, what, std::strerror(error));
}

// ---- resource limits -------------------------------------------------------------------

void limit(int resource, rlim_t value, const char *name)
{
    const struct rlimit r{value, value};
    if (::setrlimit(resource, &r) != 0)
        tell("the resource limits", name, errno);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KESTO_SANITIZED 1
#endif
#endif

void applyLimits()
{
    limit(RLIMIT_CPU, CpuSeconds, "CPU time");
    // Files cannot grow: a write to one ends the process (pipes are not files).
    limit(RLIMIT_FSIZE, 0, "file size");
    limit(RLIMIT_CORE, 0, "core dumps");
    limit(RLIMIT_NOFILE, OpenFilesMax, "open files");
    limit(RLIMIT_NPROC, 0, "processes");
#ifndef KESTO_SANITIZED
    // The sanitizers reserve terabytes of shadow memory up front.
    limit(RLIMIT_AS, AddressSpaceMax, "address space");
#endif
}

// ---- Landlock --------------------------------------------------------------------------

// The ruleset attribute of the newest ABI this reader knows; the kernel is told the size
// of the part its ABI understands. The system headers may be older than the kernel.
struct RulesetAttr {
    std::uint64_t handledAccessFs;
    std::uint64_t handledAccessNet; // ABI 4
    std::uint64_t scoped;           // ABI 6
};

constexpr std::uint64_t FsAbi1 = (1ull << 13) - 1; // execute .. make symbolic link
constexpr std::uint64_t FsRefer = 1ull << 13;      // ABI 2
constexpr std::uint64_t FsTruncate = 1ull << 14;   // ABI 3
constexpr std::uint64_t FsIoctlDev = 1ull << 15;   // ABI 5
constexpr std::uint64_t NetBindTcp = 1ull << 0;
constexpr std::uint64_t NetConnectTcp = 1ull << 1;
constexpr std::uint64_t ScopeAbstractUnixSocket = 1ull << 0;
constexpr std::uint64_t ScopeSignal = 1ull << 1;

constexpr std::uint64_t ReadFile = LANDLOCK_ACCESS_FS_READ_FILE;
constexpr std::uint64_t ReadDir = LANDLOCK_ACCESS_FS_READ_DIR;

// Where the dynamic loader finds the libraries a package may need. The package's own
// folder is not among them: a neighbour reached through RUNPATH $ORIGIN does not load.
constexpr const char *LibraryFolders[] = {"/lib", "/lib64", "/usr/lib", "/usr/lib64", "/usr/local/lib"};
constexpr const char *LibraryFiles[] = {"/etc/ld.so.cache"};

long createRuleset(const RulesetAttr *attr, std::size_t size, std::uint32_t flags)
{
    return ::syscall(SYS_landlock_create_ruleset, attr, size, flags);
}

// Allows `access` beneath `path` (a folder) or on it (a file); a path that is not there is
// simply left out.
bool allow(int ruleset, const char *path, std::uint64_t access)
{
    const int fd = ::open(path, O_PATH | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct landlock_path_beneath_attr rule{};
    rule.allowed_access = access;
    rule.parent_fd = fd;
    const long rc = ::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0);
    const int error = errno;
    ::close(fd);
    errno = error;
    return rc == 0;
}

void applyLandlock(const std::string &packagePath)
{
    const long abi = createRuleset(nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
    if (abi < 1) {
        tell("Landlock", "the kernel does not offer it", errno);
        return;
    }
    RulesetAttr attr{FsAbi1, 0, 0};
    std::size_t size = sizeof attr.handledAccessFs;
    if (abi >= 2)
        attr.handledAccessFs |= FsRefer;
    if (abi >= 3)
        attr.handledAccessFs |= FsTruncate;
    if (abi >= 4) {
        attr.handledAccessNet = NetBindTcp | NetConnectTcp;
        size = offsetof(RulesetAttr, scoped);
    }
    if (abi >= 5)
        attr.handledAccessFs |= FsIoctlDev;
    if (abi >= 6) {
        // Nor may the package signal the program or reach its abstract sockets.
        attr.scoped = ScopeAbstractUnixSocket | ScopeSignal;
        size = sizeof attr;
    }
    const int ruleset = static_cast<int>(createRuleset(&attr, size, 0));
    if (ruleset < 0) {
        tell("Landlock", "no ruleset", errno);
        return;
    }
    // A rule that cannot be added only leaves that access out: the rest still applies.
    if (!allow(ruleset, packagePath.c_str(), ReadFile))
        tell("Landlock", "no rule for the package", errno);
    for (const char *folder : LibraryFolders)
        if (!allow(ruleset, folder, ReadFile | ReadDir))
            tell("Landlock", folder, errno);
    for (const char *file : LibraryFiles)
        if (!allow(ruleset, file, ReadFile))
            tell("Landlock", file, errno);
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0)
        tell("Landlock", "restricting the process", errno);
    ::close(ruleset);
}

// ---- seccomp ---------------------------------------------------------------------------

class Filter {
public:
    Filter() : m_ctx(::seccomp_init(SCMP_ACT_ALLOW)) {}
    ~Filter()
    {
        if (m_ctx)
            ::seccomp_release(m_ctx);
    }
    Filter(const Filter &) = delete;
    Filter &operator=(const Filter &) = delete;

    bool valid() const { return m_ctx != nullptr; }
    bool ok() const { return m_ok; }

    // The call fails with `error`, for every argument or when one comparison holds.
    void deny(const char *name, int error = EPERM) { add(name, error, nullptr); }
    void denyWhen(const char *name, const scmp_arg_cmp &cmp, int error = EPERM) { add(name, error, &cmp); }

    int load() { return ::seccomp_load(m_ctx); }

private:
    void add(const char *name, int error, const scmp_arg_cmp *cmp)
    {
        const int nr = ::seccomp_syscall_resolve_name(name);
        // Calls this machine does not have (fork on AArch64, for one) need no rule.
        if (nr == __NR_SCMP_ERROR)
            return;
        const int rc = cmp ? ::seccomp_rule_add(m_ctx, SCMP_ACT_ERRNO(error), nr, 1, *cmp)
                           : ::seccomp_rule_add(m_ctx, SCMP_ACT_ERRNO(error), nr, 0);
        if (rc != 0) {
            tell("seccomp", name, -rc);
            m_ok = false;
        }
    }

    scmp_filter_ctx m_ctx;
    bool m_ok = true;
};

scmp_arg_cmp when(unsigned arg, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0)
{
    return scmp_arg_cmp{arg, op, a, b};
}

void applySeccomp()
{
    Filter f;
    if (!f.valid()) {
        tell("seccomp", "no filter", ENOMEM);
        return;
    }
    // Network.
    for (const char *name : {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4", "sendto",
                             "sendmsg", "sendmmsg"})
        f.deny(name);
    // New processes and programs, and reaching into other processes.
    for (const char *name : {"fork", "vfork", "clone", "execve", "execveat", "ptrace", "process_vm_readv",
                             "process_vm_writev", "pidfd_open", "pidfd_getfd", "pidfd_send_signal", "kcmp",
                             "setsid", "setpgid", "unshare", "setns"})
        f.deny(name);
    // The C library falls back to clone when clone3 is missing, and clone is refused.
    for (const char *name : {"clone3", "openat2", "io_uring_setup", "io_uring_enter", "io_uring_register"})
        f.deny(name, ENOSYS);
    // Signals only to itself (raise and abort).
    const pid_t self = ::getpid();
    for (const char *name : {"kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"})
        f.denyWhen(name, when(0, SCMP_CMP_NE, static_cast<scmp_datum_t>(self)));
    // Changes to files and the file system.
    for (const char *name :
         {"creat", "truncate", "ftruncate", "rename", "renameat", "renameat2", "unlink", "unlinkat", "mkdir",
          "mkdirat", "rmdir", "link", "linkat", "symlink", "symlinkat", "chmod", "fchmod", "fchmodat", "fchmodat2",
          "chown", "fchown", "lchown", "fchownat", "mknod", "mknodat", "utime", "utimes", "utimensat", "futimesat",
          "setxattr", "lsetxattr", "fsetxattr", "removexattr", "lremovexattr", "fremovexattr", "fallocate",
          "mount", "umount2", "pivot_root", "chroot", "open_by_handle_at", "name_to_handle_at", "memfd_create",
          "sendfile", "splice", "tee", "vmsplice", "copy_file_range", "sync_file_range", "acct", "swapon",
          "swapoff", "bpf", "perf_event_open", "userfaultfd", "keyctl", "add_key", "request_key"})
        f.deny(name);
    // Opening for anything but reading.
    for (const int flag : {O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND}) {
        const auto bit = static_cast<scmp_datum_t>(flag);
        f.denyWhen("open", when(1, SCMP_CMP_MASKED_EQ, bit, bit));
        f.denyWhen("openat", when(2, SCMP_CMP_MASKED_EQ, bit, bit));
    }
    // Writes only to standard error and the answer, which follows it.
    static_assert(AnswerFd == STDERR_FILENO + 1);
    for (const char *name : {"write", "writev", "pwrite64", "pwritev", "pwritev2"}) {
        f.denyWhen(name, when(0, SCMP_CMP_LT, STDERR_FILENO));
        f.denyWhen(name, when(0, SCMP_CMP_GT, AnswerFd));
    }
    // Limits and memory of other processes (the program's among them).
    f.denyWhen("prlimit64", when(0, SCMP_CMP_NE, 0));
    for (const char *name : {"process_madvise", "migrate_pages", "move_pages"})
        f.deny(name);
    // No typing into the terminal the reader may have been started from.
    f.denyWhen("ioctl", when(1, SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCSTI));
    if (!f.ok())
        return;
    if (const int rc = f.load(); rc != 0)
        tell("seccomp", "loading the filter", -rc);
}

} // namespace

void Confine(const std::string &packagePath)
{
    // Without it an unprivileged process can use neither Landlock nor seccomp.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        tell("no new privileges", "prctl", errno);
    applyLimits();
    applyLandlock(packagePath);
    applySeccomp();
}

} // namespace kesto::kfwreader
