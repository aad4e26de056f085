#pragma once

#include <string>

namespace tarvix::client {

// The name under which the next picture for destination `target` is written: target
// itself when nothing exists under that name (a file, a folder, or a link, also a dangling
// one), else folder part + stem + "_" + n + ".jpg" for the smallest free n from 1. The
// folder part runs up to and including the last "/", the stem is the file-name part up to
// its first ".". Names are taken literally ("*" and "?" are plain characters). Creates
// nothing. Safe on any thread.
std::string MakeUniqueFileName(const std::string& target);

}  // namespace tarvix::client
