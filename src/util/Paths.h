#pragma once
// Path splitting and joining on UTF-8 strings.
//
// Separators: on Windows both '/' and '\' separate and '\' is written when joining. On POSIX
// systems '\' is an ordinary file-name byte, so only '/' separates and '/' is written.
#include <string>

namespace vexo {

bool isPathSeparator(char c);
extern const char kPreferredSeparator;

// Folder empty: name. Folder ending in a separator: folder + name. Else folder + sep + name.
std::string joinPath(const std::string& folder, const std::string& name);
// Everything before the last separator; the root separator itself when it is the first
// byte; empty when there is no separator.
std::string parentFolder(const std::string& path);
// Everything after the last separator; the whole path when there is none.
std::string fileNamePart(const std::string& path);
// The path without separators at its end, except a root's own ("/", on Windows "C:\" and
// "\\"): "/pics/" and "/pics//" give "/pics".
std::string withoutTrailingSeparators(const std::string& path);
// The folder whose pictures a File path means: the path itself when it names a folder
// (written with or without a trailing separator), else the folder the file is in.
std::string folderOfChoice(const std::string& path);
// Folder of the plugin library file itself; empty when it cannot be found.
std::string moduleFolder();

}  // namespace vexo
