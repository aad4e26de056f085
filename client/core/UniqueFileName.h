#pragma once

#include <functional>
#include <string>

namespace tarvix::client {

// The name under which the next picture for destination `target` is written: target
// itself when nothing exists under that name (a file, a folder, or a link, also a dangling
// one), else folder part + stem + "_" + n + ".jpg" for the smallest free n from 1. The
// folder part runs up to and including the last "/", the stem is the file-name part up to
// its first ".". Names are taken literally ("*" and "?" are plain characters). Creates
// nothing. Safe on any thread.
std::string MakeUniqueFileName(const std::string& target);

// Puts a file under MakeUniqueFileName(target): placeUnlessTaken(name) puts it there unless
// something stands under the name by then (false: another program took it since it was
// found free), and is asked again with the next free name. Returns the name the file is
// under. Throws files::FileError when the names keep being taken, and whatever
// placeUnlessTaken throws.
std::string PlaceUnderUniqueName(const std::string& target,
                                 const std::function<bool(const std::string&)>& placeUnlessTaken);

}  // namespace tarvix::client
