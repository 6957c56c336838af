// Giving up root and every capability once the port is granted or refused. ioperm needs root (or
// CAP_SYS_RAWIO), so the programs may run setuid root or under sudo; the
// port grant and the ppdev claim outlive a change of user, so nothing after
// them needs the privileges, and the files the programs write must belong to
// the user who ran them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pc::hw {

struct Identity {
    uint32_t uid = 0, euid = 0, suid = 0;  // real, effective, saved user
    uint32_t gid = 0, egid = 0, sgid = 0;  // real, effective, saved group
    // From SUDO_UID and SUDO_GID, where set and valid.
    std::optional<uint32_t> sudoUid, sudoGid;
};

struct Credentials {
    uint32_t uid = 0;
    uint32_t gid = 0;
    bool operator==(const Credentials&) const = default;
};

// A user or group id as sudo writes it: decimal digits only, and not
// (uid_t)-1, which the system calls take as "leave unchanged".
std::optional<uint32_t> parseId(const char* text);

// Who the process should become: the real user and group, or the user who
// ran sudo when the real user is root and sudo left both ids. Nothing when
// the process already is that user with nothing more in hand.
std::optional<Credentials> privilegeDropTarget(const Identity& identity);

// The process's identity now.
Identity currentIdentity();

// Becomes `target` for good: supplementary groups, then group, then user,
// each real, effective and saved. Then checks the ids and that root cannot be
// taken back. False, with the reason, when any of it failed.
bool becomeForGood(const Credentials& target, std::string& reason);

// Empties every capability set: effective, permitted, inheritable and
// ambient. A copy given a file capability (CAP_SYS_RAWIO for ioperm) holds it
// after the port is granted unless it is given up here. Checks that nothing
// is left; false, with the reason, otherwise.
bool dropCapabilities(std::string& reason);

// privilegeDropTarget of the current identity, and becomeForGood where there
// is a target; then, unless the process is root that stays root, every
// capability. True when there was nothing to do.
bool dropPrivileges(std::string& reason);

}  // namespace pc::hw
