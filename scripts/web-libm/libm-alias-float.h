/* Empty: glibc_shim.h, included first, holds what this glibc header would. */
