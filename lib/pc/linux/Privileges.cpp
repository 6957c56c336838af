#include "lib/pc/linux/Privileges.h"

#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pc::hw {

namespace {

std::string failure(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// The target user's supplementary groups, as login would give them; only
// the primary group when the user has no passwd entry.
bool setGroupsOf(const Credentials& target, std::string& reason) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    getpwuid_r(target.uid, &entry, buffer.data(), buffer.size(), &found);
    if (found != nullptr) {
        if (initgroups(found->pw_name, target.gid) == 0) return true;
    } else {
        const gid_t only = target.gid;
        if (setgroups(1, &only) == 0) return true;
    }
    reason = failure("setting the supplementary groups");
    return false;
}

}  // namespace

std::optional<uint32_t> parseId(const char* text) {
    if (text == nullptr || *text == '\0') return std::nullopt;
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value >= 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

std::optional<Credentials> privilegeDropTarget(const Identity& id) {
    Credentials target{id.uid, id.gid};
    if (id.uid == 0 && id.sudoUid && id.sudoGid) target = {*id.sudoUid, *id.sudoGid};
    const bool userSettled = id.uid == target.uid && id.euid == target.uid && id.suid == target.uid;
    const bool groupSettled =
        id.gid == target.gid && id.egid == target.gid && id.sgid == target.gid;
    if (userSettled && groupSettled) return std::nullopt;
    return target;
}

Identity currentIdentity() {
    Identity id;
    uid_t r = 0, e = 0, s = 0;
    getresuid(&r, &e, &s);
    id.uid = r;
    id.euid = e;
    id.suid = s;
    gid_t gr = 0, ge = 0, gs = 0;
    getresgid(&gr, &ge, &gs);
    id.gid = gr;
    id.egid = ge;
    id.sgid = gs;
    id.sudoUid = parseId(std::getenv("SUDO_UID"));
    id.sudoGid = parseId(std::getenv("SUDO_GID"));
    return id;
}

bool becomeForGood(const Credentials& target, std::string& reason) {
    // Only root may change the supplementary groups; a process setuid to
    // another user keeps those of the user who ran it, which are right.
    if (geteuid() == 0 && !setGroupsOf(target, reason)) return false;
    // The group first: once the user is no longer root, it could not change.
    if (setresgid(target.gid, target.gid, target.gid) != 0) {
        reason = failure("setresgid");
        return false;
    }
    if (setresuid(target.uid, target.uid, target.uid) != 0) {
        reason = failure("setresuid");
        return false;
    }
    uid_t r = 0, e = 0, s = 0;
    gid_t gr = 0, ge = 0, gs = 0;
    if (getresuid(&r, &e, &s) != 0 || getresgid(&gr, &ge, &gs) != 0 || r != target.uid ||
        e != target.uid || s != target.uid || gr != target.gid || ge != target.gid ||
        gs != target.gid) {
        reason = "the user and group ids did not all change";
        return false;
    }
    if (target.uid != 0 && setuid(0) == 0) {
        reason = "root could be taken back after giving it up";
        return false;
    }
    return true;
}

namespace {

// capget and capset without libcap: the kernel's own interface, 64 bits of
// capabilities in two words.
struct CapabilitySets {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return syscall(SYS_capget, &header, data) == 0; }
    bool write() { return syscall(SYS_capset, &header, data) == 0; }
    bool empty() const {
        for (const auto& word : data)
            if (word.effective != 0 || word.permitted != 0 || word.inheritable != 0) return false;
        return true;
    }
};

}  // namespace

bool dropCapabilities(std::string& reason) {
    // The ambient set is cleared with the permitted one by the kernel; asked
    // for by name as well. Kernels before 4.3 have none (EINVAL).
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    CapabilitySets sets;
    if (!sets.read()) {
        reason = failure("capget");
        return false;
    }
    if (sets.empty()) return true;
    CapabilitySets none;
    if (!none.write()) {
        reason = failure("capset");
        return false;
    }
    CapabilitySets after;
    if (!after.read() || !after.empty()) {
        reason = "capabilities are still held after giving them up";
        return false;
    }
    return true;
}

bool dropPrivileges(std::string& reason) {
    const std::optional<Credentials> target = privilegeDropTarget(currentIdentity());
    if (target && !becomeForGood(*target, reason)) return false;
    // A root login that ran the program keeps root: it is who ran it, and
    // its files are written with the rights it has anyway. Every other run
    // goes on with no capability at all.
    if (geteuid() == 0) return true;
    return dropCapabilities(reason);
}

}  // namespace pc::hw
