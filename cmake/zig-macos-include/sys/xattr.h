/* The extended-attribute calls of macOS (getxattr(2), listxattr(2),
   setxattr(2)), for the Zig build alone: Zig's macOS headers lack
   <sys/xattr.h>, while its libSystem has the calls. The folder comes
   after the system's (-idirafter), so a real <sys/xattr.h> wins. Only the
   calls korven makes. */
#ifndef KORVEN_ZIG_MACOS_SYS_XATTR_H
#define KORVEN_ZIG_MACOS_SYS_XATTR_H

#include <sys/cdefs.h>
#include <sys/types.h>

__BEGIN_DECLS
ssize_t flistxattr(int fd, char* namebuff, size_t size, int options);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size,
                  u_int32_t position, int options);
int fsetxattr(int fd, const char* name, const void* value, size_t size,
              u_int32_t position, int options);
__END_DECLS

#endif
