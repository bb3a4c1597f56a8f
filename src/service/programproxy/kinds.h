#pragma once
// Recognition of the supported browsers from names and paths.
#include <string>
#include <string_view>

namespace ostrel::service::programproxy {

// Surrounding white space removed, lower-cased.
std::string normalizeProgramName(std::string_view name);

// Surrounding white space removed, "\" turned into "/", lower-cased. Two paths
// name the same program when these forms are equal.
std::string normalizeProgramPath(std::string_view path);

// "chrome", "edge", "firefox", or "" for anything unsupported. Besides the
// Windows names (chrome, msedge, edge, firefox) the Linux launcher names count:
// google-chrome*, chromium* -> chrome; microsoft-edge* -> edge; firefox* -> firefox.
std::string resolveProgramKind(std::string_view name);

// The extension of the last path element ("\" and "/" both separate), from its
// last "." on; "" when there is none.
std::string programExtension(std::string_view path);

// Linux executables have no extension; Windows ones end in ".exe" (any case).
bool hasExecutableExtension(std::string_view path);

// The last path element without its extension, letter case kept.
std::string programBaseName(std::string_view path);

}  // namespace ostrel::service::programproxy
