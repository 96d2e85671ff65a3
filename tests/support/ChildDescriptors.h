#pragma once
// What a child process of the test holds that it did not open itself: after exec, a descriptor
// without close-on-exec above standard error can only have come from its parent (a program's own
// descriptors, the shell's of a script included, are opened close-on-exec). Read from /proc.

#include <sys/types.h>

#include <string>
#include <vector>

namespace lumastra_test {

// Each such descriptor of process pid as "N -> what it is" (a path, socket:[...], pipe:[...]).
std::vector<std::string> InheritedDescriptors(pid_t pid);

// What a plain child started now by this process (posix_spawn, as any library could, with no file
// actions) inherits; the child is ended and reaped before this returns.
std::vector<std::string> WhatAPlainChildInherits();

}  // namespace lumastra_test
