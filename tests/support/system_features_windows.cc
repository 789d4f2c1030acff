// None of these is offered here: Windows has no named pipe or socket in a
// folder, its program runner starts no program on a folder or without its
// standard handles, and these tests make no lock as a run takes it there.
#include "support/system_features.h"

namespace korven::testing {

bool hasNamedPipes() { return false; }
bool hasLocalSockets() { return false; }
bool hasAdvisoryLocks() { return false; }
bool canGiveAFolderAsInput() { return false; }
bool canCloseStandardDescriptors() { return false; }
bool unhandledFaultsEndTheProgram() { return false; }

bool makeNamedPipe(const std::string&) { return false; }

BoundSocket::BoundSocket(const std::string&) {}
BoundSocket::~BoundSocket() = default;

HeldLock::HeldLock(const std::string&) {}
HeldLock::~HeldLock() = default;

}  // namespace korven::testing
