#pragma once
// Where the user's files live.
#include <string>
#include <string_view>

#include "common/result.h"

namespace ostrel::platform {

// The user's configuration directory: on Linux $XDG_CONFIG_HOME, else
// ~/.config; fails when neither can be found. Not created here.
Result<std::string> userConfigDir();

// Makes `dir` and any missing parents; new ones are private to the user
// (0700 on Linux), existing ones are left as they are.
Status makeDirectories(const std::string& dir);

// The user's own temporary directory, where launched browsers keep their
// profiles: on Linux ${XDG_CACHE_HOME:-~/.cache}/ostrel-desktop/tmp (never the
// shared /tmp, where other users could read or block them). A relative
// $XDG_CACHE_HOME counts as unset. Fails when no absolute base can be found.
// Not created here: see makePrivateDir.
Result<std::string> userTempDir();

// Makes `dir` (an absolute path) and any missing parents, and leaves `dir` a
// directory of this user that no one else may enter (0700 on Linux). One that
// exists with wider permission bits is narrowed; one that belongs to another
// user, or is a symbolic link or not a directory, is refused.
Status makePrivateDir(const std::string& dir);

// Replaces `path` with `text`, readable by everyone and writable by the user
// (0644 on Linux, also when the file existed with other bits).
Status writeWholeFile(const std::string& path, std::string_view text);

// Whether `path` names something that exists and is not a directory.
bool isExistingFile(const std::string& path);

}  // namespace ostrel::platform
