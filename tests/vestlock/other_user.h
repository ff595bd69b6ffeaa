#pragma once

#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <vector>

// Ids of a user and groups that no account on a test machine has.
inline constexpr uid_t kOtherUser = 47011;
inline constexpr gid_t kOtherUsersGroup = 47011;
inline constexpr gid_t kSharedGroup = 47012;
inline constexpr gid_t kForeignGroup = 47013;

// Runs call in a child process as user uid with primary group gid and the given supplementary
// groups, and gives its result (INT32_MIN when the child could not take that identity or died).
// Needs root; the tests that use it are skipped otherwise.
int32_t runAsUser(uid_t uid, gid_t gid, const std::vector<gid_t> &groups, const std::function<int32_t()> &call);
