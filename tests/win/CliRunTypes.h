// What CliRun.h takes from POSIX that mingw-w64 lacks: the user id of a
// run as another user, which the Windows tests never ask for.
#pragma once

using uid_t = int;
