// Stands in for the package reader in the tests. KESTO_STAND_IN says how:
//   without-landlock, without-seccomp  runs the real reader (KESTO_STAND_IN_READER) in a
//       process whose kernel seems to lack that measure (the call fails as on such a kernel)
//   garbage   answers something that is not an answer
//   flood     answers without end
//   status    ends with status 3, answering nothing
#include <seccomp.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int runWithout(bool landlock, char **argv)
{
    const char *reader = std::getenv("KESTO_STAND_IN_READER");
    if (!reader)
        return 9;
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    scmp_filter_ctx ctx = seccomp_init(SCMP_ACT_ALLOW);
    if (landlock) {
        seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(landlock_create_ruleset), 0);
    } else {
        seccomp_rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(seccomp), 0);
        seccomp_rule_add(ctx, SCMP_ACT_ERRNO(EINVAL), SCMP_SYS(prctl), 1,
                         scmp_arg_cmp{0, SCMP_CMP_EQ, PR_SET_SECCOMP, 0});
    }
    if (seccomp_load(ctx) != 0)
        return 9;
    seccomp_release(ctx);
    argv[0] = const_cast<char *>(reader);
    execv(reader, argv);
    return 9;
}

} // namespace

int main(int, char **argv)
{
    const char *mode = std::getenv("KESTO_STAND_IN");
    if (!mode)
        return 9;
    if (std::strcmp(mode, "without-landlock") == 0 || std::strcmp(mode, "without-seccomp") == 0)
        return runWithout(std::strcmp(mode, "without-landlock") == 0, argv);
    if (std::strcmp(mode, "garbage") == 0) {
        std::fputs("KFWA this is no answer\n", stdout);
        return 0;
    }
    if (std::strcmp(mode, "flood") == 0) {
        const std::vector<char> block(1 << 16, 'x');
        while (write(STDOUT_FILENO, block.data(), block.size()) > 0) {
        }
        return 0;
    }
    if (std::strcmp(mode, "status") == 0)
        return 3;
    return 9;
}
