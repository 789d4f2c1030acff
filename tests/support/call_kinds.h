// The kinds of system call that the fault probe counts and fails, by the
// names in its log and its orders: one kind for the calls that do the same
// for a run (a file opened with or without a name, a status by path or by
// descriptor, a name given by link or by rename).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korven::testing {

enum class CallKind {
  Open,
  Read,
  Write,
  Stat,
  Truncate,
  Close,
  Unlink,
  Seek,
  LinkTarget,
  Rename,
  Sync,
  Permissions,
  Lock,
};

inline constexpr std::array<std::string_view, 13> CALL_KINDS = {
    "open", "read",     "write",  "stat", "truncate",    "close", "unlink",
    "seek", "readlink", "rename", "sync", "permissions", "lock"};

constexpr std::string_view nameOf(CallKind kind) {
  return CALL_KINDS[static_cast<std::size_t>(kind)];
}

}  // namespace korven::testing
