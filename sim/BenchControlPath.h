#pragma once
// Where the bench control program listens for place selection requests: a Unix datagram
// socket named after its window title. The program and meter-sim both use this rule, so it
// stays free of anything but the C++ library and POSIX.
//
//   <dir>/<title>.sock, <dir> = $XDG_RUNTIME_DIR/clou-bench when that is set and not empty,
//   else /tmp/clou-bench-<uid>; every "/" of the title (UTF-8) becomes "_".
//
// The request is the datagram text "select <place>"; the answer, sent back to the
// requester's address, is a decimal integer: the place on success, 0, -1 or -2 on failure.
#include <unistd.h>

#include <cstdlib>
#include <string>

inline std::string benchControlSocketPath(const std::string& title) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const std::string dir = runtime && *runtime ? std::string(runtime) + "/clou-bench"
                                              : "/tmp/clou-bench-" + std::to_string(::getuid());
  std::string name = title;
  for (char& c : name)
    if (c == '/') c = '_';
  return dir + "/" + name + ".sock";
}
