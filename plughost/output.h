// Audio out of the host program: which format a name asks for, where the
// audio may go and how it gets there, and the writing itself.
//
// What the user points at is never replaced by anything but the finished
// file:
// - An ordinary file (new, or replacing one the user may write) is written
//   under a temporary name beside it and renamed when complete, so a failed
//   or interrupted render leaves the old file, or none, and no partial one.
//   A replaced file keeps its permissions (and its owner, where the host may
//   give it).
// - A symbolic link is followed to the file it names, which is then written
//   as above; the link stays.
// - A pipe or a character device (and "-", standard output) is written
//   through, as a stream; nothing is created or renamed.
// - A folder, a block device, a terminal and a file the user could not open
//   for writing are refused before any audio is made.
//
// Each concern has a file of its own in output/: the format (format.*), the
// target and its safe replacement (target.*), the encoders (encoders.*), the
// file being written and its thread (file.*), the levels (levels.*).
#pragma once

#include "output/file.h"
#include "output/format.h"
#include "output/levels.h"
#include "output/target.h"
