#pragma once

// Turning a saved picture file by a quarter and reading one for the clipboard, both through
// the client's one JPEG object SharedJpeg with the settings the last save left on it: after
// a grey save a colour picture comes out grey. Main thread (SharedJpeg is the main
// thread's).

#include <cstdint>
#include <string>

#include "platform/image/Bitmap.h"
#include "platform/jpeg/JpegImage.h"

namespace tarvix::client {

// The directions of RotateSavedPicture, numbered as its callers pass them.
enum class TurnDirection : std::uint8_t { Right = 0, Left = 1 };

// The picture turned 90 degrees clockwise (Right) or counter-clockwise (Left): width and
// height swap, every pixel is copied as it is. Pure.
image::Bitmap TurnQuarter(const image::Bitmap& picture, TurnDirection direction);

// Loads the file into SharedJpeg and decodes it as its settings ask (grey when the last
// save was grey). Throws jpeg::JpegError with the library's message when it cannot be
// read or decoded.
image::Bitmap LoadWithSettings(jpeg::JpegImage& SharedJpeg, const std::string& fileName);

// Turns the picture in the file by a quarter: its density is read first (the print rule's
// default where it records none, or 0), the turned picture is encoded with SharedJpeg's
// settings and that density in both directions, and the new file is renamed over the old
// one only once it is complete. Throws std::system_error (the file cannot be opened or
// read) or jpeg::JpegError (it cannot be read, decoded, encoded or written); the file is
// then as it was.
void TurnPictureFile(jpeg::JpegImage& SharedJpeg, const std::string& fileName,
                     TurnDirection direction);

}  // namespace tarvix::client
