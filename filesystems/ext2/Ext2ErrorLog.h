// "Ext2Error.log": the EXT2/EXT3 tree build and searcher append two lines for each error they
// catch, the error's class name and its message. The file lies in the program's private state
// folder, never in the current directory: the program runs as root, and a link planted there
// must not redirect what it writes.
#pragma once

#include <exception>
#include <string>

constexpr const char* kExt2ErrorLogName = "Ext2Error.log";

// Appends text and an end of line; nothing for a null text or when the file cannot be opened.
void AppendExt2ErrorLog(const char* text);
// The two lines of a caught error: the readable name of its class, then what() says.
void AppendExt2ExceptionLog(const std::exception& error);
// The readable (demangled) class name of an error.
std::string Ext2ExceptionName(const std::exception& error);
