// The kinds of system call that the fault probe counts and fails, by the
// names in its log and its orders: one kind for the calls that do the same
// for a run (a status by path, by descriptor or in a folder; a file or a
// folder opened). The names are the one list of kinds: a kind is its place
// in it, found by its name as the probe is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korven::testing {

inline constexpr auto CALL_KINDS = std::to_array<std::string_view>(
    {"open", "read", "write", "stat", "truncate", "close", "unlink", "seek",
     "readlink", "rename", "sync", "syncfolder", "permissions", "owner",
     "attributes", "lock"});

struct CallKind {
  std::size_t index;
  bool operator==(const CallKind&) const = default;
};

// The kind named `name`; a name not in the list does not compile (the
// throw is not a constant expression).
consteval CallKind callKind(std::string_view name) {
  for (std::size_t at = 0; at < CALL_KINDS.size(); ++at) {
    if (CALL_KINDS[at] == name) return {at};
  }
  throw "no such kind of call";
}

constexpr std::string_view nameOf(CallKind kind) {
  return CALL_KINDS[kind.index];
}

}  // namespace korven::testing
